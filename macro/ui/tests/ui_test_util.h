// Helpers of the macro window tests: keys as the window system delivers
// them (so that the hook library stand-in sees them), and answers to the
// modal dialogs a step opens.
#pragma once

#include "macro/hook_library.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace macro_ui_test {

struct Key {
    int qtKey;
    quint32 keycode; // X11 key code
    quint32 keysym;
};
inline const Key kA{Qt::Key_A, 38, 0x61};
inline const Key kB{Qt::Key_B, 56, 0x62};
inline const Key kC{Qt::Key_C, 54, 0x63};
inline const Key kLeftShift{Qt::Key_Shift, 50, 0xffe1};
inline const Key kLeftCtrl{Qt::Key_Control, 37, 0xffe3};
inline const Key kLeftAlt{Qt::Key_Alt, 64, 0xffe9};
inline const Key kF5{Qt::Key_F5, 71, 0xffc2};

// One key event at the window with the time stamp `time` (ms): the hook
// library takes the event's time as the time of the key.
inline void sendKey(QWidget* window, const Key& key, bool down, quint64 time,
                    bool autoRepeat = false, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, modifiers, key.keycode,
                    key.keysym, 0, QString(), autoRepeat);
    event.setTimestamp(time);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QCoreApplication::sendEvent(target, &event);
}

// Runs `act` on the first modal widget for which `match` holds, once it is
// shown (checked on a short timer while the event loop of exec() runs).
inline void whenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && match(w)) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

inline std::function<bool(QWidget*)> named(const QString& objectName) {
    return [objectName](QWidget* w) { return w->objectName() == objectName; };
}

// A loader that finds no library at all.
class MissingLoader : public velkoran::macro::HookLibraryLoader {
public:
    void* load(const std::string&) override { return nullptr; }
    void* resolve(void*, const char*) override { return nullptr; }
    void release(void*) override {}
};

} // namespace macro_ui_test
