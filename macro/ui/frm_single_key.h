// TFrmSingleKey, "Keyboard key": one keyboard key captured through the
// keyboard hook. Keys pass on to the system while it captures.
#pragma once

#include "macro/hook.h"
#include "macro/ui/capture_support.h"
#include "profile/records.h"
#include "skin/skin_window.h"

#include <memory>

class QLineEdit;

class TFrmSingleKey : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    TFrmSingleKey(velkoran::macro::HookLibraryLoader& ALoader, QWidget* parent = nullptr);
    ~TFrmSingleKey() override;

    void SetSingleKey(const TSINGLEKEYINFO& AKey);
    TSINGLEKEYINFO FSingleKey{};

    QLineEdit* TextSingle = nullptr;
    TuiHook& uiHook() { return *uiHook1; }

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<velkoran::macro_ui::QtHookHost> FHost;
    std::unique_ptr<TuiHook> uiHook1;
    bool FClicked = false;
};

// Opens the dialog modally over `AParent` with the key; the dialog's key is
// copied back whatever the result (1 OK, 2 cancel).
int ExecuteSingleKeyDialog(TSINGLEKEYINFO& ASingleKey, velkoran::macro::HookLibraryLoader& ALoader,
                           QWidget* AParent = nullptr);
