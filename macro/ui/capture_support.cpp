/*
 * Supplies the pieces the macro dialogs share: QtHookHost watches every key event of the
 * application to keep its own set of held modifiers, and it answers the hook's key-state questions
 * from that set combined with the window system's report. Alongside it are a skinned error box, a
 * synthetic click into a line edit, bringing a window forward, the standard frame of the small
 * dialogs and cutting text to a UTF-16 length.
 */
#include "macro/ui/capture_support.h"

#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/message_dialog.h"
#include "skin/skin_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velkoran::macro_ui {

namespace {

// Virtual-key codes of the modifier keys, both sides and the generic code.
Qt::KeyboardModifier modifierOfVirtualKey(int vk) {
    // Any other code, letters and digits included, gives NoModifier, which keyState reports as not
    // down.
    switch (vk) {
    case 16:
    case 160:
    case 161:
        return Qt::ShiftModifier;
    case 17:
    case 162:
    case 163:
        return Qt::ControlModifier;
    case 18:
    case 164:
    case 165:
        return Qt::AltModifier;
    case 91:
    case 92:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// The same modifiers as Qt key codes, as they arrive in key events; AltGr counts as Alt and both
// Super keys count as Meta.
Qt::KeyboardModifier modifierOfQtKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

// The filter sits on the application object, so it sees key events for every widget. Without an
// application instance nothing is installed, and only the window system's report counts.
QtHookHost::QtHookHost(QWidget* messageParent) : messageParent_(messageParent) {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

QtHookHost::~QtHookHost() = default;

void QtHookHost::showErrorMessage(const std::u16string& text, const std::u16string& title) {
    velkoran::macro_ui::showErrorMessage(messageParent_, QString::fromStdU16String(title),
                                         QString::fromStdU16String(text));
}

// Only modifier keys are answered: any other code returns 0 even while it is held. A modifier
// counts as down when the filter saw it go down or the window system reports it, so either source
// alone is enough.
int16_t QtHookHost::keyState(int virtualKey) {
    const Qt::KeyboardModifier modifier = modifierOfVirtualKey(virtualKey);
    if (modifier == Qt::NoModifier)
        return 0;
    const Qt::KeyboardModifiers held = held_ | QGuiApplication::queryKeyboardModifiers();
    // GetKeyState: the high bit marks a key that is down.
    return held.testFlag(modifier) ? int16_t(-128) : int16_t(0);
}

// Returning the base class's answer lets every event go on to its target, so the filter only
// watches. A press sets the modifier's flag and a release clears it, and both sides of a pair
// share one flag: letting go of one side clears it even while the other is still held.
bool QtHookHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifier modifier = modifierOfQtKey(key->key());
        if (modifier != Qt::NoModifier)
            held_.setFlag(modifier, event->type() == QEvent::KeyPress);
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        // Key releases that happen while the application is inactive are not seen, so the tracked
        // set is dropped rather than left stuck.
        held_ = {};
    }
    return QObject::eventFilter(watched, event);
}

// The dialog blocks until it is closed, and its only button ends it with 1.
void showErrorMessage(QWidget* parent, const QString& title, const QString& text,
                      const QString& text2) {
    velkoran::skin::MessageDialog dialog(title, text, text2, parent);
    dialog.setObjectName(QStringLiteral("FrmErrorMessage"));
    dialog.setIcon(velkoran::skin::MessageDialog::Icon::Error);
    dialog.addButton(QCoreApplication::translate("velkoran::macro_ui", "OK"), 1,
                     QStringLiteral("BtnOK"));
    dialog.centreOn(parent);
    dialog.exec();
}

// A null box is ignored.
void clickIntoTextBox(QLineEdit* box) {
    if (!box)
        return;
    const QPoint local(0, 0);
    const QPoint global = box->mapToGlobal(local);
    QCursor::setPos(global);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    // The guard, together with the box as the timer's context, keeps the delayed release from
    // reaching a box deleted within those 50 ms.
    QPointer<QLineEdit> guard(box);
    QTimer::singleShot(50, box, [guard, local, global] {
        if (!guard)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(guard, &release);
    });
    box->setFocus(Qt::MouseFocusReason);
}

bool ForceForegroundWindow(QWidget* window) {
    if (!window)
        return false;
    if (window->isMinimized())
        window->showNormal();
    // A window that is already active returns true without being raised.
    if (window->isActiveWindow())
        return true;
    window->raise();
    window->activateWindow();
    return window->isActiveWindow();
}

// Example with the default height 213: OK sits at x 216 and CANCEL at x 328, both at y 165, and
// close sits at x 416, all within the 452 width. The close button is always connected to done(2),
// even when connectButtons is false.
DialogFrame buildDialogFrame(velkoran::skin::SkinDialog* dialog, const QString& title,
                             bool connectButtons, int height) {
    using namespace velkoran::skin;
    DialogFrame frame;
    dialog->setClientSize(QSize(452, height));
    dialog->setWindowTitle(title);
    frame.title = new Label(title, Label::Kind::Title, dialog);
    frame.title->setObjectName(QStringLiteral("LabelTitle"));
    frame.title->setGeometry(20, 8, 360, 28);
    frame.close = createCloseButton(dialog);
    frame.close->setObjectName(QStringLiteral("BtnClose"));
    frame.close->setGeometry(452 - 36, 8, 26, 26);
    frame.ok = new Button(QCoreApplication::translate("velkoran::macro_ui", "OK"), dialog);
    frame.ok->setObjectName(QStringLiteral("BtnOK"));
    frame.ok->setGeometry(452 - 236, height - 48, 100, 32);
    frame.ok->setAutoDefault(false);
    frame.cancel = new Button(QCoreApplication::translate("velkoran::macro_ui", "CANCEL"), dialog);
    frame.cancel->setObjectName(QStringLiteral("BtnCANCEL"));
    frame.cancel->setGeometry(452 - 124, height - 48, 100, 32);
    frame.cancel->setAutoDefault(false);
    QObject::connect(frame.close, &QAbstractButton::clicked, dialog, [dialog] { dialog->done(2); });
    if (connectButtons) {
        QObject::connect(frame.ok, &QAbstractButton::clicked, dialog,
                         [dialog] { dialog->done(1); });
        QObject::connect(frame.cancel, &QAbstractButton::clicked, dialog,
                         [dialog] { dialog->done(2); });
    }
    return frame;
}

// Example: with units 3 and the text "ab" followed by one surrogate pair (4 units), resize leaves
// "ab" plus the high surrogate. That surrogate is dropped, giving "ab" with 2 units. Units 0 gives
// an empty string.
std::u16string cutToUnits(const QString& text, int units) {
    std::u16string s = text.toStdU16String();
    if (static_cast<int>(s.size()) > units) {
        s.resize(static_cast<std::size_t>(units));
        if (!s.empty() && QChar::isHighSurrogate(s.back()))
            s.pop_back();
    }
    return s;
}

} // namespace velkoran::macro_ui
