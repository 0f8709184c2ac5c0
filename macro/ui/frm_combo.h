// TFrmCombo, "Combo Key": modifiers plus one or two keys captured through the
// keyboard hook; captured key-downs are swallowed.
#pragma once

#include "macro/hook.h"
#include "macro/ui/capture_support.h"
#include "profile/records.h"
#include "skin/skin_window.h"

#include <memory>

class QLineEdit;

class TFrmCombo : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    TFrmCombo(velkoran::macro::HookLibraryLoader& ALoader, QWidget* parent = nullptr);
    ~TFrmCombo() override;

    void SetComboKey(const TCOMBOKEYINFO& AKey);
    TCOMBOKEYINFO FComboKey{};

    QLineEdit* TextCombo = nullptr;
    TuiHook& uiHook() { return *uiHook1; }

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<velkoran::macro_ui::QtHookHost> FHost;
    std::unique_ptr<TuiHook> uiHook1;
};

// The stored combination as the dialog shows it when it opens: the modifier
// prefix ("Alt+", "Ctrl+", "Shift+", "WIN+"), the first key, "+" and the
// second key.
QString ComboKeyText(const TCOMBOKEYINFO& AKey);

int ExecuteComboKeyDialog(TCOMBOKEYINFO& AComboKey, velkoran::macro::HookLibraryLoader& ALoader,
                          QWidget* AParent = nullptr);
