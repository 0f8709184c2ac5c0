/*
 * Tests how the memory dump renders a mouse's memory as JSON and as text. writtenMouse builds a
 * realistic Mode2 slot by passing host-style requests through a MouseDevice, so the dump reads
 * memory laid out the way the device stores it. The second test writes raw bytes straight into a
 * MouseState to cover cases a well-behaved host would not produce. Those cases are conflicting
 * macro lengths, unknown actions, overlong areas and entries past the button count.
 */
#include "requests.h"
#include "standins/virtualmouse/memory_dump.h"

#include <gtest/gtest.h>

namespace velkoran::standins {
namespace {

using namespace test;
using nlohmann::json;

// Collects the object's top-level keys so a test can compare the exact key set: a missing or an
// extra key both fail.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// A Mode2 slot written as a host would: buttons first, then the macro area
// that overlaps the button block's tail, then light and CPI.
MouseState writtenMouse() {
    // Slot 1 sits this far past slot 0: the cpi block written at 72 + base is expected at address
    // 2376, so base is 2304 here.
    const std::size_t base = kSlotDistance;
    // Byte 0 is the button count (checked as buttonCount 11), followed by 4-byte entries from byte
    // 1. The block starts at 144 and its 81 bytes end at 224, past the start of macro area 0 at
    // 209.
    std::vector<uint8_t> buttons(81, 0);
    buttons[0] = 11;
    // Each entry is a function code and three parameters. Code 17 plays macro area byte 1 with
    // length byte 2 (33). The fire-key delay is little-endian, 0x012C = 300. Code 14 with all-zero
    // parameters shows as "disabled", but with 205 it shows as a consumer key.
    const std::vector<std::array<uint8_t, 4>> functions = {
        {1, 0, 0, 0},   {2, 0, 0, 0},    {11, 255, 0, 0}, {17, 0, 33, 0},
        {15, 1, 43, 0}, {14, 0, 0, 0},   {16, 0, 4, 0},   {18, 3, 0x2C, 0x01},
        {17, 0, 33, 0}, {14, 0, 205, 0}, {13, 0, 0, 0},
    };
    // Entry i starts at byte 1 + 4*i; the 11 entries fill bytes 1..44 and the rest stays zero,
    // which the dump names "none".
    for (std::size_t i = 0; i < functions.size(); ++i)
        std::copy(functions[i].begin(), functions[i].end(), buttons.begin() + 1 + 4 * i);

    // Five 3-byte down/up pairs (30 bytes) plus a 3-byte loop make 33 bytes, matching the length
    // in the macro entries and the 11 decoded actions. The set top bit (0x84) marks key down.
    std::vector<uint8_t> macro;
    for (int i = 0; i < 5; ++i) {
        macro.insert(macro.end(), {0x84, 0x04, 0x00}); // A down
        macro.insert(macro.end(), {0x04, 0x04, 0x00}); // A up
    }
    macro.insert(macro.end(), {0x07, 0x03, 0x00}); // loop three times
    // Written 384 bytes past area 0, where the dump finds area 1. No button entry points there, so
    // the dump shows the area with length 0.
    std::vector<uint8_t> delayArea = {0x06, 0x0A, 0x00, 0x81, 0x01, 0x00};

    // Byte 0 is the level count (4) and byte 1 the current index (1), then 3-byte levels of
    // enabled, x and y. 2 + 10*3 = 32 gives the ten decoded levels, and level k has x = y = 8 +
    // 9k, so level 3 is 35.
    std::vector<uint8_t> cpi(32, 0);
    cpi[0] = 4;
    cpi[1] = 1;
    for (int k = 0; k < 4; ++k) {
        cpi[2 + 3 * k] = 1;
        cpi[3 + 3 * k] = static_cast<uint8_t>(8 + 9 * k);
        cpi[4 + 3 * k] = static_cast<uint8_t>(8 + 9 * k);
    }

    MouseDevice device;
    // Every request must succeed. The writes fall between session open and close and the apply
    // comes after the close, so the dump expects applyCount 1, lastApply [1, 0] and all three
    // sequence counters at 0.
    for (const auto& input : {
             // The light write's colour bytes are stored inverted: 0x00, 0xFF and 0x7F decode as
             // red 255, green 0 and blue 128.
             sessionRequest(0),
             writeRequest(69, {1}),
             writeRequest(static_cast<uint16_t>(144 + base), buttons),
             writeRequest(static_cast<uint16_t>(209 + base), macro),
             writeRequest(static_cast<uint16_t>(209 + 384 + base), delayArea),
             writeRequest(static_cast<uint16_t>(2177 + base), {0x00, 0xFF, 0x7F, 1, 2, 5}),
             writeRequest(static_cast<uint16_t>(72 + base), cpi),
             writeRequest(64, {1}),
             sessionRequest(1),
             applyRequest(1, 0),
         })
        EXPECT_EQ(device.handle(frameOf(input)).error, platform::kErrorSuccess);
    // Only the state is returned; the dump works from memory and status alone.
    return device.state();
}

TEST(MemoryDump, JsonDecodesEveryBlockOfASlot) {
    const json dump = dumpJson(writtenMouse(), true);
    EXPECT_EQ(keysOf(dump), (std::set<std::string>{"memorySize", "stored", "activeSlot",
                                                   "reportRate", "status", "slots"}));
    EXPECT_EQ(dump["activeSlot"], 1);
    EXPECT_EQ(dump["reportRate"], (json{{"code", 1}, {"hz", 1000}}));
    EXPECT_EQ(dump["status"]["applyCount"], 1);
    EXPECT_EQ(dump["status"]["lastApply"], (json{1, 0}));
    EXPECT_EQ(dump["status"]["sessionOpen"], false);
    EXPECT_EQ(
        keysOf(dump["status"]),
        (std::set<std::string>{"memoryWrites", "sessionsOpened", "sessionsClosed", "sessionOpen",
                               "applyCount", "lastApply", "writesOutsideSession",
                               "applyWhileSessionOpen", "sessionsOpenedTwice"}));
    EXPECT_EQ(dump["status"]["writesOutsideSession"], 0);
    EXPECT_EQ(dump["status"]["applyWhileSessionOpen"], 0);
    EXPECT_EQ(dump["status"]["sessionsOpenedTwice"], 0);
    ASSERT_EQ(dump["slots"].size(), 2u);

    const json& slot = dump["slots"][1];
    EXPECT_EQ(keysOf(slot), (std::set<std::string>{"slot", "name", "cpi", "buttonCount", "buttons",
                                                   "macroAreas", "light"}));
    EXPECT_EQ(slot["name"], "Mode2");
    // 72 + 2304: the cpi block's address in slot 1.
    EXPECT_EQ(slot["cpi"]["address"], 2376);
    EXPECT_EQ(slot["cpi"]["levelCount"], 4);
    EXPECT_EQ(slot["cpi"]["currentIndex"], 1);
    // All ten level slots are decoded regardless of levelCount, so unused ones show as zeros.
    ASSERT_EQ(slot["cpi"]["levels"].size(), 10u);
    EXPECT_EQ(slot["cpi"]["levels"][3], (json{{"enabled", 1}, {"x", 35}, {"y", 35}}));
    EXPECT_EQ(slot["cpi"]["levels"][4], (json{{"enabled", 0}, {"x", 0}, {"y", 0}}));

    const json& buttons = slot["buttons"];
    // Entries start at 145 and macro area 0 at 209, so (209 - 145) / 4 = 16 entries fit before it.
    ASSERT_EQ(buttons.size(), 16u); // the entries before macro area 0
    EXPECT_EQ(slot["buttonCount"], 11);
    // Only entries below the button count are marked described; the other five are still listed.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(buttons[i]["described"], i < 11) << i;
    EXPECT_EQ(buttons[15]["function"], "none");
    const std::vector<std::string> names = {
        "left click", "right click", "scroll up", "macro",        "key combination", "disabled",
        "single key", "fire key",    "macro",     "consumer key", "profile switch"};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(buttons[i]["function"], names[i]) << i;
    EXPECT_EQ(buttons[2]["wheel"], 255);
    EXPECT_EQ(buttons[3]["macroArea"], 0);
    EXPECT_EQ(buttons[3]["macroLength"], 33);
    EXPECT_EQ(buttons[4]["modifier"], 1);
    EXPECT_EQ(buttons[4]["key1"], 43);
    EXPECT_EQ(buttons[5]["disabled"], true);
    EXPECT_EQ(buttons[5]["params"], (json{0, 0, 0}));
    EXPECT_EQ(buttons[6]["key"], 4);
    EXPECT_EQ(buttons[7]["loopCount"], 3);
    EXPECT_EQ(buttons[7]["delay"], 300);
    EXPECT_EQ(buttons[9]["keyValue1"], 205);

    const json& areas = slot["macroAreas"];
    ASSERT_EQ(areas.size(), 5u);
    // 209 + 2304. Buttons 3 and 8 both play area 0 with length 33, so it is consistent.
    EXPECT_EQ(areas[0]["address"], 2513);
    EXPECT_EQ(areas[0]["length"], 33);
    EXPECT_EQ(areas[0]["buttons"], (json{3, 8}));
    EXPECT_EQ(areas[0]["consistent"], true);
    const json& actions = areas[0]["actions"];
    // Ten key actions plus the loop.
    ASSERT_EQ(actions.size(), 11u);
    EXPECT_EQ(actions[0]["kind"], "key");
    EXPECT_EQ(actions[0]["usage"], 4);
    EXPECT_EQ(actions[0]["down"], true);
    EXPECT_EQ(actions[0]["bytes"], (json{0x84, 4, 0}));
    EXPECT_EQ(actions[1]["down"], false);
    EXPECT_EQ(actions[10]["kind"], "loop");
    EXPECT_EQ(actions[10]["count"], 3);
    // Area 1 holds bytes, but no button plays it.
    EXPECT_EQ(areas[1]["length"], 0);
    EXPECT_TRUE(areas[1]["actions"].empty());

    EXPECT_EQ(slot["light"]["red"], 255);
    EXPECT_EQ(slot["light"]["green"], 0);
    EXPECT_EQ(slot["light"]["blue"], 128);
    EXPECT_EQ(slot["light"]["brightness"], 1);
    EXPECT_EQ(slot["light"]["breathSpeed"], 2);
    EXPECT_EQ(slot["light"]["breathSeconds"], 5);

    // Mode1 was never written.
    EXPECT_EQ(dump["slots"][0]["buttons"][0]["function"], "none");
    EXPECT_EQ(dump["slots"][0]["light"]["red"], 255); // inverted zero
}

TEST(MemoryDump, MacroAreasTakeTheirLengthFromTheButtonsAndFlagConflicts) {
    // Memory is written directly here, without a device or sessions, in slot 0.
    MouseState state;
    uint8_t* buttons = state.memory.data() + kButtonAddress;
    // The count says four, but only three entries are filled; the fourth stays zero.
    buttons[0] = 4;
    // Entries a and b both play area 1 but give lengths 9 and 6, which makes it inconsistent.
    // Entry c plays area 2 with the little-endian length 0x03E8 = 1000.
    const uint8_t a[4] = {17, 1, 9, 0}, b[4] = {17, 1, 6, 0}, c[4] = {17, 2, 0xE8, 0x03};
    std::copy(a, a + 4, buttons + 1);
    std::copy(b, b + 4, buttons + 5);
    std::copy(c, c + 4, buttons + 9);
    uint8_t* area1 = state.memory.data() + kMacroAddress + kMacroAreaSize;
    // Delay actions carry a little-endian unit count: 0x03E8 = 1000 units is shown as 10000 ms,
    // and 0x45 is no known action.
    const uint8_t delays[] = {0x06, 0xE8, 0x03, 0x06, 0x02, 0x00, 0x45, 0x00, 0x00};
    std::copy(std::begin(delays), std::end(delays), area1);

    const json areas = dumpJson(state, false)["slots"][0]["macroAreas"];
    EXPECT_EQ(areas[1]["length"], 9);
    EXPECT_EQ(areas[1]["consistent"], false);
    EXPECT_EQ(areas[1]["actions"][0]["ms"], 10000);
    EXPECT_EQ(areas[1]["actions"][1]["units"], 2);
    EXPECT_EQ(areas[1]["actions"][2]["kind"], "unknown");
    // Area 2 keeps the length its button gives even though it overflows; its decoded actions stop
    // at 128.
    EXPECT_EQ(areas[2]["length"], 1000);
    EXPECT_EQ(areas[2]["overflow"], true);
    EXPECT_EQ(areas[2]["actions"].size(), 128u);

    // A macro entry past the button count plays nothing, but is shown.
    const uint8_t d[4] = {17, 3, 3, 0};
    // Entry 15, at byte 1 + 4*15, lies past the button count of 4.
    std::copy(d, d + 4, buttons + 1 + 4 * 15);
    const json slot = dumpJson(state, false)["slots"][0];
    EXPECT_EQ(slot["buttons"][15]["macroArea"], 3);
    EXPECT_EQ(slot["buttons"][15]["described"], false);
    // Only described entries give an area its length, so area 3 stays at 0.
    EXPECT_EQ(slot["macroAreas"][3]["length"], 0);
}

TEST(MemoryDump, TextNamesTheSlotsAndWhatTheyHold) {
    const std::string text = dumpText(writtenMouse(), true);
    // Each line must appear somewhere in the text; the macro line shows the raw parameters, where
    // 0x21 is the length 33.
    for (const char* expected :
         {"Active slot: 1 (Mode2)", "Report rate: 1000 Hz (code 1)", "Mode1\n", "Mode2\n",
          "3: macro (code 17, 0x00 0x21 0x00), area 0, 33 bytes",
          "area 0 at 2513: 33 bytes, used by button 3 8", "key 0x04 down", "loop x3",
          "Light: colour 255, 0, 128, brightness 1",
          "Sequence faults: 0 memory writes outside a write session, 0 take-over commands while a "
          "session was open, 0 sessions opened while one was open"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Zeroed memory is reported as blank instead of being decoded slot by slot.
    EXPECT_NE(dumpText(MouseState{}, false).find("Blank memory"), std::string::npos);
}

} // namespace
} // namespace velkoran::standins
