// The bottom strip of the main window: the two slots of the mouse, the
// profile chooser, the profile file commands, the reset of the current
// profile, and the tool manager of the top strip.
#include "config/error_texts.h"
#include "config/message_dialogs.h"
#include "config/tool_manager.h"
#include "config/velkoran_gm_config_main.h"
#include "device/command_set.h"
#include "platform/files.h"
#include "platform/session.h"
#include "profile/dm.h"
#include "profile/text_field.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/popup.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStandardItemModel>

#include <algorithm>

using velkoran::skin::MessageDialog;

namespace {

// The device address that SwitchSlot writes the active slot number to.
constexpr uint32_t kActiveSlotAddress = 64;

} // namespace

// Each slot button and each chooser carries its slot number in its Tag property, read once here
// and captured by its lambda, so the Tags must be set before this runs.
void TVelkoranGMConfigMain::WireProfileCommands() {
    for (velkoran::skin::StateButton* model : {BtnModel1, BtnModel2}) {
        const int slot = model->property("Tag").toInt();
        connect(model, &QAbstractButton::clicked, this, [this, slot] { SwitchSlot(slot); });
    }
    for (velkoran::skin::Button* chooser : {BtnProfile1, BtnProfile2}) {
        const int slot = chooser->property("Tag").toInt();
        connect(chooser, &QAbstractButton::clicked, this, [this, slot] { BtnProfile1Click(slot); });
    }
    // Mouse tracking lets entered fire on hover, without a pressed button.
    ListBoxMenu->setMouseTracking(true);
    // Pointer events over the rows reach this window's eventFilter before the list handles them.
    ListBoxMenu->viewport()->installEventFilter(this);
    connect(ListBoxMenu, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        // The row under the pointer is highlighted and lends the list its hint.
        ListBoxMenu->setCurrentRow(index.row());
        ListBoxMenu->setToolTip(index.data(Qt::ToolTipRole).toString());
    });
    connect(ListBoxMenu, &velkoran::skin::ListBox::rowActivated, this,
            [this](int) { ListBoxMenuClick(); });
    // BtnProfile1Click sets Choosing and ChooseRow clears it before it closes the popup, so this
    // handler acts only when the popup closes without a row being chosen.
    connect(PopupProfileMenu, &velkoran::skin::Popup::closed, this, [this] {
        // Closed without a choice: TDM already serves the slot the chooser
        // opened for, so the controls show that slot's profile too.
        if (PopupProfileMenu->property("Choosing").toBool()) {
            PopupProfileMenu->setProperty("Choosing", false);
            uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
            UpdateModeButtons();
            emit profileCommandDone(QStringLiteral("PopupProfileMenu"));
        }
    });
    connect(BtnNewProfile, &QAbstractButton::clicked, this, [this] { NewProfileFile(); });
    connect(BtnOpenProfile, &QAbstractButton::clicked, this, [this] { OpenProfileFile(); });
    connect(BtnSaveProfile, &QAbstractButton::clicked, this, [this] { SaveProfileFile(); });
    connect(BtnSaveAsProfile, &QAbstractButton::clicked, this, [this] { SaveProfileFileAs(); });
    connect(BSBTNRESET, &QAbstractButton::clicked, this, [this] { ResetThisProfile(); });
    connect(BtnConfig, &QAbstractButton::clicked, this, [this] { ShowToolManagerFromWindow(); });
}

// --- Slots and the chooser ---------------------------------------------------------

void TVelkoranGMConfigMain::SwitchSlot(int Slot) {
    // Exactly one slot button is pressed. The device is told the new slot and the slot is applied
    // before TDM switches to it.
    BtnModel1->setPressed(Slot == 0);
    BtnModel2->setPressed(Slot == 1);
    WriteDeviceByte(*uiSTDCommand1, Slot, kActiveSlotAddress);
    SendApplyCommand(*uiSTDCommand1, 1, 1);
    // The group settings are saved back only when the switch reports success.
    if (FDM.SwitchToProfileGroup(Slot))
        FDM.SaveBackToProfileGroupSettingInfo();
    RebuildMacroMenu();
    uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
    emit profileCommandDone(Slot == 0 ? QStringLiteral("BtnModel1") : QStringLiteral("BtnModel2"));
}

// Unlike SwitchSlot, this sends nothing to the device and saves nothing. It points TDM at the
// slot, clears any highlight left from an earlier opening and marks the popup as choosing.
void TVelkoranGMConfigMain::BtnProfile1Click(int Slot) {
    BtnModel1->setPressed(Slot == 0);
    BtnModel2->setPressed(Slot == 1);
    FDM.SwitchToProfileGroup(Slot);
    RebuildMacroMenu();
    ListBoxMenu->setCurrentRow(-1);
    ListBoxMenu->setToolTip(QString());
    PopupProfileMenu->setProperty("Choosing", true);
    // The popup opens above LabelGame for slot 0 and above LabelOffice otherwise.
    QWidget* target = Slot == 0 ? static_cast<QWidget*>(LabelGame) : LabelOffice;
    PopupProfileMenu->showBeside(target, velkoran::skin::Popup::Placement::Above);
    ListBoxMenu->setFocus();
}

void TVelkoranGMConfigMain::ListBoxMenuClick() {
    // Without a highlighted row a click chooses nothing; the list stays open.
    ChooseRow(ListBoxMenu->currentRow());
}

void TVelkoranGMConfigMain::ChooseRow(int Row) {
    // A Row of -1 (no highlight) or beyond the stored profiles is ignored, which leaves the popup
    // open.
    if (Row < 0 || Row >= kStoredProfiles)
        return;
    // The clamp means only entry 0 or 1 of the slot table is ever written, whatever
    // CurrentProfileGroup holds.
    const int slot = std::clamp<int>(FDM.FProfileSettingGroup.CurrentProfileGroup, 0, 1);
    FDM.FProfileSettingGroup.ProfileIndexOfProfileGroup[slot] = Row;
    // The choice is saved back first, so the switch after it runs with the slot's new profile
    // index.
    FDM.SaveBackToProfileGroupSettingInfo();
    FDM.SwitchToProfileGroup(slot);
    RebuildMacroMenu();
    // Choosing is cleared before the close, so the closed handler neither pushes nor emits a
    // second time.
    PopupProfileMenu->setProperty("Choosing", false);
    uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
    UpdateModeButtons();
    PopupProfileMenu->close();
    emit profileCommandDone(QStringLiteral("ListBoxMenu"));
}

// --- Profile files ---------------------------------------------------------------

QString TVelkoranGMConfigMain::ChooseProfileFile(TFileDialogKind Kind) {
    const QString filter = tr("PFX (*.PFX *.pfx)");
    QString file;
    // An injected FFileDialog replaces the Qt dialog. It gets the kind, the start folder, the
    // filter and the default suffix, and an empty answer means cancel.
    if (FFileDialog) {
        file = FFileDialog(Kind, CurrentProfilePath, filter, QStringLiteral("PFX"));
    } else {
        QFileDialog dialog(this,
                           Kind == TFileDialogKind::Open ? tr("Open Profile") : tr("Save Profile"),
                           CurrentProfilePath, filter);
        dialog.setObjectName(QStringLiteral("ProfileFileDialog"));
        // The Qt-drawn dialog is used, not the platform's, so it is a widget of this window, found
        // by its object name.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (Kind == TFileDialogKind::Open) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("PFX"));
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    if (file.isEmpty())
        return {};
    // Only a save name without a suffix gets one: profiles/game becomes profiles/game.PFX, while
    // game.bin is kept as it is.
    if (Kind == TFileDialogKind::Save && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".PFX");
    return QDir::toNativeSeparators(file);
}

// This reads TDM's last error, so it must be called right after the failing TDM call, before
// another call can replace that error.
void TVelkoranGMConfigMain::ShowProfileError(const QString& Title) {
    ShowMessageDialog(Title, TErrorTexts::ProfileError(FDM.lastError()), tr("Nothing was changed."),
                      MessageDialog::Icon::Error);
}

// On false, callers read FDM.lastError for the message.
bool TVelkoranGMConfigMain::TakeProfileFile(const QString& File) {
    return FDM.ChangeCurrentProfileFileNameAndPath(File.toStdU16String());
}

// Macros are rebuilt only on request. The group settings, the profile menu and the mode buttons
// are refreshed every time.
void TVelkoranGMConfigMain::RefreshAfterProfileCommand(bool RebuildMacros) {
    if (RebuildMacros)
        RebuildMacroMenu();
    uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
    FillProfileMenu();
    UpdateModeButtons();
}

namespace {

// Runs the saves that follow a profile file command; all of them run, the
// first failure is kept for the message.
struct TSaves {
    TDM& DM;
    TProfileError First;
    // Only the first failure is kept: a later one never overwrites it, and a First passed in by
    // the caller comes before all of these. DM is held by reference, so a TSaves must not outlive
    // its TDM.
    void operator()(bool Ok) {
        if (!Ok && !First)
            First = DM.lastError();
    }
};

} // namespace

// The end of New, Open and Save As: the profile under its new name in the
// registry, the group settings saved, the controls refreshed, and the first
// failure (of these saves or of the command's own, `First`) shown.
void TVelkoranGMConfigMain::FinishProfileCommand(TProfileError First, bool Loaded,
                                                 const QString& Title, const QString& Button) {
    // The command's own error seeds the list, so it is reported even when every save here
    // succeeds.
    TSaves save{FDM, First};
    save(FDM.SaveCurrentProfileInfoToRegistry());
    save(FDM.SaveBackToProfileGroupSettingInfo());
    save(FDM.SaveProfileGroupSettingInfoToRegistry());
    // The refresh runs even after a failed save, so the controls show what TDM holds before the
    // message appears.
    RefreshAfterProfileCommand(Loaded);
    if (save.First)
        ShowMessageDialog(Title, TErrorTexts::ProfileError(save.First), QString(),
                          MessageDialog::Icon::Error);
    // The message is modal, so this signal is emitted only after it closes, on success and failure
    // alike.
    emit profileCommandDone(Button);
}

void TVelkoranGMConfigMain::NewProfileFile() {
    const QString file = ChooseProfileFile(TFileDialogKind::Save);
    // A cancelled dialog ends the command silently, without profileCommandDone.
    if (file.isEmpty())
        return;
    if (!TakeProfileFile(file)) {
        ShowProfileError(tr("New Profile"));
        return;
    }
    TSaves save{FDM, {}};
    // The defaults are restored, then written to the new file. A failed restore still lets the
    // save run, and the first failure goes to FinishProfileCommand.
    save(FDM.RestoreCurrentProfileInfoToDefault());
    save(FDM.SaveCurrentProfileInfoToFile(file.toStdU16String()));
    FinishProfileCommand(save.First, false, tr("New Profile"), QStringLiteral("BtnNewProfile"));
}

void TVelkoranGMConfigMain::OpenProfileFile() {
    const QString file = ChooseProfileFile(TFileDialogKind::Open);
    if (file.isEmpty())
        return;
    // Read access is checked before anything changes, so an unreadable file leaves the current
    // profile and its file name as they were.
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
        ShowMessageDialog(tr("Open Profile"), tr("The file \"%1\" cannot be read.").arg(file),
                          tr("Nothing was changed."), MessageDialog::Icon::Error);
        emit profileCommandDone(QStringLiteral("BtnOpenProfile"));
        return;
    }
    const qint64 size = probe.size();
    probe.close();
    // A file of exactly one TMOUSEPROFILEINFO skips the question. Any other size asks first, and
    // only OK (1) goes on; Cancel or close ends the command with nothing changed.
    if (size != qint64(sizeof(TMOUSEPROFILEINFO)) &&
        ShowMessageDialog(tr("Open Profile"),
                          tr("\"%1\" is not a profile file of this mouse: it has %2 bytes, where a "
                             "profile has %3.")
                              .arg(QFileInfo(file).fileName())
                              .arg(size)
                              .arg(sizeof(TMOUSEPROFILEINFO)),
                          tr("Open it anyway? What it lacks gets factory values."),
                          MessageDialog::Icon::Warning) != 1) {
        emit profileCommandDone(QStringLiteral("BtnOpenProfile"));
        return;
    }
    // The current file's folder and name are kept so the entry can be pointed back at them if
    // loading fails.
    const int index = FDM.FCurrentProfileIndex;
    const TPROFILESETTING& entry = FDM.FProfileSettingGroup.ProfileSettingList[index];
    const std::u16string previous =
        velkoran::platform::withTrailingDelimiter(fieldText(entry.FilePath)) +
        fieldText(entry.FileName);
    if (!TakeProfileFile(file)) {
        ShowProfileError(tr("Open Profile"));
        emit profileCommandDone(QStringLiteral("BtnOpenProfile"));
        return;
    }
    if (!FDM.LoadCurrentProfileInfoFromFile(file.toStdU16String())) {
        // The profile stays on its own file: pointed at the file it could
        // not load, the next save would write it over that file.
        const TProfileError error = FDM.lastError();
        (void)FDM.ChangeCurrentProfileFileNameAndPath(previous);
        ShowMessageDialog(tr("Open Profile"), TErrorTexts::ProfileError(error),
                          tr("Nothing was changed."), MessageDialog::Icon::Error);
        emit profileCommandDone(QStringLiteral("BtnOpenProfile"));
        return;
    }
    // Loaded is true, so the macro menu is rebuilt from the new profile. An empty First leaves
    // only the saves to report.
    FinishProfileCommand({}, true, tr("Open Profile"), QStringLiteral("BtnOpenProfile"));
}

void TVelkoranGMConfigMain::SaveProfileFile() {
    // This saves to the file the profile already points at, without a dialog or a refresh.
    if (!FDM.SaveCurrentProfileInfoToFile())
        ShowMessageDialog(tr("Save Profile"), TErrorTexts::ProfileError(FDM.lastError()), QString(),
                          MessageDialog::Icon::Error);
    emit profileCommandDone(QStringLiteral("BtnSaveProfile"));
}

void TVelkoranGMConfigMain::SaveProfileFileAs() {
    const QString file = ChooseProfileFile(TFileDialogKind::Save);
    if (file.isEmpty())
        return;
    // The rename comes first, so both the file save and the registry entry written by
    // FinishProfileCommand name the new file.
    if (!TakeProfileFile(file)) {
        ShowProfileError(tr("Save Profile As"));
        emit profileCommandDone(QStringLiteral("BtnSaveAsProfile"));
        return;
    }
    TSaves save{FDM, {}};
    save(FDM.SaveCurrentProfileInfoToFile(file.toStdU16String()));
    FinishProfileCommand(save.First, false, tr("Save Profile As"),
                         QStringLiteral("BtnSaveAsProfile"));
}

// --- Reset and the tool manager ---------------------------------------------------

void TVelkoranGMConfigMain::ResetThisProfile() {
    const TProfileSettingGroup& g = FDM.FProfileSettingGroup;
    // The name counts the slot's stored profile from 1, so index 2 shows Profile-3.
    const int slot = std::clamp<int>(g.CurrentProfileGroup, 0, 1);
    const QString name = tr("Profile-%1").arg(g.ProfileIndexOfProfileGroup[slot] + 1);
    // Only OK (1) resets. Cancel and close leave the profile and SettingsChanged as they were, but
    // profileCommandDone is emitted either way.
    if (ShowResetThisProfileDialog(
            tr("Reset This Profile"), tr("Are you sure you want to reset this profile ?"),
            tr("Reset the current profile back to factory setting."), name) == 1) {
        FDM.RestoreCurrentProfileInfoToDefault();
        RebuildMacroMenu();
        uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
        // SettingsChanged is set only on this path, after the reset and refresh.
        SettingsChanged = true;
    }
    emit profileCommandDone(QStringLiteral("BSBTNRESET"));
}

void TVelkoranGMConfigMain::ShowToolManagerFromWindow() {
    // ShowToolManager gets the group settings, the current profile and resetAll directly. The
    // setup carries the factory copies, the parent and two callbacks.
    TToolManagerSetup setup;
    setup.DefaultProfileSettingGroup = &FDM.FDefaultProfileSettingGroup;
    setup.DefaultProfileInfo = &FDM.FDefaultProfileInfo;
    setup.Parent = this;
    // An injected FFolderDialog comes first; otherwise a non-native directory picker opens at the
    // given folder.
    setup.FolderDialog = [this](const QString& folder) -> QString {
        if (FFolderDialog)
            return FFolderDialog(folder);
        return QFileDialog::getExistingDirectory(this, tr("Choose a folder"), folder,
                                                 QFileDialog::ShowDirsOnly |
                                                     QFileDialog::DontUseNativeDialog);
    };
    setup.OpenProductPage = [this] {
        // Without a session the product page is not opened, and the result of openUrl is ignored.
        if (FSession)
            (void)FSession->openUrl(FProductPage.toStdU16String());
    };
    // The folder of the current entry is taken before the manager runs, so a change can be
    // detected afterwards.
    const int before = FDM.FCurrentProfileIndex;
    const std::u16string folderBefore =
        fieldText(FDM.FProfileSettingGroup.ProfileSettingList[before].FilePath);
    bool resetAll = false;
    const int result =
        ShowToolManager(FDM.FProfileSettingGroup, FDM.FCurrentProfileInfo, resetAll, setup);
    // Any result but OK (1) returns at once, with nothing saved or refreshed.
    if (result != 1) {
        emit profileCommandDone(QStringLiteral("BtnConfig"));
        return;
    }
    // Reset all: the group goes back to factory values, each stored profile takes the factory file
    // name and path, both slots are restored, and the slot that was active before is switched to
    // again.
    if (resetAll) {
        const int mode = FDM.FProfileGroupIndex;
        FDM.RestoreProfileSettingGroupToDefault();
        // The factory group settings are also what the window and the next
        // save hold, and each stored profile goes back to its factory file.
        FDM.uiProfileSettingGroup.Read(&FDM.FProfileSettingGroup,
                                       int(sizeof FDM.FProfileSettingGroup));
        for (int i = 0; i < kStoredProfiles; ++i) {
            const TPROFILESETTING& e = FDM.FProfileSettingGroup.ProfileSettingList[i];
            if (TuiProfile* store = FDM.ProfileStore(i)) {
                store->SetFileName(fieldText(e.FileName));
                store->SetFilePath(
                    velkoran::platform::withTrailingDelimiter(fieldText(e.FilePath)));
            }
        }
        // Both slots are restored before the switch, so the switch lands on restored data.
        FDM.RestoreProfileGroupToDefault(0);
        FDM.RestoreProfileGroupToDefault(1);
        FDM.SwitchToProfileGroup(mode);
        RebuildMacroMenu();
        uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
        FillProfileMenu();
        UpdateModeButtons();
    } else {
        // Without reset all, the LED config of the current profile goes to both slots, and the
        // mouse config follows the profile's config.
        const TLEDCONFIG led = FDM.FCurrentProfileInfo.ConfigInfo.LEDConfig;
        FDM.ChangeNewLedConfigSettingByProfileGroup(0, led);
        FDM.ChangeNewLedConfigSettingByProfileGroup(1, led);
        FDM.FCurrentMouseConfigInfo = FDM.FCurrentProfileInfo.ConfigInfo;
        // A new folder for the profile's file is where its next save goes:
        // the next start looks for the file where the entry says.
        const std::u16string folderAfter =
            fieldText(FDM.FProfileSettingGroup.ProfileSettingList[before].FilePath);
        // Only a changed folder is handed to the store; the file name stays as it is.
        if (folderAfter != folderBefore) {
            if (TuiProfile* store = FDM.ProfileStore(before))
                store->SetFilePath(folderAfter);
        }
        // The profile and the group are saved back after the path change, and only then is the
        // menu refilled.
        FDM.SaveBackToCurrentProfileInfo();
        FDM.SaveBackToProfileGroupSettingInfo();
        FillProfileMenu();
    }
    // Both branches end here. The paths are read from the entry of the current profile, which
    // reset all may have replaced; CurrentProfilePath is where the next profile file dialog opens.
    const TPROFILESETTING& e =
        FDM.FProfileSettingGroup.ProfileSettingList[FDM.FCurrentProfileIndex];
    CurrentMacroPath = QString::fromStdU16String(fieldText(e.MacroPath));
    CurrentProfilePath = QString::fromStdU16String(fieldText(e.FilePath));
    emit profileCommandDone(QStringLiteral("BtnConfig"));
}
