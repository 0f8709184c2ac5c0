// The hook library stand-in, loaded as the programs load it and driven by
// real Qt input events in an offscreen application.
#include "macro/hook.h"
#include "macro/hook_library.h"
#include "standins/quenlib/quenlib.h"
#include "testing/qt/qt_test_support.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

const auto* const qtEnvironment = velkoran::testing::addQtEnvironment<QApplication>();

// A widget that takes no keys, so every key travels on to its parents.
class Sink : public QWidget {
public:
    std::vector<std::pair<QEvent::Type, int>> keys;
    std::vector<QEvent::Type> mouse;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        keys.emplace_back(e->type(), e->key());
        e->ignore();
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        keys.emplace_back(e->type(), e->key());
        e->ignore();
    }
    void mousePressEvent(QMouseEvent* e) override {
        mouse.push_back(e->type());
        e->ignore();
    }
};

struct Delivered {
    uint32_t message;
    TKBDLLHOOKSTRUCT event;
};

struct Recorder {
    std::vector<Delivered> events;
    std::vector<uint32_t> blockKeys; // virtual keys to swallow
};

void RecordingProc(void* context, int32_t code, uint32_t message, TKBDLLHOOKSTRUCT* event,
                   uint8_t* blocked) {
    auto* recorder = static_cast<Recorder*>(context);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(*blocked, 0);
    recorder->events.push_back({message, *event});
    for (uint32_t vk : recorder->blockKeys)
        if (vk == event->vkCode)
            *blocked = 1;
}

class Quenlib : public ::testing::Test {
protected:
    void SetUp() override {
        library = velkoran::macro::loadHookLibrary(loader);
        ASSERT_NE(library.handle, nullptr) << loader.lastError();
        auto* layout = new QVBoxLayout(&window);
        sink = new Sink;
        auto* inner = new Sink;
        layout->addWidget(sink);
        sink->setLayout(new QVBoxLayout);
        sink->layout()->addWidget(inner);
        inner->setFocusPolicy(Qt::StrongFocus);
        window.resize(200, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        inner->setFocus();
        focus = inner;
    }
    void TearDown() override {
        library.disableKeyboardHook();
        library.disableMouseHook();
        velkoran::macro::releaseHookLibrary(loader, library);
    }

    // A key event as the X11 platform reports it: key code and keysym.
    void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 keycode,
                 quint32 keysym, quint64 time, bool autoRepeat = false) {
        QKeyEvent event(type, key, modifiers, keycode, keysym, 0, QString(), autoRepeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }

    velkoran::macro::DynamicLibraryLoader loader{QUENLIB_DIR};
    velkoran::macro::HookLibrary library;
    QWidget window;
    Sink* sink = nullptr;
    Sink* focus = nullptr;
    Recorder recorder;
};

struct KeyCase {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    quint32 keycode; // X11 key code (evdev + 8); 0 when the platform gives none
    quint32 keysym;
    uint32_t vk;
    bool extended;
    uint32_t scan;
};

} // namespace

TEST_F(Quenlib, ConvertsKeysToWindowsVirtualKeys) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    const std::vector<KeyCase> cases = {
        {"letter", Qt::Key_A, none, 38, 0x61, 'A', false, 0x1E},
        {"letter, no native data", Qt::Key_Q, none, 0, 0, 'Q', false, 0x10},
        {"letter follows the layout", Qt::Key_A, none, 24, 0x61, 'A', false, 0x10},
        {"digit", Qt::Key_1, none, 10, 0x31, '1', false, 0x02},
        {"shifted digit", Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x21, '1', false, 0x02},
        {"shifted digit, no native data", Qt::Key_ParenRight, none, 0, 0, '0', false, 0x0B},
        {"F1", Qt::Key_F1, none, 67, 0xffbe, 112, false, 0x3B},
        {"F12", Qt::Key_F12, none, 96, 0xffc9, 123, false, 0x58},
        {"F5, no native data", Qt::Key_F5, none, 0, 0, 116, false, 0x3F},
        {"left arrow", Qt::Key_Left, none, 113, 0xff51, 37, true, 0x4B},
        {"up arrow, no native data", Qt::Key_Up, none, 0, 0, 38, true, 0x48},
        {"home", Qt::Key_Home, none, 110, 0xff50, 36, true, 0x47},
        {"page down", Qt::Key_PageDown, none, 117, 0xff56, 34, true, 0x51},
        {"insert", Qt::Key_Insert, none, 118, 0xff63, 45, true, 0x52},
        {"delete", Qt::Key_Delete, none, 119, 0xffff, 46, true, 0x53},
        {"enter", Qt::Key_Return, none, 36, 0xff0d, 13, false, 0x1C},
        {"keypad 7", Qt::Key_7, pad, 79, 0xffb7, 103, false, 0x47},
        {"keypad 7 without Num Lock", Qt::Key_Home, pad, 79, 0xff95, 36, false, 0x47},
        {"keypad delete without Num Lock", Qt::Key_Delete, pad, 91, 0xff9f, 46, false, 0x53},
        {"keypad 0, no native data", Qt::Key_0, pad, 0, 0, 96, false, 0x52},
        {"keypad enter", Qt::Key_Enter, pad, 104, 0xff8d, 13, true, 0x1C},
        {"keypad divide", Qt::Key_Slash, pad, 106, 0xffaf, 111, true, 0x35},
        {"keypad multiply", Qt::Key_Asterisk, pad, 63, 0xffaa, 106, false, 0x37},
        {"keypad add", Qt::Key_Plus, pad, 86, 0xffab, 107, false, 0x4E},
        {"keypad subtract", Qt::Key_Minus, pad, 82, 0xffad, 109, false, 0x4A},
        {"keypad decimal", Qt::Key_Period, pad, 91, 0xffae, 110, false, 0x53},
        {"num lock", Qt::Key_NumLock, none, 77, 0xff7f, 144, true, 0x45},
        {"left shift", Qt::Key_Shift, none, 50, 0xffe1, 160, false, 0x2A},
        {"right shift", Qt::Key_Shift, none, 62, 0xffe2, 161, false, 0x36},
        {"right shift by keysym", Qt::Key_Shift, none, 0, 0xffe2, 161, false, 0x36},
        {"left control", Qt::Key_Control, none, 37, 0xffe3, 162, false, 0x1D},
        {"right control", Qt::Key_Control, none, 105, 0xffe4, 163, true, 0x1D},
        {"right control by keysym", Qt::Key_Control, none, 0, 0xffe4, 163, true, 0x1D},
        {"left alt", Qt::Key_Alt, none, 64, 0xffe9, 164, false, 0x38},
        {"right alt (AltGr)", Qt::Key_AltGr, none, 108, 0xfe03, 165, true, 0x38},
        {"left Windows key", Qt::Key_Super_L, none, 133, 0xffeb, 91, true, 0x5B},
        {"right Windows key", Qt::Key_Super_R, none, 134, 0xffec, 92, true, 0x5C},
        {"application key", Qt::Key_Menu, none, 135, 0xff67, 93, true, 0x5D},
        {"escape", Qt::Key_Escape, none, 9, 0xff1b, 27, false, 0x01},
        {"space", Qt::Key_Space, none, 65, 0x20, 32, false, 0x39},
        {"semicolon", Qt::Key_Semicolon, none, 47, 0x3b, 186, false, 0x27},
        {"opening bracket", Qt::Key_BracketLeft, none, 34, 0x5b, 219, false, 0x1A},
        {"print screen", Qt::Key_Print, none, 107, 0xff61, 44, true, 0x37},
        {"pause", Qt::Key_Pause, none, 127, 0xff13, 19, false, 0x45},
        {"volume up", Qt::Key_VolumeUp, none, 123, 0x1008ff13, 175, true, 0x30},
    };
    ASSERT_EQ(library.enableKeyboardHook(&RecordingProc, &recorder, 0), 1);
    for (const KeyCase& c : cases) {
        recorder.events.clear();
        sendKey(QEvent::KeyPress, c.qtKey, c.modifiers, c.keycode, c.keysym, 5000);
        sendKey(QEvent::KeyRelease, c.qtKey, c.modifiers, c.keycode, c.keysym, 5100);
        // Once each, though the event travelled through the window, the focus
        // widget and its parent.
        ASSERT_EQ(recorder.events.size(), 2u) << c.what;
        const TKBDLLHOOKSTRUCT& down = recorder.events[0].event;
        const TKBDLLHOOKSTRUCT& up = recorder.events[1].event;
        EXPECT_EQ(down.vkCode, c.vk) << c.what;
        EXPECT_EQ(down.flags, c.extended ? 0x01u : 0u) << c.what;
        EXPECT_EQ(down.scanCode, c.scan) << c.what;
        EXPECT_EQ(down.time, 5000u) << c.what;
        EXPECT_EQ(up.vkCode, c.vk) << c.what;
        EXPECT_EQ(up.flags, (c.extended ? 0x01u : 0u) | 0x80u) << c.what;
        EXPECT_EQ(up.time, 5100u) << c.what;
    }
}

// One key of a keyboard layout as the X11 platform reports it: its key code
// and, for its first three levels (none, Shift, AltGr), the keysym; Qt gives
// the upper-case character as the key and the character as the text.
struct LayoutKey {
    quint32 evdev;
    quint32 keysyms[3];
    uint32_t vk; // what Windows delivers for the key on that layout
};

constexpr quint32 kDeadGrave = 0xfe50, kDeadAcute = 0xfe51, kDeadCircumflex = 0xfe52,
                  kDeadDiaeresis = 0xfe57, kNone = 0;
constexpr uint32_t OEM_1 = 0xBA, OEM_PLUS = 0xBB, OEM_COMMA = 0xBC, OEM_MINUS = 0xBD,
                   OEM_PERIOD = 0xBE, OEM_2 = 0xBF, OEM_3 = 0xC0, OEM_4 = 0xDB, OEM_5 = 0xDC,
                   OEM_6 = 0xDD, OEM_7 = 0xDE, OEM_8 = 0xDF, OEM_102 = 0xE2;

// The letter keys of a layout from a row of letters starting at evdev code
// `first`, each with a third level that is no letter.
void AddLetters(std::vector<LayoutKey>& keys, quint32 first, const char* letters) {
    for (quint32 i = 0; letters[i]; ++i) {
        const auto c = static_cast<quint32>(letters[i]);
        keys.push_back({first + i, {c, c - 0x20, 0xe6 /* ae */}, c - 0x20});
    }
}

std::vector<LayoutKey> FrenchAzerty() {
    std::vector<LayoutKey> keys = {
        {2, {'&', '1', kNone}, '1'},
        {3, {0xe9, '2', '~'}, '2'},
        {4, {'"', '3', '#'}, '3'},
        {5, {'\'', '4', '{'}, '4'},
        {6, {'(', '5', '['}, '5'},
        {7, {'-', '6', '|'}, '6'},
        {8, {0xe8, '7', '`'}, '7'},
        {9, {'_', '8', '\\'}, '8'},
        {10, {0xe7, '9', '^'}, '9'},
        {11, {0xe0, '0', '@'}, '0'},
        {12, {')', 0xb0, ']'}, OEM_4},
        {13, {'=', '+', '}'}, OEM_PLUS},
        {26, {kDeadCircumflex, kDeadDiaeresis, kDeadDiaeresis}, OEM_6},
        {27, {'$', 0xa3, 0xa4}, OEM_1},
        {40, {0xf9, '%', kDeadCircumflex}, OEM_3},
        {41, {0xb2, '~', 0xac}, OEM_7},
        {43, {'*', 0xb5, kDeadGrave}, OEM_5},
        {50, {',', '?', kDeadAcute}, OEM_COMMA},
        {51, {';', '.', 0x1002022}, OEM_PERIOD},
        {52, {':', '/', 0xb7}, OEM_2},
        {53, {'!', 0xa7, kNone}, OEM_8},
        {86, {'<', '>', kNone}, OEM_102},
    };
    AddLetters(keys, 16, "azertyuiop");
    AddLetters(keys, 30, "qsdfghjklm");
    AddLetters(keys, 44, "wxcvbn");
    return keys;
}

std::vector<LayoutKey> GermanQwertz() {
    std::vector<LayoutKey> keys = {
        {2, {'1', '!', 0xb9}, '1'},
        {3, {'2', '"', 0xb2}, '2'},
        {4, {'3', 0xa7, 0xb3}, '3'},
        {5, {'4', '$', 0xbc}, '4'},
        {6, {'5', '%', 0xbd}, '5'},
        {7, {'6', '&', 0xac}, '6'},
        {8, {'7', '/', '{'}, '7'},
        {9, {'8', '(', '['}, '8'},
        {10, {'9', ')', ']'}, '9'},
        {11, {'0', '=', '}'}, '0'},
        {12, {0xdf, '?', '\\'}, OEM_4},
        {13, {kDeadAcute, kDeadGrave, 0xfe5b}, OEM_6},
        {26, {0xfc, 0xdc, kDeadDiaeresis}, OEM_1},
        {27, {'+', '*', '~'}, OEM_PLUS},
        {39, {0xf6, 0xd6, kNone}, OEM_3},
        {40, {0xe4, 0xc4, kDeadCircumflex}, OEM_7},
        {41, {kDeadCircumflex, 0xb0, kNone}, OEM_5},
        {43, {'#', '\'', kNone}, OEM_2},
        {51, {',', ';', 0xb7}, OEM_COMMA},
        {52, {'.', ':', kNone}, OEM_PERIOD},
        {53, {'-', '_', kNone}, OEM_MINUS},
        {86, {'<', '>', '|'}, OEM_102},
    };
    AddLetters(keys, 16, "qwertzuiop");
    AddLetters(keys, 30, "asdfghjkl");
    AddLetters(keys, 44, "yxcvbnm");
    return keys;
}

// The Qt key X11 gives for a keysym: the upper-case character for Latin-1,
// the dead keys by name.
int QtKeyOf(quint32 keysym) {
    if (keysym >= 'a' && keysym <= 'z')
        return static_cast<int>(keysym - 0x20);
    if (keysym >= 0xe0 && keysym <= 0xfe && keysym != 0xf7)
        return static_cast<int>(keysym - 0x20);
    if (keysym >= kDeadGrave && keysym <= kDeadDiaeresis)
        return Qt::Key_Dead_Grave + static_cast<int>(keysym - kDeadGrave);
    if (keysym < 0x100)
        return static_cast<int>(keysym);
    return Qt::Key_unknown;
}

QString TextOf(quint32 keysym) {
    if (keysym >= 0x20 && keysym < 0x100)
        return QString(QChar(static_cast<char16_t>(keysym)));
    if (keysym >= 0x1000100 && keysym < 0x1010000)
        return QString(QChar(static_cast<char16_t>(keysym - 0x1000000)));
    return QString();
}

TEST_F(Quenlib, KeysFollowTheKeyboardLayoutAsWindowsCodesThem) {
    ASSERT_EQ(library.enableKeyboardHook(&RecordingProc, &recorder, 0), 1);
    const Qt::KeyboardModifiers levels[3] = {Qt::NoModifier, Qt::ShiftModifier, Qt::NoModifier};
    for (const auto& [name, keys] :
         {std::pair{"AZERTY", FrenchAzerty()}, std::pair{"QWERTZ", GermanQwertz()}}) {
        // Typed as a user of the layout types: first the keys as they are,
        // then with Shift, then their third level (AltGr).
        std::set<uint32_t> codes;
        for (int level = 0; level < 3; ++level) {
            for (const LayoutKey& k : keys) {
                const quint32 keysym = k.keysyms[level];
                if (keysym == kNone)
                    continue;
                recorder.events.clear();
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent event(type, QtKeyOf(keysym), levels[level], k.evdev + 8, keysym, 0,
                                    TextOf(keysym));
                    QCoreApplication::sendEvent(window.windowHandle(), &event);
                }
                ASSERT_EQ(recorder.events.size(), 2u) << name << " key " << k.evdev;
                for (const Delivered& d : recorder.events) {
                    EXPECT_EQ(d.event.vkCode, k.vk)
                        << name << " key " << k.evdev << " level " << level;
                    EXPECT_EQ(d.event.scanCode, k.evdev) << name << " key " << k.evdev;
                    EXPECT_EQ(d.event.flags & 0x01u, 0u) << name << " key " << k.evdev;
                }
                if (level == 0)
                    codes.insert(recorder.events[0].event.vkCode);
            }
        }
        // No two keys share a code.
        EXPECT_EQ(codes.size(), keys.size()) << name;
    }
}

TEST_F(Quenlib, BreakAndKeysOutsideTheTableKeepTheirOwnScanCodes) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier,
                                pad = Qt::KeypadModifier;
    const std::vector<KeyCase> cases = {
        {"Ctrl+Pause (Break)", Qt::Key_Pause, ctrl, 127, 0xff6b, 3, true, 0x46},
        {"Ctrl+Pause, no native data", Qt::Key_Pause, ctrl, 0, 0, 3, true, 0x46},
        {"Pause alone", Qt::Key_Pause, none, 127, 0xff13, 19, false, 0x45},
        {"keypad equals", Qt::Key_Equal, pad, 125, 0xffbd, 0x92, false, 0x59},
        // The key beside the right Shift of Japanese keyboards types a
        // backslash, as the US key beside Enter does; its scan code is its own.
        {"Japanese backslash", Qt::Key_Backslash, none, 97, 0x5c, OEM_5, false, 0x73},
        {"a key Windows has no scan code for", Qt::Key_F13, none, 255, 0xffca, 124, false, 0},
    };
    ASSERT_EQ(library.enableKeyboardHook(&RecordingProc, &recorder, 0), 1);
    for (const KeyCase& c : cases) {
        recorder.events.clear();
        sendKey(QEvent::KeyPress, c.qtKey, c.modifiers, c.keycode, c.keysym, 5000);
        ASSERT_EQ(recorder.events.size(), 1u) << c.what;
        EXPECT_EQ(recorder.events[0].event.vkCode, c.vk) << c.what;
        EXPECT_EQ(recorder.events[0].event.flags, c.extended ? 0x01u : 0u) << c.what;
        EXPECT_EQ(recorder.events[0].event.scanCode, c.scan) << c.what;
    }
}

TEST_F(Quenlib, SwallowsExactlyTheBlockedEvents) {
    recorder.blockKeys = {'B'};
    ASSERT_EQ(library.enableKeyboardHook(&RecordingProc, &recorder, 0), 1);
    sendKey(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 10);
    sendKey(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 56, 0x62, 20);
    sendKey(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, 56, 0x62, 30);
    sendKey(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 40);
    EXPECT_EQ(recorder.events.size(), 4u);
    // The unblocked keys reached the focus widget and, ignored there, its parent.
    const std::vector<std::pair<QEvent::Type, int>> expected = {{QEvent::KeyPress, Qt::Key_A},
                                                                {QEvent::KeyRelease, Qt::Key_A}};
    EXPECT_EQ(focus->keys, expected);
    EXPECT_EQ(sink->keys, expected);

    // Without the hook nothing is delivered and nothing swallowed.
    library.disableKeyboardHook();
    library.disableKeyboardHook(); // harmless twice
    sendKey(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 56, 0x62, 50);
    EXPECT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(focus->keys.back(), (std::pair<QEvent::Type, int>{QEvent::KeyPress, Qt::Key_B}));
}

TEST_F(Quenlib, SwallowedKeysTriggerNoShortcut) {
    int triggered = 0;
    auto* save = new QAction(&window);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    window.addAction(save);
    QObject::connect(save, &QAction::triggered, [&] { ++triggered; });
    ASSERT_EQ(library.enableKeyboardHook(&RecordingProc, &recorder, 0), 1);

    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    auto downs = [&] {
        int n = 0;
        for (const Delivered& d : recorder.events)
            n += d.event.vkCode == 'S' && !(d.event.flags & 0x80);
        return n;
    };
    EXPECT_EQ(downs(), 1);

    auto keysSReached = [&] {
        return std::count_if(focus->keys.begin(), focus->keys.end(),
                             [](const auto& k) { return k.second == Qt::Key_S; });
    };
    const auto reachedBefore = keysSReached();
    recorder.blockKeys = {'S'};
    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(downs(), 2);
    EXPECT_EQ(keysSReached(), reachedBefore);
}

TEST_F(Quenlib, RecordsAMacroThroughTheHookComponent) {
    struct Host : velkoran::macro::HookHost {
        int messages = 0;
        void showErrorMessage(const std::u16string&, const std::u16string&) override { ++messages; }
        int16_t keyState(int) override { return 0; }
    } host;
    TuiHook hook(loader, host);
    ASSERT_TRUE(hook.DLLLoaded());
    std::vector<std::u16string> names;
    hook.OnRecordKeyboardMacroKeyEx = [&](int, int, int, int, double, uint32_t,
                                          const std::u16string& name, const std::u16string& state,
                                          const TMacroKeyList&) { names.push_back(name + state); };
    hook.RecordKeyboardMacroKeyEx();
    // Holding Right Ctrl: X11 repeats it as release-press pairs marked as
    // auto-repeat.
    sendKey(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 105, 0xffe4, 1000);
    sendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 1500, true);
    sendKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 1500, true);
    sendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 2000);
    sendKey(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, 113, 0xff51, 2300);
    hook.StopRecordKeyboardMacroKeyEx();
    sendKey(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 60, 0x7a, 2400);

    ASSERT_EQ(hook.MacroKeyList().size(), 5u);
    const TMACROKEYHOOK& first = hook.MacroKeyList()[0].FMacroKey;
    EXPECT_EQ(first.nKeyValue, 163);
    EXPECT_EQ(first.nKeyValueExtended, 1);
    EXPECT_EQ(hook.MacroKeyList()[1].FMacroKey.nKeyValue, 1000);
    EXPECT_EQ(hook.MacroKeyList()[3].FMacroKey.nKeyValue, 300);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"R CTRLDown", u"R CTRLUp", u"LEFT ARROWDown"}));
    // Recorded keys were swallowed; the key after stopping arrived.
    ASSERT_EQ(focus->keys.size(), 1u);
    EXPECT_EQ(focus->keys[0].second, Qt::Key_Z);
    EXPECT_EQ(host.messages, 0);
}

TEST_F(Quenlib, MouseHookReportsButtonsAndSwallowsWhenAsked) {
    struct MouseRecorder {
        std::vector<std::pair<uint32_t, TMSLLHOOKSTRUCT>> events;
        bool block = false;
    } mice;
    auto proc = [](void* context, int32_t, uint32_t message, TMSLLHOOKSTRUCT* event,
                   uint8_t* blocked) {
        auto* m = static_cast<MouseRecorder*>(context);
        m->events.emplace_back(message, *event);
        *blocked = m->block ? 1 : 0;
    };
    ASSERT_EQ(library.enableMouseHook(proc, &mice, 0), 1);
    const QPoint at = focus->rect().center();
    QTest::mousePress(focus, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(focus, Qt::LeftButton, Qt::NoModifier, at);
    mice.block = true;
    QTest::mousePress(focus, Qt::RightButton, Qt::NoModifier, at);
    library.disableMouseHook();

    std::vector<uint32_t> messages;
    for (const auto& [message, event] : mice.events)
        if (message != QUENLIB_WM_MOUSEMOVE)
            messages.push_back(message);
    EXPECT_EQ(messages, (std::vector<uint32_t>{QUENLIB_WM_LBUTTONDOWN, QUENLIB_WM_LBUTTONUP,
                                               QUENLIB_WM_RBUTTONDOWN}));
    const QPoint global = focus->mapToGlobal(at);
    EXPECT_EQ(mice.events.front().second.ptX, global.x());
    EXPECT_EQ(mice.events.front().second.ptY, global.y());
    EXPECT_EQ(focus->mouse, std::vector<QEvent::Type>{QEvent::MouseButtonPress});
}

TEST(QuenlibLoading, MissingLibraryIsReportedAndLeavesTheHookInert) {
    struct Host : velkoran::macro::HookHost {
        std::vector<std::u16string> messages;
        void showErrorMessage(const std::u16string& text, const std::u16string& title) override {
            messages.push_back(text + u"|" + title);
        }
        int16_t keyState(int) override { return 0; }
    } host;
    velkoran::macro::DynamicLibraryLoader nowhere("/nonexistent-program-folder");
    TuiHook hook(nowhere, host);
    EXPECT_FALSE(hook.DLLLoaded());
    EXPECT_EQ(host.messages, std::vector<std::u16string>{u"Quenlib.dll can not be found!|Error"});
    EXPECT_FALSE(nowhere.lastError().empty());
}
