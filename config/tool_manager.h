// TFrmManger: the tool manager of the configuration window. It edits copies
// of the group settings and of the current profile: the default folders of
// the profile serving the active mode, the breathing light, a reset of all
// settings, and it opens the product page.
#pragma once

#include "profile/records.h"
#include "skin/skin_window.h"

#include <QString>

#include <functional>
#include <memory>

class QLineEdit;

namespace velkoran::skin {
class Button;
class Label;
class PictureButton;
class RadioButton;
} // namespace velkoran::skin

// What the tool manager needs besides the two records.
struct TToolManagerSetup {
    // The factory templates of the profile manager (for "Reset All").
    const TProfileSettingGroup* DefaultProfileSettingGroup = nullptr;
    const TMOUSEPROFILEINFO* DefaultProfileInfo = nullptr;
    // Chooses a folder, starting in the given one; empty: cancelled.
    std::function<QString(const QString& Folder)> FolderDialog;
    // Opens the product page (the result is not checked).
    std::function<void()> OpenProductPage;
    QWidget* Parent = nullptr;
};

class TFrmManger : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    explicit TFrmManger(const TToolManagerSetup& Setup, QWidget* Parent = nullptr);
    ~TFrmManger() override;

    std::unique_ptr<TProfileSettingGroup> FProfileSettingGroup;
    std::unique_ptr<TMOUSEPROFILEINFO> FMouseProfileInfo;
    bool ResetAll() const { return FResetAll; }
    void SetResetAll(bool Value) { FResetAll = Value; }

    void LoadSettingsToControls();
    void ShowDefaultsInControls();

    velkoran::skin::Label* LabelTitle = nullptr;
    QLineEdit* TextBoxFilePath = nullptr;
    velkoran::skin::Button* BtnfilePath = nullptr;
    QLineEdit* TextBoxMacroPath = nullptr;
    velkoran::skin::Button* BtnMacroPath = nullptr;
    velkoran::skin::RadioButton* LLOW = nullptr;
    velkoran::skin::RadioButton* LMEDIUM = nullptr;
    velkoran::skin::RadioButton* LHIGH = nullptr;
    velkoran::skin::RadioButton* LOFF = nullptr;
    velkoran::skin::Button* BTNRESET = nullptr;
    velkoran::skin::PictureButton* BSBTNUPDATE = nullptr;
    velkoran::skin::Button* BTNOK = nullptr;
    velkoran::skin::Button* BTNCANCEL = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    int CurrentEntry() const;
    void BtnfilePathMouseUp(int Tag);
    void BTNRESETClick();
    void BSBTNUPDATEClick();
    void BTNOKClick();
    void CheckBreathRadio(int Speed);

    bool FResetAll = false;
    TToolManagerSetup FSetup;
};

// Opens the tool manager on copies of the records; on OK (1) the edited
// records and the reset flag are copied back. Returns the modal result.
int ShowToolManager(TProfileSettingGroup& AProfileSettingGroup, TMOUSEPROFILEINFO& AProfileInfo,
                    bool& AResetAll, const TToolManagerSetup& ASetup);
