/*
 * A modal dialog that captures one keyboard key through the hook library. Showing the dialog
 * starts recording. Each recorded key replaces both the text in the box and FSingleKey, so the
 * last key pressed is the one kept. Both done and the destructor stop the recording.
 * ExecuteSingleKeyDialog seeds the dialog with a key, runs it, and copies FSingleKey back to the
 * caller.
 */
#include "macro/ui/frm_single_key.h"

#include "device/key_code.h"
#include "skin/labels.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

using namespace velkoran::macro_ui;

TFrmSingleKey::TFrmSingleKey(velkoran::macro::HookLibraryLoader& ALoader, QWidget* parent)
    : SkinDialog(parent), FHost(std::make_unique<QtHookHost>(parent)) {
    setObjectName(QStringLiteral("FrmSingleKey"));
    buildDialogFrame(this, tr("Keyboard key"));
    auto* prompt = new velkoran::skin::Label(
        tr("Please enter a keyboard key, it can be any key on the keyboard."),
        velkoran::skin::Label::Kind::Text, this);
    prompt->setObjectName(QStringLiteral("LabelPrompt"));
    prompt->setWordWrap(true);
    prompt->setGeometry(24, 48, 404, 44);
    TextSingle = new QLineEdit(this);
    TextSingle->setObjectName(QStringLiteral("TextSingle"));
    // Read-only, so typing cannot edit the box; only the hook callback and SetSingleKey set its
    // text.
    TextSingle->setReadOnly(true);
    TextSingle->setAlignment(Qt::AlignCenter);
    TextSingle->setGeometry(24, 100, 404, 32);
    TextSingle->setAccessibleName(tr("Keyboard key"));
    // The library's message, when it is missing, comes before the dialog.
    uiHook1 = std::make_unique<TuiHook>(ALoader, *FHost);
    // Each recorded key overwrites the previous one. The other hook arguments and the bool
    // out-parameter are left untouched.
    uiHook1->OnRecordKeyboardSingleKey = [this](int Key, uint32_t, int, int AKeyExtended,
                                                const std::u16string& SingleKeyString, bool&) {
        TextSingle->setText(QString::fromStdU16String(SingleKeyString));
        FSingleKey.nKeyValue1 = static_cast<uint16_t>(Key);
        FSingleKey.nKey1Extended = static_cast<uint16_t>(AKeyExtended);
    };
}

TFrmSingleKey::~TFrmSingleKey() {
    // Stops the hook even when the dialog is destroyed without going through done.
    uiHook1->StopRecordKeyboardSingleKey();
}

void TFrmSingleKey::SetSingleKey(const TSINGLEKEYINFO& AKey) {
    FSingleKey = AKey;
    // A stored key of 0 shows as an empty box rather than a key description.
    TextSingle->setText(AKey.nKeyValue1 == 0 ? QString()
                                             : QString::fromStdU16String(VKToKeyDescription(
                                                   AKey.nKeyValue1, AKey.nKey1Extended)));
}

void TFrmSingleKey::done(int r) {
    // Recording stops before the base class closes the dialog, so keys pressed while it closes are
    // not taken.
    uiHook1->StopRecordKeyboardSingleKey();
    SkinDialog::done(r);
}

void TFrmSingleKey::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    // Recording starts only once the dialog is shown. Activation is queued so it runs after the
    // show event has been fully handled.
    uiHook1->RecordKeyboardSingleKey();
    QTimer::singleShot(0, this, [this] { activateWindow(); });
}

void TFrmSingleKey::changeEvent(QEvent* event) {
    SkinDialog::changeEvent(event);
    // FClicked limits the click into the text box to the first activation; later activations leave
    // focus as it is.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FClicked) {
        FClicked = true;
        clickIntoTextBox(TextSingle);
    }
}

void TFrmSingleKey::keyPressEvent(QKeyEvent* event) {
    // While capturing, Enter and Escape are keys to capture like any other:
    // they neither confirm nor cancel the dialog.
    if (uiHook1->DLLLoaded() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                                 event->key() == Qt::Key_Escape)) {
        event->accept();
        return;
    }
    SkinDialog::keyPressEvent(event);
}

int ExecuteSingleKeyDialog(TSINGLEKEYINFO& ASingleKey, velkoran::macro::HookLibraryLoader& ALoader,
                           QWidget* AParent) {
    TFrmSingleKey dialog(ALoader, AParent);
    dialog.SetSingleKey(ASingleKey);
    dialog.centreOn(AParent);
    const int result = dialog.exec();
    ASingleKey = dialog.FSingleKey;
    return result;
}
