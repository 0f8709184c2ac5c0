// The hook library over the Qt event system: an application-wide event
// filter of the application that loaded the library turns its key and mouse
// events into low-level hook records.
#include "standins/quenlib/quenlib.h"

#include "standins/quenlib/key_map.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using velkoran::standins::quenlib::windowsKeyOf;

constexpr uint32_t kExtendedFlag = 0x01;
constexpr uint32_t kReleasedFlag = 0x80;
constexpr uint32_t VK_F10 = 0x79, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Millisecond time of an event: the window system's time stamp, or the
// monotonic clock for events made without one.
uint32_t eventTime(const QInputEvent& event) {
    if (event.timestamp() != 0)
        return static_cast<uint32_t>(event.timestamp());
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// What tells one input event from the next. Qt offers an event first to its
// window, then to the focus widget (or the widget under the mouse) and, while
// nobody accepts it, to that widget's parents, each time through the
// application's filters; the hook must see it once.
struct Signature {
    int type = 0;
    int key = 0; // key, or mouse button
    int buttons = 0;
    int modifiers = 0;
    quint32 scanCode = 0;
    quint32 virtualKey = 0;
    QString text;
    bool autoRepeat = false;
    QPointF globalPosition;
    QPoint angleDelta;
    quint64 timestamp = 0;
    bool operator==(const Signature&) const = default;
};

// A shortcut override may be made for a key press without its time stamp
// or native codes, and with the modifier of a modifier key itself flipped
// (QKeyEvent reports it flipped); it matches the press on what remains.
Signature loose(Signature signature) {
    signature.timestamp = 0;
    signature.scanCode = 0;
    signature.virtualKey = 0;
    switch (signature.key) {
    case Qt::Key_Shift:
        signature.modifiers &= ~Qt::ShiftModifier;
        break;
    case Qt::Key_Control:
        signature.modifiers &= ~Qt::ControlModifier;
        break;
    case Qt::Key_Alt:
        signature.modifiers &= ~Qt::AltModifier;
        break;
    case Qt::Key_Meta:
        signature.modifiers &= ~Qt::MetaModifier;
        break;
    case Qt::Key_AltGr:
        signature.modifiers &= ~Qt::GroupSwitchModifier;
        break;
    default:
        break;
    }
    return signature;
}

class Deliveries {
public:
    // True when the event was already offered to an earlier receiver: the
    // window it came through, or a child of this widget.
    bool isRepeat(QObject* receiver, const Signature& signature, bool looseMatch = false) const {
        if (!last_.receiver)
            return false;
        if (looseMatch ? !(loose(last_.signature) == loose(signature))
                       : !(last_.signature == signature))
            return false;
        const auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget)
            return false;
        if (last_.receiver->isWindowType())
            return widget->window()->windowHandle() == last_.receiver;
        const auto* previous = qobject_cast<QWidget*>(last_.receiver.data());
        for (const QWidget* p = previous ? previous->parentWidget() : nullptr; p;
             p = p->parentWidget())
            if (p == widget)
                return true;
        return false;
    }
    bool lastBlocked() const { return last_.blocked; }
    void remember(QObject* receiver, const Signature& signature, bool blocked) {
        last_ = Seen{receiver, signature, blocked};
    }
    void forget() { last_ = Seen{}; }

private:
    struct Seen {
        QPointer<QObject> receiver;
        Signature signature;
        bool blocked = false;
    };
    Seen last_;
};

Signature signatureOf(const QKeyEvent& event) {
    Signature s;
    s.type = event.type() == QEvent::KeyRelease ? 1 : 0; // a press and its override match
    s.key = event.key();
    s.modifiers = static_cast<int>(event.modifiers());
    s.scanCode = event.nativeScanCode();
    s.virtualKey = event.nativeVirtualKey();
    s.text = event.text();
    s.autoRepeat = event.isAutoRepeat();
    s.timestamp = event.timestamp();
    return s;
}

// An event filter over the whole application that hands events to one
// callback; installed while a callback is set.
template <typename Proc> class ApplicationHook : public QObject {
public:
    ~ApplicationHook() override { disable(); }

    void enable(Proc proc, void* context) {
        proc_ = proc;
        context_ = context;
        deliveries_.forget();
        if (!installed_) {
            QCoreApplication::instance()->installEventFilter(this);
            installed_ = true;
        }
    }

    void disable() {
        proc_ = nullptr;
        context_ = nullptr;
        if (installed_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        installed_ = false;
    }

protected:
    Proc proc_ = nullptr;
    void* context_ = nullptr;
    Deliveries deliveries_;

private:
    bool installed_ = false;
};

class KeyboardHook final : public ApplicationHook<QuenlibKeyboardProc> {
public:
    void enable(QuenlibKeyboardProc proc, void* context) {
        pendingOverride_.reset();
        ApplicationHook::enable(proc, context);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        if (!proc_)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Signature signature = signatureOf(*key);
        // Widgets send an override of their own ahead of a key press that was
        // not made by the window system.
        if (!watched->isWindowType() &&
            deliveries_.isRepeat(watched, signature, type == QEvent::ShortcutOverride))
            return swallow(event, deliveries_.lastBlocked());

        bool blocked;
        if (type == QEvent::ShortcutOverride) {
            // Shortcuts are tried before the key press arrives: decide on the
            // press now, so that a swallowed key triggers no shortcut either.
            blocked = deliver(*key);
            pendingOverride_ = PendingOverride{loose(signature), blocked};
        } else if (type == QEvent::KeyPress && pendingOverride_ &&
                   pendingOverride_->signature == loose(signature)) {
            blocked = pendingOverride_->blocked;
            pendingOverride_.reset();
        } else {
            pendingOverride_.reset();
            blocked = deliver(*key);
        }
        deliveries_.remember(watched, signature, blocked);
        return swallow(event, blocked);
    }

private:
    static bool swallow(QEvent* event, bool blocked) {
        if (blocked)
            event->accept();
        return blocked;
    }

    bool deliver(const QKeyEvent& event) {
        const auto key = windowsKeyOf(event);
        if (!key || key->virtualKey > 255)
            return false; // no Windows key: passes untouched
        const bool released = event.type() == QEvent::KeyRelease;
        // Windows repeats the key-down while a key is held and sends one
        // key-up; the releases that some window systems put between the
        // repeats go with the decision on their press.
        if (released && event.isAutoRepeat())
            return pressBlocked_[key->virtualKey];

        QuenlibKeyboardEvent record{};
        record.vkCode = key->virtualKey;
        record.scanCode = key->scanCode;
        record.flags = (key->extended ? kExtendedFlag : 0) | (released ? kReleasedFlag : 0);
        record.time = eventTime(event);
        const bool alt = event.modifiers().testFlag(Qt::AltModifier) &&
                         !event.modifiers().testFlag(Qt::ControlModifier);
        const bool system = alt || key->virtualKey == VK_F10 || key->virtualKey == VK_LMENU ||
                            key->virtualKey == VK_RMENU;
        const uint32_t message = released ? (system ? QUENLIB_WM_SYSKEYUP : QUENLIB_WM_KEYUP)
                                          : (system ? QUENLIB_WM_SYSKEYDOWN : QUENLIB_WM_KEYDOWN);
        uint8_t blocked = 0;
        // The callback may disable or replace the hook; the event in hand is
        // still decided by this call.
        proc_(context_, QUENLIB_HC_ACTION, message, &record, &blocked);
        if (!released)
            pressBlocked_[key->virtualKey] = blocked != 0;
        return blocked != 0;
    }

    struct PendingOverride {
        Signature signature;
        bool blocked;
    };

    std::optional<PendingOverride> pendingOverride_;
    bool pressBlocked_[256] = {};
};

class MouseHook final : public ApplicationHook<QuenlibMouseProc> {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // A double click arrives as a second press, as in the low-level hook.
        if (!proc_ || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
                       type != QEvent::MouseMove && type != QEvent::Wheel))
            return false;
        auto* pointer = static_cast<QSinglePointEvent*>(event);
        Signature signature;
        signature.type = static_cast<int>(type);
        signature.key = static_cast<int>(pointer->button());
        signature.buttons = static_cast<int>(pointer->buttons());
        signature.modifiers = static_cast<int>(pointer->modifiers());
        signature.globalPosition = pointer->globalPosition();
        signature.timestamp = pointer->timestamp();
        if (type == QEvent::Wheel)
            signature.angleDelta = static_cast<QWheelEvent*>(event)->angleDelta();
        if (!watched->isWindowType() && deliveries_.isRepeat(watched, signature))
            return swallow(event, deliveries_.lastBlocked());
        const bool blocked = deliver(*pointer);
        deliveries_.remember(watched, signature, blocked);
        return swallow(event, blocked);
    }

private:
    static bool swallow(QEvent* event, bool blocked) {
        if (blocked)
            event->accept();
        return blocked;
    }

    bool deliver(const QSinglePointEvent& event) {
        QuenlibMouseEvent record{};
        const QPoint global = event.globalPosition().toPoint();
        record.x = global.x();
        record.y = global.y();
        record.time = eventTime(event);
        uint32_t message = 0;
        const bool press = event.type() == QEvent::MouseButtonPress;
        switch (event.type()) {
        case QEvent::MouseMove:
            message = QUENLIB_WM_MOUSEMOVE;
            break;
        case QEvent::Wheel: {
            const QPoint delta = static_cast<const QWheelEvent&>(event).angleDelta();
            const bool horizontal = delta.y() == 0 && delta.x() != 0;
            message = horizontal ? QUENLIB_WM_MOUSEHWHEEL : QUENLIB_WM_MOUSEWHEEL;
            const auto value = static_cast<int16_t>(horizontal ? delta.x() : delta.y());
            record.mouseData = static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
            break;
        }
        default:
            switch (event.button()) {
            case Qt::LeftButton:
                message = press ? QUENLIB_WM_LBUTTONDOWN : QUENLIB_WM_LBUTTONUP;
                break;
            case Qt::RightButton:
                message = press ? QUENLIB_WM_RBUTTONDOWN : QUENLIB_WM_RBUTTONUP;
                break;
            case Qt::MiddleButton:
                message = press ? QUENLIB_WM_MBUTTONDOWN : QUENLIB_WM_MBUTTONUP;
                break;
            case Qt::BackButton:
            case Qt::ForwardButton:
                message = press ? QUENLIB_WM_XBUTTONDOWN : QUENLIB_WM_XBUTTONUP;
                record.mouseData = (event.button() == Qt::BackButton ? 1u : 2u) << 16;
                break;
            default:
                return false; // no Windows message for it: passes untouched
            }
        }
        uint8_t blocked = 0;
        proc_(context_, QUENLIB_HC_ACTION, message, &record, &blocked);
        return blocked != 0;
    }
};

// The hooks live as long as the library; unloading it removes them.
std::unique_ptr<KeyboardHook> keyboardHook;
std::unique_ptr<MouseHook> mouseHook;

} // namespace

int32_t EnableKeyboardHook(QuenlibKeyboardProc proc, void* context, int32_t reserved) {
    if (!proc || reserved != 0 || !onApplicationThread())
        return 0;
    if (!keyboardHook)
        keyboardHook = std::make_unique<KeyboardHook>();
    keyboardHook->enable(proc, context);
    return 1;
}

int32_t DisableKeyboardHook(void) {
    if (keyboardHook)
        keyboardHook->disable();
    return 1;
}

int32_t EnableMouseHook(QuenlibMouseProc proc, void* context, int32_t reserved) {
    if (!proc || reserved != 0 || !onApplicationThread())
        return 0;
    if (!mouseHook)
        mouseHook = std::make_unique<MouseHook>();
    mouseHook->enable(proc, context);
    return 1;
}

int32_t DisableMouseHook(void) {
    if (mouseHook)
        mouseHook->disable();
    return 1;
}
