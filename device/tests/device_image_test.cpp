/*
 * Checks the device image builder against golden byte vectors. A sample profile with one button of
 * each kind is turned into the button block, the macro areas, the CPI block and the LED bytes.
 * WriteProfileToSlot's requests are then checked for order, addresses, lengths and pauses. The
 * other cases push a value past what its bytes can hold, or past the five macro areas, and expect
 * TDeviceValueError before any request reaches the sink. The remaining cases cover the device
 * button reordering, the delay rounding of macro entries and a sink that fails partway.
 */
#include "device/device_image.h"
#include "device_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using velkoran::testing::hexBytes;
using velkoran::testing::range;
using velkoran::testing::RecordingSink;

namespace {

// Copies a fixed-size block into a vector so that it compares directly with the vectors made by
// hexBytes and padded.
std::vector<uint8_t> vec(const auto& block) {
    return std::vector<uint8_t>(block.begin(), block.end());
}

TMACROKEY action(uint16_t type, uint16_t state, uint8_t v1, uint8_t v2) {
    return TMACROKEY{type, state, v1, v2};
}

// Resets the whole record first so that no actions or loop count from an earlier value survive.
// The first letter 'M' of the name is what the error in MacroAreaLimits is expected to quote.
void setMacro(TMACROKEYINFO& macro, uint16_t index, std::initializer_list<TMACROKEY> actions,
              uint16_t loops) {
    macro = TMACROKEYINFO{};
    int j = 0;
    for (const auto& a : actions)
        macro.MacroList[j++] = a;
    macro.MacroListCount = j;
    macro.nLoopCount = loops;
    macro.nMacroIndex = index;
    macro.szMacroName[0] = u'M';
}

void setFunction(TBUTTONFUNCINFO& button, int32_t type, uint8_t group) {
    button.FunctionType = type;
    button.FunctionGroup = group;
}

// A profile with one button of every kind, in the stored order:
// 0..2 mouse buttons, 3 Ctrl+C, 4 Page Up (extended), 5 macro 2 (10 actions,
// loop 3), 6 scroll up, 7 Volume Up, 8 fire, 9 macro 0 (2 actions), 10 disabled.
std::unique_ptr<TMOUSEPROFILEINFO> sampleProfile() {
    auto p = std::make_unique<TMOUSEPROFILEINFO>();
    TMOUSECONFIGINFO& c = p->ConfigInfo;
    TBUTTONFUNCINFO* b = c.ButtonFuncInfo;
    setFunction(b[0], 1, 1);
    setFunction(b[1], 2, 1);
    setFunction(b[2], 3, 1);
    setFunction(b[3], 15, 3);
    b[3].ComboKey = {'C', 0, 0, 0, 2};
    setFunction(b[4], 16, 8);
    b[4].SingleKey = {33, 1};
    setFunction(b[6], 11, 9);
    b[6].WheelCode = 11;
    b[6].WheelValue = 255;
    setFunction(b[7], 14, 10);
    b[7].MediaKey = {233, 0, 0};
    setFunction(b[8], 18, 5);
    b[8].FireKey = {3, 300};
    setFunction(b[10], 14, 10);
    setFunction(b[11], 1, 1); // beyond the eleven buttons: never sent
    // A ButtonCount of 13 is more than the slot image holds: SlotImageOfEveryButtonKind still
    // expects the block to start with 0B and to carry eleven entries.
    c.ButtonCount = 13;

    TMACROKEYINFOLIST& list = p->MacroKeyInfoList;
    list.nMacroInfoCount = 3;
    setMacro(list.MacroInfos[0], 0, {action(4, 1, 'A', 0), action(4, 0, 'A', 0)}, 0);
    setMacro(list.MacroInfos[1], 1, {action(4, 1, 'B', 0)}, 0); // on no button
    setMacro(list.MacroInfos[2], 2,
             {action(4, 1, 33, 1), action(6, 0, 15, 0), action(4, 0, 33, 1), action(6, 0, 25, 0),
              action(6, 0, 35, 0), action(1, 1, 1, 0), action(1, 0, 1, 0), action(3, 0, 0xFF, 0),
              action(5, 1, 0xE9, 0), action(6, 0, 0xE8, 0x03)},
             3);
    setFunction(b[5], 17, 4);
    b[5].MacroKey = list.MacroInfos[2];
    setFunction(b[9], 17, 4);
    b[9].MacroKey = list.MacroInfos[0];

    c.CPILevel = 4;
    c.CurrentCPIIndex = 1;
    c.CPIState[0] = {800, 800, 1};
    c.CPIState[1] = {1600, 1600, 1};
    c.CPIState[2] = {3200, 2400, 1};
    c.CPIState[3] = {5000, 100, 1};
    c.CPIState[10] = {5000, 5000, 1}; // the eleventh level is not sent
    c.ReportRate = 500;
    c.LEDConfig = {255, 0, 0, 1, 3, 5};
    return p;
}

// Button block of the sample in device order: stored buttons
// 0, 1, 2, 7, 8, 3, 5, 6, 4, 9, 10.
const char* const kSampleButtonBlock = "0B"
                                       " 01 00 00 00"  // left
                                       " 02 00 00 00"  // right
                                       " 03 00 00 00"  // middle
                                       " 0E 00 E9 00"  // stored 7: Volume Up
                                       " 12 03 2C 01"  // stored 8: fire 3 x 300 ms
                                       " 0F 01 06 00"  // stored 3: Ctrl (HID 1) + C (6)
                                       " 11 00 21 00"  // stored 5: macro area 0, 33 bytes
                                       " 0B FF 00 00"  // stored 6: scroll up
                                       " 10 00 4B 00"  // stored 4: Page Up key (75)
                                       " 11 01 06 00"  // stored 9: macro area 1, 6 bytes
                                       " 0E 00 00 00"; // disabled

// Macro 2 of the sample: 10 actions and the loop entry.
const char* const kSampleMacroArea0 = "84 4B 01"   // Page Up down, extended
                                      " 06 02 00"  // 15 ms
                                      " 04 4B 01"  // Page Up up
                                      " 06 02 00"  // 25 ms
                                      " 06 04 00"  // 35 ms
                                      " 81 01 00"  // mouse button down
                                      " 01 01 00"  // mouse button up
                                      " 03 FF 00"  // wheel
                                      " 85 E9 00"  // media key down
                                      " 06 64 00"  // 1000 ms
                                      " 07 03 00"; // loop 3 times

const char* const kSampleCpiBlock = "04 01 01 08 08 01 11 11 01 23 1A 01 37 01";

// Golden strings list only the bytes the sample fills, and the rest of the block must be zero. For
// example, the 45 bytes of the button block (one count byte and eleven 4-byte entries) grow to 81.
std::vector<uint8_t> padded(const char* hex, std::size_t size) {
    auto bytes = hexBytes(hex);
    bytes.resize(size, 0);
    return bytes;
}

} // namespace

TEST(DeviceImage, SlotImageOfEveryButtonKind) {
    const auto profile = sampleProfile();
    const TSlotDeviceImage image = BuildSlotImage(*profile);
    // 81 bytes are one count byte plus twenty 4-byte entries, of which the sample uses eleven.
    EXPECT_EQ(vec(image.Buttons), padded(kSampleButtonBlock, 81));
    // Area 0 goes to the first macro met in device order (stored 5, at device position 6) and area
    // 1 to the next (stored 9). Macro 1 is on no button and takes no area.
    EXPECT_EQ(range(image.Macros.Areas[0], image.Macros.Lengths[0]), hexBytes(kSampleMacroArea0));
    EXPECT_EQ(range(image.Macros.Areas[1], image.Macros.Lengths[1]), hexBytes("84 04 00 04 04 00"));
    // Areas 2 to 4 stay empty because only two distinct macros sit on buttons.
    EXPECT_EQ(image.Macros.Lengths[2], 0u);
    EXPECT_EQ(image.Macros.Lengths[3], 0u);
    EXPECT_EQ(image.Macros.Lengths[4], 0u);
    EXPECT_EQ(vec(image.Cpi), padded(kSampleCpiBlock, 32));
    EXPECT_EQ(vec(image.Led), hexBytes("00 FF FF 01 03 05"));
    // The caller's profile is not reordered.
    EXPECT_EQ(profile->ConfigInfo.ButtonFuncInfo[3].FunctionType, 15);
    EXPECT_EQ(profile->ConfigInfo.ButtonCount, 13);
}

TEST(DeviceImage, ButtonBlockOfTheStoredOrderAndCount) {
    auto profile = sampleProfile();
    // BuildButtonBlock on its own writes ButtonCount entries in the stored order, without the
    // device reordering, so four entries give stored 0 to 3 with Ctrl+C last.
    profile->ConfigInfo.ButtonCount = 4;
    TButtonBlock block;
    BuildButtonBlock(*profile, block);
    EXPECT_EQ(vec(block), padded("04 01 00 00 00 02 00 00 00 03 00 00 00 0F 01 06 00", 81));

    profile->ConfigInfo.ButtonCount = 16; // stored garbage: the record has 15
    EXPECT_THROW(BuildButtonBlock(*profile, block), TDeviceValueError);
    profile->ConfigInfo.ButtonCount = -1;
    EXPECT_THROW(BuildButtonBlock(*profile, block), TDeviceValueError);
    profile->ConfigInfo.ButtonCount = 200; // the slot image always describes eleven
    EXPECT_NO_THROW(BuildSlotImage(*profile));
}

TEST(DeviceImage, SwapButtonSlotsReordersForTheDevice) {
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    for (int i = 0; i < 15; ++i)
        profile->ConfigInfo.ButtonFuncInfo[i].ButtonIndex = static_cast<uint16_t>(100 + i);
    // The order of the swaps matters: 3<->7 moves stored 3 to position 7, 6<->7 moves it on to 6,
    // and 5<->6 leaves it at 5, as the expected order shows.
    SwapButtonSlots(*profile, 3, 7);
    SwapButtonSlots(*profile, 4, 8);
    SwapButtonSlots(*profile, 6, 7);
    SwapButtonSlots(*profile, 5, 6);
    const int expected[] = {0, 1, 2, 7, 8, 3, 5, 6, 4, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(profile->ConfigInfo.ButtonFuncInfo[i].ButtonIndex, 100 + expected[i]) << i;
    // Positions run from 0 to 14 for the fifteen records, so 15 is out of range.
    EXPECT_THROW(SwapButtonSlots(*profile, 0, 15), std::out_of_range);
}

TEST(DeviceImage, MacroEntries) {
    struct Case {
        int type, state, low, high;
        const char* bytes;
    };
    // Delays are given in milliseconds and encoded in units of 10 ms, with halves rounded to even:
    // 1.5 and 3.5 go up, while 2.5 and 0.5 go down. The result is written low byte first, so 6554
    // = 0x199A becomes 9A 19. State 1 sets the top bit of the type byte (4 -> 84, 6 -> 86).
    const Case cases[] = {
        {4, 1, 4, 0, "84 04 00"},       // "A" down
        {4, 0, 4, 0, "04 04 00"},       // "A" up
        {6, 0, 100, 0, "06 0A 00"},     // 100 ms
        {6, 0, 15, 0, "06 02 00"},      // 1.5 -> 2
        {6, 0, 25, 0, "06 02 00"},      // 2.5 -> 2
        {6, 0, 35, 0, "06 04 00"},      // 3.5 -> 4
        {6, 0, 5, 0, "06 00 00"},       // 0.5 -> 0
        {6, 0, 14, 0, "06 01 00"},      // 1.4 -> 1
        {6, 0, 16, 0, "06 02 00"},      // 1.6 -> 2
        {6, 1, 0xFF, 0xFF, "86 9A 19"}, // 6553.5 -> 6554
        {7, 0, 3, 0, "07 03 00"},       // loop entry
        {2, 0, 0x10, 0xF0, "02 10 F0"}, // other types: values unchanged
        {4, 2, 4, 0, "00 00 00"},       // a state other than 0 and 1
        {200, 5, 0, 0, "00 00 00"},
    };
    for (const auto& c : cases) {
        const auto entry = EncodeMacroEntry(c.type, c.state, c.low, c.high);
        EXPECT_EQ(vec(entry), hexBytes(c.bytes)) << c.type << " " << c.state << " " << c.low;
    }
    EXPECT_THROW(EncodeMacroEntry(4, 1, 548, 1), TDeviceValueError); // a consumer usage
    EXPECT_THROW(EncodeMacroEntry(128, 1, 0, 0), TDeviceValueError);

    TMACROKEYINFO macro{};
    macro.MacroListCount = 10;
    EXPECT_EQ(MacroEntryCount(macro), 10);
    // The loop entry adds one entry only when nLoopCount is nonzero, so 128 actions with a loop
    // would need 129 entries.
    macro.nLoopCount = 3;
    EXPECT_EQ(MacroEntryCount(macro), 11);
}

// Two buttons with the same macro share area 0 and both point at its 33 bytes, while area 1 stays
// empty. Byte 1 + 4 * i is the function code of device entry i, 2 + 4 * i is its area and 3 + 4 *
// i is the low length byte.
TEST(DeviceImage, MacroSharedByTwoButtonsTakesOneArea) {
    auto profile = sampleProfile();
    TBUTTONFUNCINFO* b = profile->ConfigInfo.ButtonFuncInfo;
    b[9].MacroKey = b[5].MacroKey; // stored 9 now carries macro 2 as well
    const TSlotDeviceImage image = BuildSlotImage(*profile);
    EXPECT_EQ(vec(image.Buttons).at(1 + 4 * 6), 0x11);
    EXPECT_EQ(image.Buttons[2 + 4 * 6], 0);    // device 6 = stored 5: area 0
    EXPECT_EQ(image.Buttons[2 + 4 * 9], 0);    // device 9 = stored 9: area 0 too
    EXPECT_EQ(image.Buttons[3 + 4 * 9], 0x21); // 33 bytes
    EXPECT_EQ(image.Macros.Lengths[0], 33u);
    EXPECT_EQ(image.Macros.Lengths[1], 0u);
}

TEST(DeviceImage, MacroAreaLimits) {
    auto profile = sampleProfile();
    TMACROKEYINFO& macro = profile->MacroKeyInfoList.MacroInfos[2];
    // 128 mouse-button actions of 3 bytes fill 384 bytes, the largest area. The length goes into
    // the entry as two bytes, low first (0x80, 0x01), and the last action starts at byte 381.
    macro.MacroListCount = 128;
    macro.nLoopCount = 0;
    for (int j = 0; j < 128; ++j)
        macro.MacroList[j] = action(1, j % 2, 1, 0);
    profile->ConfigInfo.ButtonFuncInfo[5].MacroKey = macro;
    TSlotDeviceImage image = BuildSlotImage(*profile);
    EXPECT_EQ(image.Macros.Lengths[0], 384u);
    EXPECT_EQ(image.Buttons[3 + 4 * 6], 0x80); // 384 = 0x180
    EXPECT_EQ(image.Buttons[4 + 4 * 6], 0x01);
    EXPECT_EQ(range(image.Macros.Areas[0] + 381, 3), hexBytes("81 01 00"));

    // 128 actions and a loop would need 129 entries: refused, naming the macro.
    macro.nLoopCount = 2;
    // The changed macro is put on the button again because the image is built from the button's
    // MacroKey, not from the macro list.
    profile->ConfigInfo.ButtonFuncInfo[5].MacroKey = macro;
    try {
        BuildSlotImage(*profile);
        FAIL() << "no error";
    } catch (const TDeviceValueError& e) {
        EXPECT_NE(std::string(e.what()).find("\"M\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("loop"), std::string::npos) << e.what();
    }
    TMACROKEYINFO copy = macro; // the macro list entry alone is refused as well
    copy.nLoopCount = 0;
    profile->ConfigInfo.ButtonFuncInfo[5].MacroKey = copy;
    EXPECT_THROW(BuildSlotImage(*profile), TDeviceValueError);

    // Stored counts beyond the record are refused, never read past it.
    macro.nLoopCount = 0;
    macro.MacroListCount = 129;
    profile->ConfigInfo.ButtonFuncInfo[5].MacroKey = macro;
    EXPECT_THROW(BuildSlotImage(*profile), TDeviceValueError);
    macro.MacroListCount = -5;
    profile->ConfigInfo.ButtonFuncInfo[5].MacroKey = macro;
    EXPECT_THROW(BuildSlotImage(*profile), TDeviceValueError);

    // A macro on no button may hold anything: it is not sent.
    auto other = sampleProfile();
    other->MacroKeyInfoList.MacroInfos[1].MacroListCount = 100000;
    other->MacroKeyInfoList.nMacroInfoCount = 60000; // only the 21 slots are read
    EXPECT_NO_THROW(BuildSlotImage(*other));
}

TEST(DeviceImage, SixthDistinctMacroIsRefused) {
    auto profile = sampleProfile();
    TBUTTONFUNCINFO* b = profile->ConfigInfo.ButtonFuncInfo;
    for (int i = 0; i < 5; ++i) {
        setFunction(b[i], 17, 4);
        b[i].MacroKey.nMacroIndex = static_cast<uint16_t>(10 + i);
    }
    // Macros are told apart by nMacroIndex. Indexes 10 to 14 on five buttons, plus 10 again and
    // 11, are still five distinct macros, while 15 makes a sixth, beyond the five areas.
    b[5].MacroKey.nMacroIndex = 10; // six buttons, five macros: fine
    b[9].MacroKey.nMacroIndex = 11;
    EXPECT_NO_THROW(BuildSlotImage(*profile));
    b[9].MacroKey.nMacroIndex = 15;
    EXPECT_THROW(BuildSlotImage(*profile), TDeviceValueError);
    // MacroSlotList raises the same error when called on its own.
    EXPECT_THROW(MacroSlotList(*profile, 11), TDeviceValueError);
}

TEST(DeviceImage, ButtonValuesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(TBUTTONFUNCINFO&);
    };
    const Case cases[] = {
        {"function code", [](TBUTTONFUNCINFO& b) { b.FunctionType = 300; }},
        {"wheel", [](TBUTTONFUNCINFO& b) { setFunction(b, 11, 9), b.WheelValue = 256; }},
        {"media",
         [](TBUTTONFUNCINFO& b) {
             setFunction(b, 14, 10), b.MediaKey = {256, 0, 0};
         }},
        {"fire",
         [](TBUTTONFUNCINFO& b) {
             setFunction(b, 18, 5), b.FireKey = {256, 0};
         }},
        {"single key consumer usage",
         [](TBUTTONFUNCINFO& b) {
             setFunction(b, 16, 8), b.SingleKey = {166, 0};
         }},
        {"combo consumer usage",
         [](TBUTTONFUNCINFO& b) {
             setFunction(b, 15, 3), b.ComboKey = {'A', 0, 170, 1, 2};
         }},
    };
    for (const auto& c : cases) {
        auto profile = sampleProfile();
        // Each case spoils stored button 8 with a value too large for its byte or with a consumer
        // usage. A fresh sample for each case keeps one spoiled field from affecting the next.
        c.spoil(profile->ConfigInfo.ButtonFuncInfo[8]); // device button 4
        try {
            BuildSlotImage(*profile);
            // ADD_FAILURE instead of FAIL lets the loop go on to check the remaining cases.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TDeviceValueError& e) {
            // Named by the button the user knows, not its device position.
            EXPECT_NE(std::string(e.what()).find("button 9"), std::string::npos) << e.what();
        }
    }
}

TEST(DeviceImage, CpiBlockAndReportRate) {
    auto profile = sampleProfile();
    TCpiBlock block;
    profile->ConfigInfo.CPIState[0] = {23039, 100, 1}; // 255 units of 90
    BuildCpiBlock(*profile, block);
    EXPECT_EQ(block[3], 255);
    EXPECT_EQ(block[4], 1);
    // 23040 divides to 256 units of 90, one more than the byte holds, so it is refused. A level
    // count above 255 and a negative current index are refused in the same way.
    profile->ConfigInfo.CPIState[0].X = 23040;
    EXPECT_THROW(BuildCpiBlock(*profile, block), TDeviceValueError);
    profile->ConfigInfo.CPIState[0].X = 800;
    profile->ConfigInfo.CPILevel = 256;
    EXPECT_THROW(BuildCpiBlock(*profile, block), TDeviceValueError);
    profile->ConfigInfo.CPILevel = 4;
    profile->ConfigInfo.CurrentCPIIndex = -1;
    EXPECT_THROW(BuildCpiBlock(*profile, block), TDeviceValueError);

    // The code is 1000 divided by the rate. Any rate other than these four, including 0, is
    // refused rather than rounded.
    const std::pair<int, int> rates[] = {{125, 8}, {250, 4}, {500, 2}, {1000, 1}};
    for (const auto& [rate, code] : rates) {
        profile->ConfigInfo.ReportRate = static_cast<uint16_t>(rate);
        EXPECT_EQ(ReportRateCode(*profile), code);
    }
    for (int rate : {0, 300, 2000}) {
        profile->ConfigInfo.ReportRate = static_cast<uint16_t>(rate);
        EXPECT_THROW(ReportRateCode(*profile), TDeviceValueError) << rate;
    }
}

TEST(DeviceImage, WriteProfileToSlotOrderAddressesAndPauses) {
    const auto profile = sampleProfile();
    for (int slot : {0, 1}) {
        RecordingSink sink;
        std::vector<std::string> events;
        // With failAt at -1, no request fails.
        sink.failAt = -1;
        const auto result = WriteProfileToSlot(sink, *profile, slot, [&](unsigned ms) {
            events.push_back("pause " + std::to_string(ms) + " after " +
                             std::to_string(sink.requests.size()));
        });
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(result.RequestsSent, 5u);
        ASSERT_EQ(sink.requests.size(), 5u);
        // Slot 1 addresses are slot 0's plus 2304. The order is button block, area 0, area 1, LED,
        // CPI. Empty areas 2 to 4 are not sent, so only five requests are expected.
        const unsigned base = slot * 2304;
        const std::pair<unsigned, unsigned> expected[] = {
            {144 + base, 81}, {209 + base, 33}, {593 + base, 6}, {2177 + base, 6}, {72 + base, 32}};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(sink.requests[i].command(), 2);
            EXPECT_EQ(sink.requests[i].address(), expected[i].first) << i;
            EXPECT_EQ(sink.requests[i].length(), expected[i].second) << i;
        }
        EXPECT_EQ(sink.requests[0].data(), padded(kSampleButtonBlock, 81));
        EXPECT_EQ(sink.requests[1].data(), hexBytes(kSampleMacroArea0));
        EXPECT_EQ(sink.requests[3].data(), hexBytes("00 FF FF 01 03 05"));
        EXPECT_EQ(sink.requests[4].data(), padded(kSampleCpiBlock, 32));
        // The pause callback is called with 100 ms before the first write, then 50 ms after the
        // button block, area 1, the LED and the CPI block. There is no pause between the two macro
        // areas.
        const std::vector<std::string> pauses = {"pause 100 after 0", "pause 50 after 1",
                                                 "pause 50 after 3", "pause 50 after 4",
                                                 "pause 50 after 5"};
        EXPECT_EQ(events, pauses);
    }
}

TEST(DeviceImage, MacroAreaZeroEndsUpOverTheTailOfTheButtonBlock) {
    // The slot's writes laid into a memory in the order they are sent: the
    // 33-byte macro of area 0 covers entries 16..19 of the button block, and
    // entries 0..15 stay as the block has them.
    const auto profile = sampleProfile();
    RecordingSink sink;
    ASSERT_TRUE(WriteProfileToSlot(sink, *profile, 1, {}).ok());
    // Memory for two slots (2 x 2304 bytes) is prefilled with 0xCC, so any byte the requests do
    // not write stands out.
    std::vector<uint8_t> memory(4608, 0xCC);
    for (const auto& request : sink.requests) {
        const auto data = request.data();
        std::copy(data.begin(), data.end(), memory.begin() + request.address());
    }
    const std::size_t buttons = ButtonBlockAddress(1), area0 = MacroAreaAddress(1, 0);
    // Area 0 starts 65 bytes after the button block (209 - 144), which is entry 16 given one count
    // byte and 4-byte entries. Because it is sent after the block, it overwrites the block's
    // unused tail.
    EXPECT_EQ(area0 - buttons, ButtonEntryOffset(kButtonEntriesBeforeMacroArea));
    EXPECT_EQ(range(&memory[area0], 33), hexBytes(kSampleMacroArea0));
    EXPECT_EQ(range(&memory[buttons], area0 - buttons),
              range(padded(kSampleButtonBlock, 81).data(), area0 - buttons));

    // Entry 6 of the block read through its record: the macro button.
    TDeviceButtonEntry entry;
    // Reading entry 6 back through TDeviceButtonEntry checks that the record's fields match the
    // byte layout the builder writes.
    std::memcpy(&entry, &memory[buttons + ButtonEntryOffset(6)], sizeof entry);
    EXPECT_EQ(entry.FunctionCode, 17);
    EXPECT_EQ(entry.Param1, 0);  // macro area 0
    EXPECT_EQ(entry.Param2, 33); // its length in bytes
    EXPECT_EQ(entry.Param3, 0);
}

TEST(DeviceImage, WriteProfileToSlotSendsNothingForABadValueAndStopsAtAFailure) {
    auto profile = sampleProfile();
    profile->ConfigInfo.LEDConfig.R = 1; // sent only after the button block
    profile->ConfigInfo.CPIState[2].X = 60000;
    RecordingSink sink;
    // Every value is checked before the first request. The CPI value 60000 (666 units of 90) does
    // not fit its byte, so the sink sees nothing, even though the button block would be sent
    // before the CPI block.
    EXPECT_THROW(WriteProfileToSlot(sink, *profile, 0, {}), TDeviceValueError);
    EXPECT_TRUE(sink.requests.empty());

    profile->ConfigInfo.CPIState[2].X = 800;
    RecordingSink failing;
    // failAt = 2 makes the third request, area 1, fail. RequestsSent counts that failed request
    // too, and the write stops there, so the LED and CPI blocks are never sent.
    failing.failAt = 2;
    const auto result = WriteProfileToSlot(failing, *profile, 1, {});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.RequestsSent, 3u);
    EXPECT_EQ(failing.requests.size(), 3u);
    EXPECT_EQ(result.ErrorCode, 31u);
    EXPECT_EQ(DescribeDeviceRequest(result.FailedKind, result.FailedSlot, result.FailedArea),
              "Mode2 macro area 1");
    EXPECT_EQ(result.FailedKind, TDeviceWriteKind::MacroArea);
    EXPECT_EQ(result.FailedSlot, 1);
    EXPECT_EQ(result.FailedArea, 1);
    EXPECT_EQ(result.FailedStep, 4u); // pause, button block, pause, area 0, area 1
}
