// TVelkoranGMConfigMain: the main window of the configuration program. It
// edits the current profile through TDM, reaches the mouse through its
// uiSTDCommand1, and writes both slots of the mouse with APPLY.
#pragma once

#include "config/sensor_rules.h"
#include "config/tui_command_setting.h"
#include "device/apply_sequence.h"
#include "device/tui_std_command.h"
#include "profile/profile_error.h"
#include "skin/skin_window.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class TDM;
class TuiHIDEvent;
class TuiMenuEx;
struct TBUTTONFUNCINFO;

namespace velkoran::macro {
class HookLibraryLoader;
}

namespace velkoran::platform {
class Session;
class SessionWindow;
class SystemSettings;
} // namespace velkoran::platform

namespace velkoran::skin {
class AngleKnob;
class Button;
class GlowEffect;
class Label;
class ListBox;
class MarkerDot;
class NumberBox;
class Picture;
class PictureButton;
class Popup;
class ProgressBar;
class RadioButton;
class StateButton;
class TrackBar;
} // namespace velkoran::skin

// The address ImageLogo opens.
inline constexpr char kHomePageUrl[] = "https://www.velkoran-gaming.example/";
// The product page of this mouse, opened from the tool manager.
inline constexpr char kProductPageUrl[] = "https://www.velkoran-gaming.example/mice/nexil";

// The file and folder choosers of the window. Empty result: cancelled.
enum class TFileDialogKind { Open, Save };
using TFileDialogFunction = std::function<QString(TFileDialogKind Kind, const QString& Folder,
                                                  const QString& Filter, const QString& Suffix)>;
using TFolderDialogFunction = std::function<QString(const QString& Folder)>;

// What main (or a test) wires into the window.
struct TConfigSetup {
    TDM* DM = nullptr; // the program's profile manager, created before the window
    velkoran::platform::Session* Session = nullptr;
    std::shared_ptr<velkoran::platform::SystemSettings> SystemSettings;
    TuiSTDCommandSetup Channel; // the window's device channel and notifier
    QString HomePage = QString::fromLatin1(kHomePageUrl);
    QString ProductPage = QString::fromLatin1(kProductPageUrl);
    // The hook library loader of the key capture dialogs and the macro
    // editor; without one the window loads from the program folder.
    velkoran::macro::HookLibraryLoader* HookLoader = nullptr;
    // Without these the window shows Qt's file and folder dialogs.
    TFileDialogFunction FileDialog;
    TFolderDialogFunction FolderDialog;
};

class TVelkoranGMConfigMain : public velkoran::skin::SkinWindow {
    Q_OBJECT
public:
    explicit TVelkoranGMConfigMain(const TConfigSetup& Setup, QWidget* Parent = nullptr);
    ~TVelkoranGMConfigMain() override;

    // Window state shared by the window's parts.
    bool SettingsChanged = false;
    bool PointerParamsChanged = false;
    bool PollingRateChanged = false;
    bool LoadingControls = true;
    int PlacingButtonTag = -1;
    bool AssignedByDialog = false;
    QString CurrentProfilePath;
    QString CurrentMacroPath;
    float LastKnobAngle = 0;
    velkoran::config::TPointerParams PointerParams;
    std::array<velkoran::skin::Label*, 10> CPITexts{};

    std::array<velkoran::skin::Button*, 11> FConfigButtonSet{};
    int FPlaceButtonTag = -1;
    int FCurrentMacro = -1;

    TuiCommandSetting* uiCommandSetting1 = nullptr;
    TuiSTDCommand* uiSTDCommand1 = nullptr;
    TuiHIDEvent* uiHIDEvent1 = nullptr;
    QTimer* TimerProcess = nullptr;

    // APPLY: the confirmation, the saves on the PC, the pointer settings,
    // then both slots of the mouse. True when the mouse was written.
    bool ApplySettings();
    // Whether an APPLY is writing the mouse now.
    bool Applying() const { return FApplying; }
    // The session window others find this window by (class
    // "TVelkoranGMConfigMain", caption "VELKORANGM_CONFIG").
    velkoran::platform::SessionWindow* SessionWindow() const { return FSessionWindow.get(); }
    // The last APPLY's result of the mouse writes.
    const TApplyDeviceResult& LastApplyResult() const { return FLastApplyResult; }

    void ShowCPILevel(int Level);
    void SetCPIValue(int Value, int Axis);
    void ShowAllButtonFunctions();
    void FillProfileMenu();
    void UpdateModeButtons();
    void EnsureMonitorRunning();

signals:
    // An APPLY ended (the result of ApplySettings).
    void applyFinished(bool Written);
    // The worker that hands the pointer settings to the system is done.
    void pointerSettingsApplied();
    // The mouse writes of an APPLY ended (queued from their worker).
    void deviceWritesDone();
    // The first paint of the window happened.
    void firstPainted();
    // A choice of the function menu was processed (the menu item ID).
    void functionChoiceProcessed(quint32 Id);
    // A profile command, the chooser, a slot switch, the reset or the tool
    // manager finished (its form name).
    void profileCommandDone(const QString& Command);

public:
    // Button function assignment.
    TuiMenuEx* uiMenuEx = nullptr;
    void BtnSet1Click(int Tag);
    void uiMenuExItemsClick(quint32 AMenuItemID);
    void AssignFunction(int Id, const TBUTTONFUNCINFO& Old, TBUTTONFUNCINFO& New);
    void ShowButtonFunction(int Button, int Id);
    void UpdateButtonHint(int Tag);
    void ShowButtonMarker(int Tag, bool Visible);
    void RebuildMacroMenu();
    int FindMacroByName(const std::u16string& Name) const;
    int CountAssignedMacros() const;

    // Profile commands.
    void SwitchSlot(int Slot);
    void BtnProfile1Click(int Slot);
    void ListBoxMenuClick();
    void NewProfileFile();
    void OpenProfileFile();
    void SaveProfileFile();
    void SaveProfileFileAs();
    void ResetThisProfile();
    void ShowToolManagerFromWindow();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    void CreateControls();
    void CreateTopStrip();
    void CreateLeftColumn();
    void CreateMiddleColumn();
    void CreateRightColumn();
    void CreateBottom();
    void WireHandlers();
    void FormCreate();
    void FormShow();
    void InitButtonSet();
    void InitCPITexts();

    // Handlers.
    void Radio125Change(int Tag, bool Checked);
    void RadioCPI1Change(int Tag, bool Checked);
    void TrackBarxChange(int Tag);
    void TextBoxSetXKillFocus(int Tag);
    void TextBoxSetYChange(int Tag);
    void TextBoxSetYKeyUp(int Tag, int Key);
    void SnapAndStore(int Tag);
    void BtnLinkXYClick();
    void BtnCPIMouseUp();
    void AngleBtnDBClickChange(int Tag);
    void AngleBtnDBClickMouseUp(int Tag);
    void ImageTestDblClick();
    void BtnApplyMouseUp();
    void BtnOKMouseUp();
    void BtnCancelMouseUp();
    void ImageLogoClick();
    void DeviceArrival();

    // Refresh commands.
    void SetCPI();
    void SetMouseParam();
    void SetPollingRate();

    int SelectedCPILevel() const;
    velkoran::skin::AngleKnob* Knob(int Tag) const;
    velkoran::skin::TrackBar* Track(int Axis) const;
    velkoran::skin::NumberBox* Box(int Axis) const;
    void MoveValueLabel(int Axis);
    void SetKnobQuietly(velkoran::skin::AngleKnob* Knob, int Angle);

    // The saves of OK and APPLY, in their order. On a failure the user is
    // told what could not be saved and chooses (OK) to go on anyway.
    enum class TSaveOutcome { Saved, FailedGoOn, FailedStop };
    TSaveOutcome SaveOnPC(const QString& GoOnText);
    void StartPointerSettings();
    TApplyDeviceResult RunDeviceWrites(const TDeviceRequestPlan& Plan);
    void StartProgress();
    void StopProgress();
    void TimerProcessTimer();
    void NotifyMonitor();

public:
    // Controls, by their form names.
    velkoran::skin::Picture* ImageLogo = nullptr;
    velkoran::skin::Label* ImageTitle = nullptr;
    velkoran::skin::PictureButton* BtnConfig = nullptr;
    velkoran::skin::PictureButton* BtnMin = nullptr;
    velkoran::skin::PictureButton* BtnClose = nullptr;
    std::array<velkoran::skin::RadioButton*, 4> PollingRadios{}; // Radio125 .. Radio1000
    velkoran::skin::StateButton* BtnLinkXY = nullptr;
    velkoran::skin::TrackBar* TrackBarx = nullptr;
    velkoran::skin::TrackBar* TrackBary = nullptr;
    velkoran::skin::Label* TextX = nullptr;
    velkoran::skin::Label* TextY = nullptr;
    velkoran::skin::NumberBox* TextBoxSetX = nullptr;
    velkoran::skin::NumberBox* TextBoxSetY = nullptr;
    velkoran::skin::StateButton* BtnCPI = nullptr;
    std::array<velkoran::skin::RadioButton*, 4> CPIRadios{}; // RadioCPI1 .. RadioCPI4
    velkoran::skin::Picture* ImageMouse = nullptr;
    std::array<velkoran::skin::MarkerDot*, 11> Ellipses{};
    velkoran::skin::AngleKnob* AngleBtnDBClick = nullptr;
    velkoran::skin::AngleKnob* AngleBtnPointer = nullptr;
    velkoran::skin::AngleKnob* AngleBtnWheel = nullptr;
    velkoran::skin::StateButton* BtnPointerAdd = nullptr;
    velkoran::skin::Picture* ImageTest = nullptr;
    velkoran::skin::GlowEffect* GlowEffect1 = nullptr;
    velkoran::skin::Button* BSBTNRESET = nullptr;
    velkoran::skin::Button* BtnNewProfile = nullptr;
    velkoran::skin::Button* BtnOpenProfile = nullptr;
    velkoran::skin::Button* BtnSaveProfile = nullptr;
    velkoran::skin::Button* BtnSaveAsProfile = nullptr;
    velkoran::skin::StateButton* BtnModel1 = nullptr;
    velkoran::skin::StateButton* BtnModel2 = nullptr;
    velkoran::skin::Label* LabelGame = nullptr;
    velkoran::skin::Label* LabelOffice = nullptr;
    velkoran::skin::Button* BtnProfile1 = nullptr;
    velkoran::skin::Button* BtnProfile2 = nullptr;
    velkoran::skin::Button* BtnOK = nullptr;
    velkoran::skin::Button* BtnApply = nullptr;
    velkoran::skin::Button* BtnCancel = nullptr;
    velkoran::skin::ProgressBar* ProgressBarTime = nullptr;
    velkoran::skin::Popup* PopupProfileMenu = nullptr;
    velkoran::skin::ListBox* ListBoxMenu = nullptr;

private:
    TDM& FDM;
    velkoran::platform::Session* FSession;
    std::shared_ptr<velkoran::platform::SystemSettings> FSystemSettings;
    QString FHomePage;
    std::unique_ptr<velkoran::platform::SessionWindow> FSessionWindow;
    bool FApplying = false;
    bool FCloseAfterApply = false;
    bool FFirstPaintReported = false;
    TApplyDeviceResult FLastApplyResult;
    class QStandardItemModel* FProfileMenuModel = nullptr;

    // Button function assignment (button_assignment.cpp).
    void CreateFunctionMenu();
    void FinishAssignment(int Id, TBUTTONFUNCINFO& Work, TBUTTONFUNCINFO& New);
    void AssignMacro(int Id, TBUTTONFUNCINFO& Work, TBUTTONFUNCINFO& New);
    void RunMacroManager(TBUTTONFUNCINFO& Work);
    void BuildMacroRecord(TBUTTONFUNCINFO& Work, int Index) const;
    void RelinkMacros();
    void ShowMacroLimitWarning();
    velkoran::macro::HookLibraryLoader& HookLoader();
    std::unique_ptr<velkoran::macro::HookLibraryLoader> FOwnHookLoader;
    velkoran::macro::HookLibraryLoader* FHookLoader = nullptr;

    // Profile commands (profile_commands.cpp).
    void WireProfileCommands();
    QString ChooseProfileFile(TFileDialogKind Kind);
    bool TakeProfileFile(const QString& File);
    void ShowProfileError(const QString& Title);
    void RefreshAfterProfileCommand(bool RebuildMacros);
    void FinishProfileCommand(TProfileError First, bool Loaded, const QString& Title,
                              const QString& Button);
    void ChooseRow(int Row);
    TFileDialogFunction FFileDialog;
    TFolderDialogFunction FFolderDialog;
    QString FProductPage;
};
