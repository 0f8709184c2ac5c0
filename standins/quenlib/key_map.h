// Qt key events as Windows keys: virtual-key code, extended flag and the
// scan code of the standard 101/102-key keyboard.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace velkoran::standins::quenlib {

struct WindowsKey {
    uint32_t virtualKey = 0;
    bool extended = false;
    uint32_t scanCode = 0;
    bool operator==(const WindowsKey&) const = default;
};

// The Windows key of a Qt key event, as Windows delivers it on the keyboard
// layout in use. Letters and punctuation keys follow the layout: a letter key
// gets the code of its letter, a punctuation key the code that its layout
// gives it (told by the keysym it types, or by the character or the Qt key
// when the platform gives no keysym), so no two keys share a code. The digit
// row and the other keys are told by their position when the platform
// reports it (an X11 or evdev key code), else by the Qt key. The keypad gives
// the number keys with Num Lock on and the navigation keys (without the
// extended flag) with Num Lock off; Ctrl+Pause gives Break. Keys without a
// Windows counterpart give nothing.
std::optional<WindowsKey> windowsKeyOf(int qtKey, Qt::KeyboardModifiers modifiers,
                                       uint32_t nativeScanCode, uint32_t nativeVirtualKey,
                                       uint32_t character = 0);
std::optional<WindowsKey> windowsKeyOf(const QKeyEvent& event);

// The scan code Windows reports for a virtual key and extended flag; 0 when
// the key has none.
uint32_t scanCodeOf(uint32_t virtualKey, bool extended);

} // namespace velkoran::standins::quenlib
