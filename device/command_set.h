// The requests the programs send to the mouse's filter driver: the control
// code, the 2059-byte request buffer, the three commands, the write
// primitives, the device memory map and the block sizes, and the shortcut
// presets that button functions take their keys from.
//
// Everything goes through a TDeviceRequestSink: the device channel in the
// programs, a recording sink in tests and in dry runs.
#pragma once

#include "platform/device_io.h"
#include "profile/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// --- Control code and request buffer -------------------------------------

constexpr uint32_t MakeControlCode(uint32_t DeviceType, uint32_t Function, uint32_t Method,
                                   uint32_t Access) {
    return (DeviceType << 16) | (Access << 14) | (Function << 2) | Method;
}

// Buffered request of device type 0x8000, function 0x1000, any access.
inline constexpr uint32_t DeviceCommandCode = MakeControlCode(0x8000, 0x1000, 0, 0);
static_assert(DeviceCommandCode == 0x80004000);

inline constexpr std::size_t kDevicePayloadSize = 2048;

// The three bytes every request starts with; the driver refuses a request
// without them.
inline constexpr std::size_t kDriverHeaderSize = 3;
inline constexpr uint8_t kDriverHeader[kDriverHeaderSize] = {0x16, 0x10, 0x00};

// Bytes 5..7 of a memory write's command block, after address and length.
inline constexpr uint8_t kWriteMemoryFiller = 0xFA;

// One request, sent as input and received as output of the same length.
struct TDeviceRequest {
    uint8_t DriverHeader[kDriverHeaderSize]; // kDriverHeader
    uint8_t CommandBlock[8];                 // command, then seven parameter bytes
    uint8_t Payload[kDevicePayloadSize];     // data of a memory write; zero otherwise
};
static_assert(sizeof(TDeviceRequest) == 2059);
static_assert(offsetof(TDeviceRequest, CommandBlock) == 3);
static_assert(offsetof(TDeviceRequest, Payload) == 11);

// Commands (byte 0 of CommandBlock).
enum : uint8_t {
    DeviceCommandApply = 1,        // the mouse takes over what was written
    DeviceCommandWriteMemory = 2,  // store payload bytes at an address
    DeviceCommandWriteSession = 6, // stage 0 opens, stage 1 closes a write sequence
};

// Windows error codes as the request sink returns them: those of the
// platform's device calls (velkoran::platform::DeviceError). The two the
// device library names most often are kept under their short names.
inline constexpr uint32_t kDeviceErrorSuccess = velkoran::platform::kErrorSuccess;
inline constexpr uint32_t kDeviceErrorNotReady =
    velkoran::platform::kErrorNotReady; // the device name cannot be opened

// --- Device memory map -----------------------------------------------------

inline constexpr int kDeviceSlots = 2;
inline constexpr int kMacroAreaCount = 5;
inline constexpr std::size_t kCpiBlockSize = 32;
inline constexpr std::size_t kButtonBlockSize = 81;
inline constexpr std::size_t kMacroAreaSize = 384;
inline constexpr std::size_t kLedBlockSize = 6;
inline constexpr int kMacroAreaEntries = 128; // entries of 3 bytes
inline constexpr int kButtonBlockButtons = 20;

inline constexpr uint16_t kAddressActiveSlot = 64; // shared: 0 = Mode1, 1 = Mode2
inline constexpr uint16_t kAddressReportRate = 69; // shared
inline constexpr uint16_t kSlotDistance = 2304;    // Mode2 lies this far above Mode1

// Addresses of one slot's blocks; Slot is 0 (Mode1) or 1 (Mode2).
constexpr uint16_t CpiBlockAddress(int Slot) {
    return uint16_t(72 + Slot * kSlotDistance);
}
constexpr uint16_t ButtonBlockAddress(int Slot) {
    return uint16_t(144 + Slot * kSlotDistance);
}
constexpr uint16_t MacroAreaAddress(int Slot, int Area) {
    return uint16_t(209 + Area * kMacroAreaSize + Slot * kSlotDistance);
}
constexpr uint16_t LedBlockAddress(int Slot) {
    return uint16_t(2177 + Slot * kSlotDistance);
}

// One button of the button block: its function code and three parameters.
struct TDeviceButtonEntry {
    uint8_t FunctionCode;
    uint8_t Param1;
    uint8_t Param2;
    uint8_t Param3;
};
static_assert(sizeof(TDeviceButtonEntry) == 4);

// The button block is the button count followed by kButtonBlockButtons
// entries; entry i starts at this offset.
constexpr std::size_t ButtonEntryOffset(int Button) {
    return 1 + sizeof(TDeviceButtonEntry) * static_cast<std::size_t>(Button);
}
static_assert(ButtonEntryOffset(kButtonBlockButtons) == kButtonBlockSize);

// The button block runs into macro area 0 of its slot: entries 0..15 lie
// before the area (144..208 in Mode1), entries 16..19 on its first 16 bytes
// (209..224). The button block must therefore be written before the macro
// areas, so that a macro's bytes stand there in the end; a macro written
// first would be cut by the zero entries of the button block.
inline constexpr int kButtonEntriesBeforeMacroArea = 16;
static_assert(ButtonBlockAddress(0) + ButtonEntryOffset(kButtonEntriesBeforeMacroArea) ==
              MacroAreaAddress(0, 0));
static_assert(ButtonBlockAddress(0) + kButtonBlockSize - MacroAreaAddress(0, 0) == 16);
static_assert(ButtonBlockAddress(1) + kButtonBlockSize - MacroAreaAddress(1, 0) == 16);

using TCpiBlock = std::array<uint8_t, kCpiBlockSize>;
using TButtonBlock = std::array<uint8_t, kButtonBlockSize>;
using TLedBlock = std::array<uint8_t, kLedBlockSize>;

// The macro areas of one slot, built in memory and never stored. Area k goes
// to macro area k of the slot with Lengths[k] bytes; an area of length 0 is
// not written.
struct TMacroDeviceImage {
    uint8_t Areas[kMacroAreaCount][kMacroAreaSize];
    uint32_t Lengths[kMacroAreaCount];
};
static_assert(sizeof(TMacroDeviceImage) == 1940);

// --- Errors ---------------------------------------------------------------------

// What kind of value does not fit where the device wants it.
enum class TDeviceValueKind {
    ByteOutOfRange,          // Field (of Button, CpiLevel or Action) is not 0..255: Value
    ButtonCountOutOfRange,   // the stored button count is not 0..15: Value
    TooManyMacros,           // a sixth different macro on the buttons
    MacroTooManyActions,     // Macro has Value actions (at most 128)
    MacroLoopDoesNotFit,     // Macro has 128 actions and a loop count
    ActionTypeOutOfRange,    // Action of Macro has the type Value (0..127)
    PollingRateUnknown,      // Value Hz is not 125, 250, 500 or 1000
    ProfileMissing,          // a profile to write was not given
    ActiveModeInvalid,       // the active mode Value is neither 0 nor 1
    StoredProfileUnreadable, // the stored profile Value (0..4) serving Slot cannot be read
    WriteTooLong,            // a memory write of Value bytes (at most 2048)
    AddressOutOfRange,       // device address Value (0..65535)
    SlotInvalid,             // device slot Value
    MacroAreaTooLong,        // macro area Area has the length Value (at most 384)
};

// The value of a ByteOutOfRange problem.
enum class TDeviceValueField {
    None,
    FunctionCode,    // of Button
    WheelValue,      // of Button
    ConsumerUsage1,  // of Button
    ConsumerUsage2,  // of Button
    ComboKey1Usage,  // HID usage of the first key of Button's combination
    ComboKey2Usage,  // HID usage of the second key
    SingleKeyUsage,  // HID usage of Button's key
    FireRepeatCount, // of Button
    CpiLevelCount,
    CurrentCpiLevel,
    CpiEnabled,   // of CpiLevel
    CpiX,         // X resolution / 90 of CpiLevel
    CpiY,         // Y resolution / 90 of CpiLevel
    ActionValue,  // a value byte of Action of Macro
    ApplyParam1,  // of the take-over command
    ApplyParam2,  // of the take-over command
    SessionStage, // of the write session command
    ByteValue,    // a single byte written to an address
};

// A value that does not fit, as a code with its arguments, so that a window
// can word it in its own language. -1 (or an empty name) where an argument
// does not apply.
struct TDeviceValueProblem {
    TDeviceValueKind Kind = TDeviceValueKind::ByteOutOfRange;
    TDeviceValueField Field = TDeviceValueField::None;
    long long Value = 0;
    bool EditedProfile = false; // about the profile being edited (its CPI block or rate)
    int Slot = -1;              // about the profile serving Mode1 (0) or Mode2 (1)
    int Button = -1;            // stored button 0..14
    int CpiLevel = -1;          // 0..9
    int Area = -1;              // macro area 0..4
    int MacroIndex = -1;        // nMacroIndex of the macro
    std::u16string MacroName{}; // szMacroName of the macro
    int Action = -1;            // action 0..127 of the macro
};

// The problem in English, for the command-line tool and logs: "Mode2: CPI
// level 4: Y resolution / 90 333 does not fit its device byte (0..255)".
std::string DescribeDeviceValueProblem(const TDeviceValueProblem& Problem);

// A value that does not fit where the device wants it (a byte of a block, a
// macro area, a request). Raised before anything of the affected block is
// sent; the Apply sequence checks every block before its first request.
// what() is DescribeDeviceValueProblem of the problem.
class TDeviceValueError : public std::runtime_error {
public:
    explicit TDeviceValueError(const TDeviceValueProblem& Problem)
        : std::runtime_error(DescribeDeviceValueProblem(Problem)), FProblem(Problem) {}
    const TDeviceValueProblem& problem() const { return FProblem; }

private:
    TDeviceValueProblem FProblem;
};

// --- Request sink -------------------------------------------------------------

// Where requests go. The device channel sends them to the driver; tests and
// dry runs record them. DeviceRW sends Count bytes of Buffer with the control
// code and may write the driver's answer back into Buffer; the result is a
// Windows error code, 0 on success (21 when the device cannot be opened).
class TDeviceRequestSink {
public:
    virtual ~TDeviceRequestSink() = default;
    virtual uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) = 0;
};

// --- Building and sending requests ----------------------------------------------

// The request of each command. Raise TDeviceValueError for a parameter above
// 255, a length above 2048 or an address above 65535.
TDeviceRequest MakeWriteMemoryRequest(const void* Data, std::size_t Length, uint32_t Address);
TDeviceRequest MakeApplyRequest(int P1, int P2);
TDeviceRequest MakeWriteSessionRequest(int Stage);

// Sends one whole request (2059 bytes, DeviceCommandCode). The request is
// copied first, so the driver's answer does not change the caller's record.
uint32_t SendDeviceRequest(TDeviceRequestSink& Channel, const TDeviceRequest& Request);

// The write primitives: one request each (WriteMacroBlocks up to five). They
// return the sink's error code; WriteMacroBlocks stops at the first area that
// fails and returns its code. A memory write of length 0 sends nothing.
uint32_t WriteDeviceMemory(TDeviceRequestSink& Channel, const void* Data, std::size_t Length,
                           uint32_t Address);
uint32_t SendApplyCommand(TDeviceRequestSink& Channel, int P1, int P2);
uint32_t SendWriteSession(TDeviceRequestSink& Channel, int Stage);
uint32_t WriteDeviceByte(TDeviceRequestSink& Channel, int Value, uint32_t Address);
uint32_t WriteCpiBlock(TDeviceRequestSink& Channel, const TCpiBlock& Block, uint32_t Address);
uint32_t WriteLedBlock(TDeviceRequestSink& Channel, const TLedBlock& Block, uint32_t Address);
uint32_t WriteButtonBlock(TDeviceRequestSink& Channel, const TButtonBlock& Block, uint32_t Address);
uint32_t WriteMacroBlocks(TDeviceRequestSink& Channel, const TMacroDeviceImage& Image, int Slot);

// --- Shortcut presets -------------------------------------------------------------

// Each list has room for 50 entries; menu items 1501xx, 1502xx and 1503xx
// take entry xx - 1 of the basic, advanced and media list. Unused entries are
// zero. An index outside 0..49 returns false and leaves Result untouched.
inline constexpr int kShortcutPresetCapacity = 50;
inline constexpr int kBasicCommandPresetCount = 8;
inline constexpr int kAdvancedCommandPresetCount = 6;
inline constexpr int kMediaCommandPresetCount = 7;

bool GetBasicCommandPreset(int Index, TCOMBOKEYINFO& Result);
bool GetAdvancedCommandPreset(int Index, TCOMBOKEYINFO& Result);
bool GetMediaCommandPreset(int Index, THID_CODE_INFO& Result);
