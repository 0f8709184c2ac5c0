/*
 * Runs the Combo Key dialog: while it is shown, a TuiHook records a key combination. Each report
 * from the hook fills the read-only box with the hook's own text and stores the keys and modifier
 * in FComboKey. Recording starts in showEvent and is stopped both in done and in the destructor,
 * so it ends however the dialog closes. ExecuteComboKeyDialog seeds FComboKey, runs the dialog and
 * hands FComboKey back.
 */
#include "macro/ui/frm_combo.h"

#include "device/key_code.h"
#include "skin/labels.h"

#include <QLineEdit>

using namespace velkoran::macro_ui;

// Key 1 is added only when it has a description. Key 2 is added only when its code is not 0 and it
// has a description, and it is preceded by "+". For example, a prefix "Ctrl+", a first key "A" and
// a key 2 of 0 give "Ctrl+A".
QString ComboKeyText(const TCOMBOKEYINFO& AKey) {
    std::u16string text = ModifierText(static_cast<uint8_t>(AKey.nModifier));
    const std::u16string key1 = VKToKeyDescription(AKey.nKeyValue1, AKey.nKey1Extended);
    if (!key1.empty())
        text += key1;
    const std::u16string key2 = AKey.nKeyValue2 == 0
                                    ? std::u16string()
                                    : VKToKeyDescription(AKey.nKeyValue2, AKey.nKey2Extended);
    if (!key2.empty())
        text += u"+" + key2;
    return QString::fromStdU16String(text);
}

// FHost is declared before uiHook1, so it is built first and destroyed last; the hook holds a
// reference to it.
TFrmCombo::TFrmCombo(velkoran::macro::HookLibraryLoader& ALoader, QWidget* parent)
    : SkinDialog(parent), FHost(std::make_unique<QtHookHost>(parent)) {
    setObjectName(QStringLiteral("FrmCombo"));
    buildDialogFrame(this, tr("Combo Key"));
    auto* prompt = new velkoran::skin::Label(
        tr("Please enter the combo key, it can be Win, Ctrl, Shift, Alt + any key on the "
           "keyboard."),
        velkoran::skin::Label::Kind::Text, this);
    prompt->setObjectName(QStringLiteral("LabelPrompt"));
    prompt->setWordWrap(true);
    prompt->setGeometry(24, 48, 404, 44);
    TextCombo = new QLineEdit(this);
    TextCombo->setObjectName(QStringLiteral("TextCombo"));
    TextCombo->setReadOnly(true);
    TextCombo->setAlignment(Qt::AlignCenter);
    TextCombo->setGeometry(24, 100, 404, 32);
    TextCombo->setAccessibleName(tr("Combo Key"));
    uiHook1 = std::make_unique<TuiHook>(ALoader, *FHost);
    uiHook1->OnRecordKeyboardComboKey = [this](int Key1, int Key1Extended, int Key2,
                                               int Key2Extended, int Modifier,
                                               const std::u16string& ComboKeyString) {
        TextCombo->setText(QString::fromStdU16String(ComboKeyString));
        FComboKey.nKeyValue1 = static_cast<uint16_t>(Key1);
        FComboKey.nKey1Extended = static_cast<uint16_t>(Key1Extended);
        FComboKey.nKeyValue2 = static_cast<uint16_t>(Key2);
        FComboKey.nKey2Extended = static_cast<uint16_t>(Key2Extended);
        FComboKey.nModifier = static_cast<uint16_t>(Modifier);
    };
}

TFrmCombo::~TFrmCombo() {
    // Recording is stopped here as well, so a dialog destroyed without done still releases the
    // hook.
    uiHook1->StopRecordKeyboardComboKey();
}

void TFrmCombo::SetComboKey(const TCOMBOKEYINFO& AKey) {
    FComboKey = AKey;
    TextCombo->setText(ComboKeyText(AKey));
}

void TFrmCombo::done(int r) {
    uiHook1->StopRecordKeyboardComboKey();
    SkinDialog::done(r);
}

void TFrmCombo::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    // Recording restarts on every show, after the base class has shown the window.
    uiHook1->RecordKeyboardComboKey();
    TextCombo->setFocus();
}

int ExecuteComboKeyDialog(TCOMBOKEYINFO& AComboKey, velkoran::macro::HookLibraryLoader& ALoader,
                          QWidget* AParent) {
    TFrmCombo dialog(ALoader, AParent);
    dialog.SetComboKey(AComboKey);
    dialog.centreOn(AParent);
    const int result = dialog.exec();
    // FComboKey is copied back whatever the result, so the caller must check the result to tell OK
    // from CANCEL or close.
    AComboKey = dialog.FComboKey;
    return result;
}
