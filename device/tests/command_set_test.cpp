/*
 * Checks the bytes each write helper hands to the sink: a 3-byte driver header, an 8-byte command
 * block and up to 2048 payload bytes, zero-padded to 2059 and sent with control code 0x80004000.
 * Memory writes put the command 2, a little-endian address and length and the FA filler in the
 * command block. Values that do not fit their bytes throw TDeviceValueError before anything is
 * sent, and the sink's error code comes back unchanged. The last tests cover macro area addresses
 * and the shortcut preset tables.
 */
#include "device/command_set.h"
#include "device_test_support.h"

#include <gtest/gtest.h>

using velkoran::testing::hexBytes;
using velkoran::testing::range;
using velkoran::testing::RecordingSink;

namespace {

// Header, command block and payload of a request as the driver expects it.
std::vector<uint8_t> expectedRequest(const std::string& commandBlock,
                                     const std::string& payload = "") {
    // 3 header bytes + 8 command bytes + 2048 payload bytes = 2059, the size of every request.
    std::vector<uint8_t> bytes = hexBytes("16 10 00 " + commandBlock);
    const auto data = hexBytes(payload);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.resize(2059, 0);
    return bytes;
}

} // namespace

TEST(CommandSet, ControlCode) {
    EXPECT_EQ(DeviceCommandCode, 0x80004000u);
    // Matches the standard control code layout: 0x22 << 16 | access 1 << 14 | 0x801 << 2 | method
    // 2 = 0x220000 + 0x4000 + 0x2004 + 2 = 0x226006.
    EXPECT_EQ(MakeControlCode(0x22, 0x801, 2, 1), 0x00226006u);
}

TEST(CommandSet, RequestOfEachCommand) {
    RecordingSink sink;
    EXPECT_EQ(WriteDeviceByte(sink, 1, 64), 0u);
    EXPECT_EQ(SendApplyCommand(sink, 1, 1), 0u);
    EXPECT_EQ(SendApplyCommand(sink, 0, 0), 0u);
    EXPECT_EQ(SendWriteSession(sink, 0), 0u);
    EXPECT_EQ(SendWriteSession(sink, 1), 0u);
    const uint8_t data[] = {0xDE, 0xAD, 0xBE};
    EXPECT_EQ(WriteDeviceMemory(sink, data, 3, 4481), 0u);
    ASSERT_EQ(sink.requests.size(), 6u);
    // Addresses and lengths are little-endian: 64 is 40 00, 4481 (0x1181) is 81 11, and bytes 5 to
    // 7 are always FA for a memory write.
    const std::vector<uint8_t> expected[] = {
        expectedRequest("02 40 00 01 00 FA FA FA", "01"),
        expectedRequest("01 01 01 00 00 00 00 00"),
        expectedRequest("01 00 00 00 00 00 00 00"),
        expectedRequest("06 00 00 00 00 00 00 00"),
        expectedRequest("06 01 00 00 00 00 00 00"),
        expectedRequest("02 81 11 03 00 FA FA FA", "DE AD BE"),
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.requests[i].bytes, expected[i]) << "request " << i;
        EXPECT_EQ(sink.requests[i].count, 2059u);
        EXPECT_EQ(sink.requests[i].code, 0x80004000u);
    }
}

TEST(CommandSet, BlockWritesAndLongestPayload) {
    RecordingSink sink;
    TCpiBlock cpi{};
    cpi[0] = 4;
    cpi[31] = 0x77;
    TLedBlock led = {0x00, 0xFF, 0xFF, 1, 3, 5};
    TButtonBlock buttons{};
    buttons[0] = 11;
    buttons[80] = 0x42;
    WriteCpiBlock(sink, cpi, 2376);
    WriteLedBlock(sink, led, 2177);
    WriteButtonBlock(sink, buttons, 144);
    std::vector<uint8_t> big(2048, 0x5A);
    WriteDeviceMemory(sink, big.data(), big.size(), 0xFFFF);
    ASSERT_EQ(sink.requests.size(), 4u);
    // 2376 is 0x0948 and the CPI block is 32 (0x20) bytes; the button block is 81 (0x51) bytes at
    // 144 (0x90).
    EXPECT_EQ(sink.requests[0].commandBlock(), hexBytes("02 48 09 20 00 FA FA FA"));
    EXPECT_EQ(sink.requests[0].bytes[11], 4);
    EXPECT_EQ(sink.requests[0].bytes[11 + 31], 0x77);
    EXPECT_EQ(sink.requests[1].bytes,
              expectedRequest("02 81 08 06 00 FA FA FA", "00 FF FF 01 03 05"));
    EXPECT_EQ(sink.requests[2].commandBlock(), hexBytes("02 90 00 51 00 FA FA FA"));
    EXPECT_EQ(sink.requests[2].bytes[11 + 80], 0x42);
    EXPECT_EQ(sink.requests[2].bytes[11 + 81], 0); // beyond the data: zero
    // A 2048-byte payload at 0xFFFF fills the request to its last byte, so the final byte is
    // payload, not padding.
    EXPECT_EQ(sink.requests[3].commandBlock(), hexBytes("02 FF FF 00 08 FA FA FA"));
    EXPECT_EQ(sink.requests[3].bytes.back(), 0x5A);
}

TEST(CommandSet, NothingSentForEmptyWriteOrValuesThatDoNotFit) {
    RecordingSink sink;
    EXPECT_EQ(WriteDeviceMemory(sink, nullptr, 0, 64), 0u);
    std::vector<uint8_t> tooLong(2049);
    // 2049 bytes is one more than a request holds; the address 65536 needs 17 bits, and 256 and -1
    // fall outside a byte.
    EXPECT_THROW(WriteDeviceMemory(sink, tooLong.data(), tooLong.size(), 64), TDeviceValueError);
    EXPECT_THROW(WriteDeviceByte(sink, 1, 65536), TDeviceValueError);
    EXPECT_THROW(WriteDeviceByte(sink, 256, 64), TDeviceValueError);
    EXPECT_THROW(WriteDeviceByte(sink, -1, 64), TDeviceValueError);
    EXPECT_THROW(SendApplyCommand(sink, 256, 0), TDeviceValueError);
    EXPECT_THROW(SendWriteSession(sink, 300), TDeviceValueError);
    EXPECT_TRUE(sink.requests.empty());
}

TEST(CommandSet, ErrorCodeOfTheSinkIsReturned) {
    RecordingSink sink;
    sink.failAt = 0;
    sink.failCode = 21;
    EXPECT_EQ(SendWriteSession(sink, 0), 21u);
}

TEST(CommandSet, MacroBlocksGoToTheAreasOfTheSlotAndStopAtAFailure) {
    TMacroDeviceImage image{};
    image.Lengths[0] = 6;
    image.Lengths[2] = 3;
    image.Lengths[4] = 384;
    image.Areas[0][5] = 0x66;
    image.Areas[4][383] = 0x44;
    RecordingSink sink;
    // Only areas with a nonzero length are sent. Areas are 384 bytes apart from the slot's first
    // area: for slot 1, 2513, 2513 + 768 = 3281 for area 2 and 2513 + 1536 = 4049 for area 4; 384
    // is 80 01.
    EXPECT_EQ(WriteMacroBlocks(sink, image, 1), 0u);
    ASSERT_EQ(sink.requests.size(), 3u);
    EXPECT_EQ(sink.requests[0].commandBlock(), hexBytes("02 D1 09 06 00 FA FA FA")); // 2513
    EXPECT_EQ(sink.requests[0].data(), hexBytes("00 00 00 00 00 66"));
    EXPECT_EQ(sink.requests[1].commandBlock(), hexBytes("02 D1 0C 03 00 FA FA FA")); // 3281
    EXPECT_EQ(sink.requests[2].commandBlock(), hexBytes("02 D1 0F 80 01 FA FA FA")); // 4049
    EXPECT_EQ(sink.requests[2].bytes[11 + 383], 0x44);

    RecordingSink slot0;
    WriteMacroBlocks(slot0, image, 0);
    ASSERT_EQ(slot0.requests.size(), 3u);
    // Slot 0's areas start 2304 (six areas of 384) below slot 1's: 209, 977, 1745.
    EXPECT_EQ(slot0.requests[0].address(), 209u);
    EXPECT_EQ(slot0.requests[1].address(), 977u);
    EXPECT_EQ(slot0.requests[2].address(), 1745u);

    RecordingSink failing;
    failing.failAt = 0;
    // The first refused area ends the write, so areas 2 and 4 are never sent.
    EXPECT_EQ(WriteMacroBlocks(failing, image, 0), 31u);
    EXPECT_EQ(failing.requests.size(), 1u);

    image.Lengths[1] = 385; // longer than an area: refused before anything is sent
    RecordingSink refused;
    EXPECT_THROW(WriteMacroBlocks(refused, image, 0), TDeviceValueError);
    EXPECT_TRUE(refused.requests.empty());
}

TEST(CommandSet, ShortcutPresets) {
    struct Combo {
        int index;
        uint16_t key;
        uint16_t modifier;
    };
    const Combo basic[] = {{0, 'X', 2}, {1, 'C', 2}, {2, 'V', 2}, {3, 'A', 2},
                           {4, 'F', 2}, {5, 'N', 2}, {6, 'P', 2}, {7, 'S', 2}};
    const Combo advanced[] = {{0, 9, 1},   {1, 115, 1}, {2, 'E', 8},
                              {3, 'R', 8}, {4, 'D', 8}, {5, 'L', 8}};
    for (const auto& c : basic) {
        TCOMBOKEYINFO info{};
        ASSERT_TRUE(GetBasicCommandPreset(c.index, info));
        EXPECT_EQ(info.nKeyValue1, c.key);
        EXPECT_EQ(info.nModifier, c.modifier);
        EXPECT_EQ(info.nKey1Extended, 0);
        EXPECT_EQ(info.nKeyValue2, 0);
        EXPECT_EQ(info.nKey2Extended, 0);
    }
    for (const auto& c : advanced) {
        TCOMBOKEYINFO info{};
        ASSERT_TRUE(GetAdvancedCommandPreset(c.index, info));
        EXPECT_EQ(info.nKeyValue1, c.key);
        EXPECT_EQ(info.nModifier, c.modifier);
    }
    const uint16_t media[] = {205, 183, 182, 181, 233, 234, 226};
    for (int i = 0; i < 7; ++i) {
        THID_CODE_INFO info{1, 1, 1};
        ASSERT_TRUE(GetMediaCommandPreset(i, info));
        EXPECT_EQ(info.nKeyValue1, media[i]);
        EXPECT_EQ(info.nKeyValue2, 0);
        EXPECT_EQ(info.nModifier, 0);
    }
    // Entries beyond the listed ones are zero; beyond 49 nothing is touched.
    TCOMBOKEYINFO combo{7, 7, 7, 7, 7};
    // Indices 0 to 49 are valid; those past the listed presets clear the entry and still return
    // true, while 50 and -1 return false and leave it untouched.
    ASSERT_TRUE(GetBasicCommandPreset(49, combo));
    EXPECT_EQ(combo.nKeyValue1, 0);
    EXPECT_EQ(combo.nModifier, 0);
    combo = {7, 7, 7, 7, 7};
    EXPECT_FALSE(GetAdvancedCommandPreset(50, combo));
    EXPECT_FALSE(GetBasicCommandPreset(-1, combo));
    EXPECT_EQ(combo.nKeyValue1, 7);
    THID_CODE_INFO hid{9, 9, 9};
    EXPECT_FALSE(GetMediaCommandPreset(50, hid));
    EXPECT_EQ(hid.nKeyValue1, 9);
    ASSERT_TRUE(GetMediaCommandPreset(7, hid));
    EXPECT_EQ(hid.nKeyValue1, 0);
}

TEST(CommandSet, NamedWireBytes) {
    const TDeviceRequest write = MakeWriteMemoryRequest("\x01", 1, 64);
    // The request's header must equal the named kDriverHeader bytes, and the filler constant is
    // the FA seen in every memory write.
    EXPECT_EQ(range(write.DriverHeader, kDriverHeaderSize), range(kDriverHeader, 3));
    EXPECT_EQ(range(kDriverHeader, 3), hexBytes("16 10 00"));
    EXPECT_EQ(range(write.CommandBlock + 5, 3), std::vector<uint8_t>(3, kWriteMemoryFiller));
    EXPECT_EQ(kWriteMemoryFiller, 0xFA);
}
