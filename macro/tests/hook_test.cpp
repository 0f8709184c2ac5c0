/*
 * Tests TuiHook against a scripted library loader and host, without a real keyboard hook.
 * FakeLoader resolves the four hook functions from a table and counts live handles. The keyboard
 * enable and disable functions store and clear the callback and context in the global `fake`. Send
 * pushes synthetic key events through that callback. The tests cover loading failures, library
 * lifetime across several hooks, single-key capture, two-key combination capture with its timing
 * window and modifiers, and macro recording with delays, auto-repeat and the entry limit.
 */
#include "macro/hook.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A stand-in for the hook library inside the test: the enabled callback is
// kept, and the test delivers events through it.
struct FakeLibraryState {
    // Set by the enable function and cleared by the disable function; Send reads both, so a null
    // proc means no capture is running.
    TKeyboardHookProc proc = nullptr;
    void* context = nullptr;
    // Records the order of enable and disable calls, so tests can check when the hook switches the
    // library on and off.
    std::vector<std::string> calls;
};
// A global, because the resolved hook functions are plain free functions with no state of their
// own; SetUp and each table-driven case reset it.
FakeLibraryState fake;

// Keeps the callback and context for Send and returns 1 on every call; the test fails if the
// reserved argument is not 0.
int32_t FakeEnableKeyboardHook(TKeyboardHookProc proc, void* context, int32_t reserved) {
    EXPECT_EQ(reserved, 0);
    fake.proc = proc;
    fake.context = context;
    fake.calls.push_back("enable");
    return 1;
}
int32_t FakeDisableKeyboardHook() {
    fake.proc = nullptr;
    fake.context = nullptr;
    fake.calls.push_back("disable");
    return 1;
}
// The mouse functions only need to resolve for the library to count as loaded; no test drives
// mouse events.
int32_t FakeEnableMouseHook(TMouseHookProc, void*, int32_t) {
    return 1;
}
int32_t FakeDisableMouseHook() {
    return 1;
}

class FakeLoader : public velkoran::macro::HookLibraryLoader {
public:
    bool present = true;
    // Export names that resolve should report as absent, so a test can remove one function at a
    // time.
    std::set<std::string> missingExports;
    int references = 0;
    int loads = 0;
    std::string lastFileName;

    // Counts every attempt and keeps the file name even when the library is absent, so a failed
    // load can still be checked.
    void* load(const std::string& fileName) override {
        lastFileName = fileName;
        ++loads;
        if (!present)
            return nullptr;
        ++references;
        // The handle is the address of the counter; resolve and release check that they get this
        // same pointer back.
        return &references;
    }
    void* resolve(void* handle, const char* name) override {
        EXPECT_EQ(handle, &references);
        if (missingExports.count(name))
            return nullptr;
        // Only these four names resolve, and each maps to the matching free function above.
        const std::map<std::string, void*> exports = {
            {"EnableKeyboardHook", reinterpret_cast<void*>(&FakeEnableKeyboardHook)},
            {"DisableKeyboardHook", reinterpret_cast<void*>(&FakeDisableKeyboardHook)},
            {"EnableMouseHook", reinterpret_cast<void*>(&FakeEnableMouseHook)},
            {"DisableMouseHook", reinterpret_cast<void*>(&FakeDisableMouseHook)},
        };
        auto it = exports.find(name);
        return it == exports.end() ? nullptr : it->second;
    }
    void release(void* handle) override {
        EXPECT_EQ(handle, &references);
        // Each release undoes one load, so references counts the handles still held; 0 means every
        // hook gave its handle back.
        --references;
    }
};

// Collects error dialogs instead of showing them. keyState returns -128, which sets the sign bit,
// for keys in `held`, and 1 otherwise; the combination tests use this to simulate held modifiers.
class FakeHost : public velkoran::macro::HookHost {
public:
    std::vector<std::pair<std::u16string, std::u16string>> messages;
    std::set<int> held;
    void showErrorMessage(const std::u16string& text, const std::u16string& title) override {
        messages.emplace_back(text, title);
    }
    int16_t keyState(int vk) override { return held.count(vk) ? int16_t(-128) : int16_t(1); }
};

// Delivers one event through the enabled callback; returns the block flag.
bool Send(uint32_t vk, bool down, uint32_t time, bool extended = false) {
    // Fails the test when no capture is enabled, and returns false instead of calling a null
    // callback.
    EXPECT_NE(fake.proc, nullptr);
    if (!fake.proc)
        return false;
    // Every event carries scan code 0x1E, which is why reports show scan 30. An up event sets
    // LLKHF_UP, and 0x100 or 0x101 is passed as the message for down or up.
    TKBDLLHOOKSTRUCT event{vk, 0x1E, (extended ? LLKHF_EXTENDED : 0u) | (down ? 0u : LLKHF_UP),
                           time, 0};
    uint8_t blocked = 0;
    fake.proc(fake.context, 0, down ? 0x100 : 0x101, &event, &blocked);
    return blocked != 0;
}

class Hook : public ::testing::Test {
protected:
    // Clears the callback and call log so that no test sees a hook left enabled by an earlier one.
    void SetUp() override { fake = FakeLibraryState{}; }
    FakeLoader loader;
    FakeHost host;
};

constexpr uint32_t VK_A = 'A', VK_B = 'B', VK_C = 'C', VK_D = 'D', VK_E = 'E', VK_F5 = 116,
                   VK_LCONTROL = 162, VK_RCONTROL = 163, VK_LMENU = 164, VK_RWIN = 92,
                   VK_LSHIFT = 160, VK_DELETE = 46;

} // namespace

TEST_F(Hook, MissingLibraryIsReportedOnEveryCreationAndLeavesTheHookInert) {
    // With no library, each TuiHook construction shows an error, so two hooks give two messages.
    // Recording then never reaches the library, but stopping still hands an empty list to the
    // handler once.
    loader.present = false;
    {
        TuiHook first(loader, host);
        TuiHook second(loader, host);
        EXPECT_FALSE(first.DLLLoaded());
        first.RecordKeyboardSingleKey();
        first.RecordKeyboardMacroKeyEx();
        int stops = 0;
        first.OnStopRecordKeyboardMacroKey = [&](const TMacroKeyList& list) {
            EXPECT_TRUE(list.empty());
            ++stops;
        };
        first.StopRecordKeyboardMacroKeyEx();
        EXPECT_EQ(stops, 1);
    }
    EXPECT_EQ(loader.lastFileName, velkoran::macro::kHookLibraryFileName);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].first, u"Quenlib.dll can not be found!");
    EXPECT_EQ(host.messages[0].second, u"Error");
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Hook, LibraryWithoutAllFourFunctionsIsReleasedSilently) {
    // Removing any one of the four exports makes the load fail. The handle is released again
    // (references back to 0), no message is shown, and starting a capture calls nothing.
    for (const char* name :
         {"EnableKeyboardHook", "DisableKeyboardHook", "EnableMouseHook", "DisableMouseHook"}) {
        loader.missingExports = {name};
        TuiHook hook(loader, host);
        EXPECT_FALSE(hook.DLLLoaded()) << name;
        EXPECT_EQ(loader.references, 0) << name;
        hook.RecordKeyboardComboKey();
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Hook, LibraryStaysWhileAnyHookLivesAndActiveHookIsDisabledOnDestruction) {
    auto first = std::make_unique<TuiHook>(loader, host);
    {
        // The second hook takes its own reference. Starting a capture first disables whatever
        // callback the library holds and then enables its own.
        TuiHook second(loader, host);
        EXPECT_EQ(loader.references, 2);
        second.RecordKeyboardSingleKey();
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"disable", "enable"}));
    }
    // Destroying a hook whose capture is still running disables the library callback.
    EXPECT_EQ(fake.calls.back(), "disable");
    EXPECT_EQ(loader.references, 1);
    first->RecordKeyboardMacroKeyEx();
    first->StopRecordKeyboardMacroKeyEx();
    const std::size_t calls = fake.calls.size();
    // After StopRecordKeyboardMacroKeyEx the hook is idle, so destroying it adds no disable call
    // but still releases the last reference.
    first.reset(); // not active any more: nothing to disable
    EXPECT_EQ(fake.calls.size(), calls);
    EXPECT_EQ(loader.references, 0);
}

TEST_F(Hook, DestroyingAnIdleHookLeavesAnotherHooksCaptureRunning) {
    auto editor = std::make_unique<TuiHook>(loader, host);
    TuiHook dialog(loader, host);
    editor->RecordKeyboardMacroKeyEx();
    // The library has a single callback, so the dialog's capture replaces the editor's. Destroying
    // the editor afterwards must not disable it; the context still points at the dialog.
    dialog.RecordKeyboardSingleKey(); // takes the library's one callback over
    editor.reset();
    EXPECT_EQ(fake.context, &dialog);
}

TEST_F(Hook, SingleKeyReportsEveryEventAndBlocksOnlyWhenAsked) {
    TuiHook hook(loader, host);
    ASSERT_TRUE(hook.DLLLoaded());
    std::vector<std::string> seen;
    bool block = false;
    // Each report is encoded as key/scan/state/extended/name, with state 1 for down and 0 for up.
    // The handler gets `blocked` as false and its value decides whether Send returns true.
    hook.OnRecordKeyboardSingleKey = [&](int key, uint32_t scan, int state, int extended,
                                         const std::u16string& name, bool& blocked) {
        EXPECT_FALSE(blocked);
        seen.push_back(std::to_string(key) + "/" + std::to_string(scan) + "/" +
                       std::to_string(state) + "/" + std::to_string(extended) + "/" +
                       std::string(name.begin(), name.end()));
        blocked = block;
    };
    hook.RecordKeyboardSingleKey();
    // Events pass until the handler sets block, and up events are reported too. DEL is sent with
    // the extended flag and is reported with extended 1.
    EXPECT_FALSE(Send(VK_LSHIFT, true, 10));
    EXPECT_FALSE(Send(VK_LSHIFT, false, 20));
    EXPECT_FALSE(Send(VK_DELETE, true, 30, true));
    block = true;
    EXPECT_TRUE(Send(VK_A, true, 40));
    EXPECT_EQ(seen, (std::vector<std::string>{"160/30/1/0/L SHIFT", "160/30/0/0/L SHIFT",
                                              "46/30/1/1/DEL", "65/30/1/0/A"}));
    hook.StopRecordKeyboardSingleKey();
    EXPECT_EQ(fake.proc, nullptr);
}

// ---------------------------------------------------------------------------
// Combination capture

struct ComboStep {
    // `held` is the set of keys that keyState reports as down while this event is delivered.
    uint32_t vk;
    bool down;
    uint32_t time;
    std::set<int> held;
    bool extended = false;
};

struct ComboReport {
    // A second key fills key2 and ext2, and modifier is a bit set. Ctrl alone gives 2, Ctrl with
    // Alt gives 3, and all four modifiers give 15.
    int key1, ext1, key2, ext2, modifier;
    std::u16string text;
    bool operator==(const ComboReport&) const = default;
};

struct ComboCase {
    const char* what;
    std::vector<ComboStep> steps;
    std::vector<ComboReport> reports;
    std::vector<bool> blocked;
};

TEST_F(Hook, CombinationCapture) {
    // Timing in these cases: a second non-modifier key joins the first when it comes at most 100
    // ms after the latest key (1000 to 1100 joins, 1000 to 1150 does not). An auto-repeat counts
    // as the latest key (1050 to 1140 joins). A third quick key starts a new combination, and a
    // wrapped counter still measures 32 ms from 0xFFFFFFF0 to 0x10. Modifier presses report
    // nothing and pass. Reported key downs are blocked and key ups pass.
    const std::vector<ComboCase> cases = {
        {"Ctrl held with C",
         {{VK_LCONTROL, true, 1000, {VK_LCONTROL}},
          {VK_C, true, 1010, {VK_LCONTROL}},
          {VK_C, false, 1090, {VK_LCONTROL}}},
         {{'C', 0, 0, 0, 2, u"Ctrl+C"}},
         {false, true, false}},
        {"C and D within 100 ms",
         {{VK_C, true, 1000, {}}, {VK_D, true, 1100, {}}},
         {{'C', 0, 0, 0, 0, u"C"}, {'C', 0, 'D', 0, 0, u"C+D"}},
         {true, true}},
        {"D 150 ms after C stands alone",
         {{VK_C, true, 1000, {}}, {VK_D, true, 1150, {}}},
         {{'C', 0, 0, 0, 0, u"C"}, {'D', 0, 0, 0, 0, u"D"}},
         {true, true}},
        {"a modifier alone reports nothing and passes",
         {{VK_LSHIFT, true, 1000, {VK_LSHIFT}}, {VK_RWIN, true, 1010, {VK_LSHIFT, VK_RWIN}}},
         {},
         {false, false}},
        {"right Ctrl and left Alt with F5",
         {{VK_F5, true, 5000, {VK_RCONTROL, VK_LMENU}}},
         {{VK_F5, 0, 0, 0, 3, u"Ctrl+Alt+F5"}},
         {true}},
        {"all four modifiers in their order",
         {{VK_A, true, 5000, {VK_LCONTROL, VK_LMENU, VK_RWIN, VK_LSHIFT}}},
         {{'A', 0, 0, 0, 15, u"Ctrl+Alt+Win+Shift+A"}},
         {true}},
        {"auto-repeat keeps the first key alone, then a second joins",
         {{VK_C, true, 1000, {}}, {VK_C, true, 1050, {}}, {VK_D, true, 1140, {}}},
         {{'C', 0, 0, 0, 0, u"C"}, {'C', 0, 0, 0, 0, u"C"}, {'C', 0, 'D', 0, 0, u"C+D"}},
         {true, true, true}},
        {"a third quick key starts over",
         {{VK_C, true, 1000, {}}, {VK_D, true, 1010, {}}, {VK_E, true, 1020, {}}},
         {{'C', 0, 0, 0, 0, u"C"}, {'C', 0, 'D', 0, 0, u"C+D"}, {'E', 0, 0, 0, 0, u"E"}},
         {true, true, true}},
        {"extended flags travel with the keys",
         {{VK_DELETE, true, 1000, {}, true}, {VK_A, true, 1001, {}}},
         {{VK_DELETE, 1, 0, 0, 0, u"DEL"}, {VK_DELETE, 1, 'A', 0, 0, u"DEL+A"}},
         {true, true}},
        {"the millisecond counter wraps between the keys",
         {{VK_C, true, 0xFFFFFFF0u, {}}, {VK_D, true, 0x10, {}}},
         {{'C', 0, 0, 0, 0, u"C"}, {'C', 0, 'D', 0, 0, u"C+D"}},
         {true, true}},
    };
    for (const ComboCase& c : cases) {
        // Each case builds its own hook, so the callback state is reset to match.
        fake = FakeLibraryState{};
        TuiHook hook(loader, host);
        std::vector<ComboReport> reports;
        hook.OnRecordKeyboardComboKey = [&](int k1, int e1, int k2, int e2, int mod,
                                            const std::u16string& text) {
            reports.push_back({k1, e1, k2, e2, mod, text});
        };
        hook.RecordKeyboardComboKey();
        std::vector<bool> blocked;
        for (const ComboStep& s : c.steps) {
            // Sets the modifier state before the event, because the hook reads modifiers from the
            // host rather than from the event.
            host.held = s.held;
            blocked.push_back(Send(s.vk, s.down, s.time, s.extended));
        }
        EXPECT_EQ(reports, c.reports) << c.what;
        EXPECT_EQ(blocked, c.blocked) << c.what;
    }
}

TEST_F(Hook, CombinationStartsAfreshWithEachCapture) {
    TuiHook hook(loader, host);
    std::u16string text;
    hook.OnRecordKeyboardComboKey = [&](int, int, int, int, int, const std::u16string& t) {
        text = t;
    };
    hook.RecordKeyboardComboKey();
    Send(VK_C, true, 1000);
    hook.StopRecordKeyboardComboKey();
    hook.RecordKeyboardComboKey();
    // The restarted capture reports D alone; the C from the previous capture is not offered as a
    // partner.
    Send(VK_D, true, 40); // early time stamp: still no partner from the last capture
    EXPECT_EQ(text, u"D");

    TuiHook silent(loader, host);
    silent.RecordKeyboardComboKey();
    // A hook with no combination handler neither reports nor blocks.
    EXPECT_FALSE(Send(VK_C, true, 1000)); // no handler: passes untouched
}

// ---------------------------------------------------------------------------
// Macro recording

struct RecStep {
    uint32_t vk;
    bool down;
    uint32_t time;
    bool extended = false;
};

struct RecCase {
    const char* what;
    std::vector<RecStep> steps;
    std::vector<std::string> entries; // "vA" down, "^A" up, "+ms" delay
    std::vector<uint32_t> totalTimes; // TotalTime of each reported key
};

// Formats "vA" for a down, "^A" for an up and "+ms" for a delay entry. Keys outside A–Z appear as
// numbers, and "x" marks the extended flag.
std::string Describe(const TMacroKeyList& list) {
    std::string out;
    for (const TMacroKeyObject& o : list) {
        const TMACROKEYHOOK& k = o.FMacroKey;
        if (!out.empty())
            out += " ";
        if (k.nKeyType == MacroHookDelay)
            out += "+" + std::to_string(k.nKeyValue);
        else
            out += std::string(k.nKeyState ? "v" : "^") +
                   (k.nKeyValue >= 'A' && k.nKeyValue <= 'Z' ? std::string(1, char(k.nKeyValue))
                                                             : std::to_string(k.nKeyValue)) +
                   (k.nKeyValueExtended ? "x" : "");
    }
    return out;
}

TEST_F(Hook, MacroRecordingTiming) {
    // The delay before each entry is the time since the previous taken event, capped at 65535. For
    // example, 100000 minus 200 is 99800, which becomes +65535, and 0x10 minus 0xFFFFFF00 wraps to
    // 272. Repeats of the last key down add nothing. A repeated down after other keys adds only a
    // delay. Equal time stamps add no delay entry. totalTimes lists one value per reported key,
    // never for repeats.
    const std::vector<RecCase> cases = {
        {"a key held for a second with auto-repeat",
         {{VK_A, true, 1000},
          {VK_A, true, 1500},
          {VK_A, true, 1533},
          {VK_A, true, 1966},
          {VK_A, false, 2000}},
         {"vA +1000 ^A"},
         {0, 1000}},
        {"two keys at the same time stamp",
         {{VK_A, true, 5}, {VK_B, true, 5}, {VK_A, false, 9}, {VK_B, false, 9}},
         {"vA vB +4 ^A ^B"},
         {0, 0, 4, 0}},
        {"a long pause is capped",
         {{VK_A, true, 100}, {VK_A, false, 200}, {VK_B, true, 100000}},
         {"vA +100 ^A +65535 vB"},
         {0, 100, 65535}},
        {"the millisecond counter wraps",
         {{VK_A, true, 0xFFFFFF00u}, {VK_A, false, 0x10}},
         {"vA +272 ^A"},
         {0, 272}},
        {"a release reported twice",
         {{VK_A, true, 0}, {VK_A, false, 10}, {VK_A, false, 20}},
         {"vA +10 ^A +10 ^A"},
         {0, 10, 10}},
        {"a recording that starts with a release",
         {{VK_A, false, 50}, {VK_B, true, 80}},
         {"^A +30 vB"},
         {0, 30}},
        {"a held key that other keys interrupt gives no second down",
         {{VK_A, true, 0},
          {VK_B, true, 10},
          {VK_B, false, 20},
          {VK_A, true, 30},
          {VK_A, false, 40}},
         {"vA +10 vB +10 ^B +10 +10 ^A"},
         {0, 10, 10, 10}},
        {"extended and plain variants are different keys",
         {{VK_DELETE, true, 0, true}, {VK_DELETE, true, 7}, {VK_DELETE, false, 9, true}},
         {"v46x +7 +2 ^46x"},
         {0, 2}},
    };
    for (const RecCase& c : cases) {
        fake = FakeLibraryState{};
        TuiHook hook(loader, host);
        std::vector<uint32_t> totals;
        std::vector<std::string> states;
        hook.OnRecordKeyboardMacroKeyEx =
            [&](int type, int, int state, int, double, uint32_t total, const std::u16string&,
                const std::u16string& stateText, const TMacroKeyList& list) {
                // Macro key reports use type 1 and pass the hook's own list. The state text
                // follows the state: "Down" for 1 and "Up" for 0.
                EXPECT_EQ(type, 1);
                EXPECT_EQ(&list, &hook.MacroKeyList());
                EXPECT_EQ(stateText, state ? u"Down" : u"Up");
                totals.push_back(total);
            };
        hook.RecordKeyboardMacroKeyEx();
        for (const RecStep& s : c.steps)
            EXPECT_TRUE(Send(s.vk, s.down, s.time, s.extended)) << c.what;
        EXPECT_EQ(Describe(hook.MacroKeyList()), c.entries[0]) << c.what;
        EXPECT_EQ(totals, c.totalTimes) << c.what;
    }
}

TEST_F(Hook, MacroRecordingReportsKeysAndHandsOverTheRecording) {
    TuiHook hook(loader, host);
    std::vector<std::u16string> names;
    std::vector<double> times;
    hook.OnRecordKeyboardMacroKeyEx = [&](int, int, int, int, double time, uint32_t,
                                          const std::u16string& name, const std::u16string&,
                                          const TMacroKeyList&) {
        names.push_back(name);
        times.push_back(time);
    };
    std::string handedOver;
    hook.OnStopRecordKeyboardMacroKey = [&](const TMacroKeyList& list) {
        handedOver = Describe(list);
    };

    hook.RecordKeyboardMacroKeyEx();
    Send(VK_LSHIFT, true, 100);
    Send(VK_DELETE, true, 150, true);
    // A code of 300 is outside the virtual-key range the hook accepts, so it gives no entry, no
    // report and no delay.
    Send(300, true, 160); // no virtual-key code: ignored, passes
    hook.StopRecordKeyboardMacroKeyEx();
    EXPECT_EQ(fake.proc, nullptr);
    // Stopping disables the callback and hands over the recording: Shift down, a 50 ms delay, then
    // extended DEL. Names and event times are reported only for the two key entries.
    EXPECT_EQ(handedOver, "v160 +50 v46x");
    EXPECT_EQ(names, (std::vector<std::u16string>{u"L SHIFT", u"DEL"}));
    EXPECT_EQ(times, (std::vector<double>{100, 150}));
    ASSERT_EQ(hook.MacroKeyList().size(), 3u);
    EXPECT_EQ(hook.MacroKeyList()[2].Text, u"2");

    // A new recording starts empty, with all keys up and no previous event.
    hook.RecordKeyboardMacroKeyEx();
    // Restarting clears the list and the key-down state. The Shift press left down earlier is
    // recorded again, with no delay measured from the old recording.
    EXPECT_TRUE(hook.MacroKeyList().empty());
    Send(VK_LSHIFT, true, 900);
    EXPECT_EQ(Describe(hook.MacroKeyList()), "v160");
}

TEST_F(Hook, MacroRecordingStopsTakingEventsBeyondTheLimit) {
    TuiHook hook(loader, host);
    hook.OnRecordKeyboardMacroKeyEx = [](int, int, int, int, double, uint32_t,
                                         const std::u16string&, const std::u16string&,
                                         const TMacroKeyList&) {};
    hook.RecordKeyboardMacroKeyEx();
    uint32_t time = 0;
    int blocked = 0;
    // 400 press and release pairs 10 ms apart. The first event gives 1 entry and each later one
    // adds a delay and a key, so the list grows 1, 3, ..., 499, 501.
    for (int i = 0; i < 400; ++i) {
        blocked += Send(VK_A, true, time += 10);
        blocked += Send(VK_A, false, time += 10);
    }
    // Each press and release after the first adds a delay and a key entry;
    // events are taken while the recording holds at most 500 entries.
    EXPECT_EQ(hook.MacroKeyList().size(), 501u);
    // Events are taken while the list holds at most 500 entries. That is the first event plus 250
    // more, 251 in all, and every rejected event passes unblocked.
    EXPECT_EQ(blocked, 251);

    TuiHook silent(loader, host);
    silent.RecordKeyboardMacroKeyEx();
    // Without a macro handler, recording neither stores the event nor blocks it.
    EXPECT_FALSE(Send(VK_A, true, 10)); // no handler: neither recorded nor swallowed
    EXPECT_TRUE(silent.MacroKeyList().empty());
}
