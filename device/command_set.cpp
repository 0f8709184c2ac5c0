/*
 * Builds the fixed-size requests the filter driver takes and sends them one at a time through a
 * TDeviceRequestSink. Each request is a driver header, a command byte with its parameters, and a
 * payload. Every byte, length and address is checked before the request exists, so a value that
 * does not fit raises TDeviceValueError and nothing goes out. DescribeDeviceValueProblem words
 * such a problem in English, and TDeviceValueError takes that text as its what(). All write
 * helpers end in WriteDeviceMemory, which skips empty writes, and SendDeviceRequest, which hands a
 * copy to the sink. The shortcut presets are function-local static tables, built on first use,
 * that the getters index into.
 */
#include "device/command_set.h"

#include "device/key_code.h"

#include <cstring>

namespace {

// Only Field and Value are set, so every location argument (slot, button, level, action) stays -1
// in the raised problem. For example, 256 or -1 raises, while 0 and 255 pass.
uint8_t checkedByte(int value, TDeviceValueField field) {
    if (value < 0 || value > 255) {
        TDeviceValueProblem problem;
        problem.Field = field;
        problem.Value = value;
        throw TDeviceValueError(problem);
    }
    return static_cast<uint8_t>(value);
}

// The level prefix is built for every field but used only by the three per-level cases. Levels are
// shown from 1, so CpiLevel 3 reads "CPI level 4".
std::string fieldName(const TDeviceValueProblem& p) {
    const std::string level = "CPI level " + std::to_string(p.CpiLevel + 1);
    switch (p.Field) {
    case TDeviceValueField::None:
        break;
    case TDeviceValueField::FunctionCode:
        return "function code";
    case TDeviceValueField::WheelValue:
        return "wheel value";
    case TDeviceValueField::ConsumerUsage1:
        return "consumer usage";
    case TDeviceValueField::ConsumerUsage2:
        return "second consumer usage";
    case TDeviceValueField::ComboKey1Usage:
        return "usage of the first key";
    case TDeviceValueField::ComboKey2Usage:
        return "usage of the second key";
    case TDeviceValueField::SingleKeyUsage:
        return "usage of the key";
    case TDeviceValueField::FireRepeatCount:
        return "fire repeat count";
    case TDeviceValueField::CpiLevelCount:
        return "the CPI level count";
    case TDeviceValueField::CurrentCpiLevel:
        return "the current CPI level";
    case TDeviceValueField::CpiEnabled:
        return level + ": enabled flag";
    case TDeviceValueField::CpiX:
        return level + ": X resolution / 90";
    case TDeviceValueField::CpiY:
        return level + ": Y resolution / 90";
    case TDeviceValueField::ActionValue:
        return "macro action value";
    case TDeviceValueField::ApplyParam1:
        return "apply parameter 1";
    case TDeviceValueField::ApplyParam2:
        return "apply parameter 2";
    case TDeviceValueField::SessionStage:
        return "write session stage";
    case TDeviceValueField::ByteValue:
        return "value";
    }
    // Reached for None, which breaks out of the switch, and for any value outside the listed
    // enumerators.
    return "value";
}

// Copies units up to the first zero unit, keeps those below 0x80 and writes '?' for any other. A
// name ending in U+00E9 thus ends in "?", and a surrogate pair gives two '?'.
std::string macroName(const TDeviceValueProblem& p) {
    std::string name;
    for (char16_t unit : p.MacroName) {
        if (unit == 0)
            break;
        // Enough to recognise the macro in an English message.
        name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return "macro \"" + name + "\"";
}

} // namespace

// The prefix names only the places whose argument is set. EditedProfile wins over Slot, and a Slot
// other than 0 or 1 adds nothing. Button and Action are shown from 1. Example: Slot 0, Button 2,
// Field FunctionCode, Value 300 gives "Mode1: button 3: function code 300 does not fit its device
// byte (0..255)".
std::string DescribeDeviceValueProblem(const TDeviceValueProblem& Problem) {
    const TDeviceValueProblem& p = Problem;
    const std::string value = std::to_string(p.Value);
    std::string text;
    if (p.EditedProfile)
        text = "edited profile: ";
    else if (p.Slot == 0 || p.Slot == 1)
        text = p.Slot == 0 ? "Mode1: " : "Mode2: ";
    if (p.Button >= 0)
        text += "button " + std::to_string(p.Button + 1) + ": ";
    if (p.Action >= 0)
        text += macroName(p) + ", action " + std::to_string(p.Action + 1) + ": ";
    switch (p.Kind) {
    case TDeviceValueKind::ByteOutOfRange:
        return text + fieldName(p) + " " + value + " does not fit its device byte (0..255)";
    case TDeviceValueKind::ButtonCountOutOfRange:
        return text + "the button count " + value + " is out of range (0..15)";
    case TDeviceValueKind::TooManyMacros:
        return text + "more than five different macros are on the buttons; the mouse has room "
                      "for five";
    case TDeviceValueKind::MacroTooManyActions:
        return text + macroName(p) + " has " + value + " actions (at most 128)";
    case TDeviceValueKind::MacroLoopDoesNotFit:
        return text + macroName(p) +
               " has 128 actions and a loop count: with its loop entry it does not fit a macro "
               "area of 128 entries; remove one action or the loop count";
    case TDeviceValueKind::ActionTypeOutOfRange:
        return text + "macro action type " + value + " does not fit its 7 bits";
    case TDeviceValueKind::PollingRateUnknown:
        return text + "the polling rate " + value +
               " Hz is not one the mouse offers (125, 250, 500 or 1000 Hz)";
    case TDeviceValueKind::ProfileMissing:
        return text + "a profile to write is missing";
    case TDeviceValueKind::ActiveModeInvalid:
        return text + "the active mode " + value + " does not exist (Mode1 or Mode2)";
    // Value holds the stored profile's index, so index 0 is shown as profile 1.
    case TDeviceValueKind::StoredProfileUnreadable:
        return text + "the stored profile " + std::to_string(p.Value + 1) +
               " serving it cannot be read";
    case TDeviceValueKind::WriteTooLong:
        return text + "a memory write of " + value +
               " bytes does not fit one request (at most 2048)";
    case TDeviceValueKind::AddressOutOfRange:
        return text + "device address " + value + " is out of range (0..65535)";
    case TDeviceValueKind::SlotInvalid:
        return text + "device slot " + value + " does not exist";
    case TDeviceValueKind::MacroAreaTooLong:
        return text + "macro area " + std::to_string(p.Area) + " length " + value +
               " exceeds the area (at most 384 bytes)";
    }
    // Reached only for a Kind outside the listed enumerators.
    return text + "a value does not fit the device";
}

namespace {

// Zeroing the whole 2059-byte request first leaves every unused parameter byte and the payload at
// zero. Only the header and the command byte are then filled in.
TDeviceRequest emptyRequest(uint8_t command) {
    TDeviceRequest request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.DriverHeader, kDriverHeader, kDriverHeaderSize);
    request.CommandBlock[0] = command;
    return request;
}

} // namespace

// Both limits are checked before anything is built. Address and length go little-endian into bytes
// 1..2 and 3..4. For example, address 2376 (Mode2 CPI block, 72 + 2304) gives 0x48, 0x09, and
// length 32 gives 0x20, 0x00.
TDeviceRequest MakeWriteMemoryRequest(const void* Data, std::size_t Length, uint32_t Address) {
    if (Length > kDevicePayloadSize)
        throw TDeviceValueError(
            {.Kind = TDeviceValueKind::WriteTooLong, .Value = static_cast<long long>(Length)});
    if (Address > 0xFFFF)
        throw TDeviceValueError({.Kind = TDeviceValueKind::AddressOutOfRange, .Value = Address});
    TDeviceRequest request = emptyRequest(DeviceCommandWriteMemory);
    request.CommandBlock[1] = static_cast<uint8_t>(Address & 0xFF);
    request.CommandBlock[2] = static_cast<uint8_t>(Address >> 8);
    request.CommandBlock[3] = static_cast<uint8_t>(Length & 0xFF);
    request.CommandBlock[4] = static_cast<uint8_t>(Length >> 8);
    request.CommandBlock[5] = kWriteMemoryFiller;
    request.CommandBlock[6] = kWriteMemoryFiller;
    request.CommandBlock[7] = kWriteMemoryFiller;
    // Data is not read for length 0, so it may then be null; the payload stays zero.
    if (Length > 0)
        std::memcpy(request.Payload, Data, Length);
    return request;
}

// Either parameter outside 0..255 raises before a request is returned.
TDeviceRequest MakeApplyRequest(int P1, int P2) {
    TDeviceRequest request = emptyRequest(DeviceCommandApply);
    request.CommandBlock[1] = checkedByte(P1, TDeviceValueField::ApplyParam1);
    request.CommandBlock[2] = checkedByte(P2, TDeviceValueField::ApplyParam2);
    return request;
}

TDeviceRequest MakeWriteSessionRequest(int Stage) {
    TDeviceRequest request = emptyRequest(DeviceCommandWriteSession);
    request.CommandBlock[1] = checkedByte(Stage, TDeviceValueField::SessionStage);
    return request;
}

// The sink may write the driver's answer into the buffer it is given, so that answer lands in this
// local copy. The full struct size, 2059, is always sent.
uint32_t SendDeviceRequest(TDeviceRequestSink& Channel, const TDeviceRequest& Request) {
    TDeviceRequest buffer = Request;
    return Channel.DeviceRW(&buffer, sizeof buffer, DeviceCommandCode);
}

uint32_t WriteDeviceMemory(TDeviceRequestSink& Channel, const void* Data, std::size_t Length,
                           uint32_t Address) {
    // No request reaches the sink for an empty write; this is how an unused macro area is left
    // out.
    if (Length == 0)
        return kDeviceErrorSuccess;
    return SendDeviceRequest(Channel, MakeWriteMemoryRequest(Data, Length, Address));
}

uint32_t SendApplyCommand(TDeviceRequestSink& Channel, int P1, int P2) {
    return SendDeviceRequest(Channel, MakeApplyRequest(P1, P2));
}

uint32_t SendWriteSession(TDeviceRequestSink& Channel, int Stage) {
    return SendDeviceRequest(Channel, MakeWriteSessionRequest(Stage));
}

uint32_t WriteDeviceByte(TDeviceRequestSink& Channel, int Value, uint32_t Address) {
    // The range check comes before any request, so a bad value sends nothing.
    const uint8_t byte = checkedByte(Value, TDeviceValueField::ByteValue);
    return WriteDeviceMemory(Channel, &byte, 1, Address);
}

uint32_t WriteCpiBlock(TDeviceRequestSink& Channel, const TCpiBlock& Block, uint32_t Address) {
    return WriteDeviceMemory(Channel, Block.data(), Block.size(), Address);
}

uint32_t WriteLedBlock(TDeviceRequestSink& Channel, const TLedBlock& Block, uint32_t Address) {
    return WriteDeviceMemory(Channel, Block.data(), Block.size(), Address);
}

uint32_t WriteButtonBlock(TDeviceRequestSink& Channel, const TButtonBlock& Block,
                          uint32_t Address) {
    return WriteDeviceMemory(Channel, Block.data(), Block.size(), Address);
}

uint32_t WriteMacroBlocks(TDeviceRequestSink& Channel, const TMacroDeviceImage& Image, int Slot) {
    if (Slot < 0 || Slot >= kDeviceSlots)
        throw TDeviceValueError({.Kind = TDeviceValueKind::SlotInvalid, .Value = Slot});
    for (int area = 0; area < kMacroAreaCount; ++area) {
        if (Image.Lengths[area] > kMacroAreaSize)
            throw TDeviceValueError({.Kind = TDeviceValueKind::MacroAreaTooLong,
                                     .Value = Image.Lengths[area],
                                     .Area = area});
    }
    for (int area = 0; area < kMacroAreaCount; ++area) {
        const uint32_t error = WriteDeviceMemory(Channel, Image.Areas[area], Image.Lengths[area],
                                                 MacroAreaAddress(Slot, area));
        if (error != kDeviceErrorSuccess)
            return error;
    }
    return kDeviceErrorSuccess;
}

// --- Shortcut presets ---------------------------------------------------------

namespace {

// The lists are value-initialised, so every entry past the filled ones (8 basic, 6 advanced) stays
// an all-zero combination.
struct ComboPresets {
    TCOMBOKEYINFO basic[kShortcutPresetCapacity]{};
    TCOMBOKEYINFO advanced[kShortcutPresetCapacity]{};
};

// Only the first key and the modifier are set; every other field stays zero.
TCOMBOKEYINFO combo(uint16_t modifier, uint16_t key) {
    TCOMBOKEYINFO info{};
    info.nKeyValue1 = key;
    info.nModifier = modifier;
    return info;
}

// Both combination lists are made together on first use; the function-local
// static makes that safe when two threads ask first.
const ComboPresets& comboPresets() {
    static const ComboPresets presets = [] {
        ComboPresets p;
        // Cut, Copy, Paste, Select All, Find, New, Print, Save: Ctrl + key.
        const char basicKeys[kBasicCommandPresetCount] = {'X', 'C', 'V', 'A', 'F', 'N', 'P', 'S'};
        // The letters are stored as their character values, so 'X' becomes key value 88.
        for (int i = 0; i < kBasicCommandPresetCount; ++i)
            p.basic[i] = combo(ComboModCtrl, static_cast<uint16_t>(basicKeys[i]));
        p.advanced[0] = combo(ComboModAlt, 9);   // Switch Window: Alt+Tab
        p.advanced[1] = combo(ComboModAlt, 115); // Close Window: Alt+F4
        p.advanced[2] = combo(ComboModWin, 'E'); // Open Explorer
        p.advanced[3] = combo(ComboModWin, 'R'); // Run
        p.advanced[4] = combo(ComboModWin, 'D'); // Show Desktop
        p.advanced[5] = combo(ComboModWin, 'L'); // Lock PC
        return p;
    }();
    return presets;
}

struct MediaPresets {
    THID_CODE_INFO media[kShortcutPresetCapacity]{};
};

// Each key number is converted with VKToHIDCode, using 1 as its second argument. A result of
// 0xFFFF is stored as 0, so a key without a usage leaves an empty entry rather than 0xFFFF.
const MediaPresets& mediaPresets() {
    static const MediaPresets presets = [] {
        MediaPresets p;
        // Play/Pause, Stop, Previous, Next, Volume Up, Volume Down, Mute.
        const int keys[kMediaCommandPresetCount] = {179, 178, 177, 176, 175, 174, 173};
        for (int i = 0; i < kMediaCommandPresetCount; ++i) {
            const int usage = VKToHIDCode(keys[i], 1);
            p.media[i].nKeyValue1 = static_cast<uint16_t>(usage == 0xFFFF ? 0 : usage);
        }
        return p;
    }();
    return presets;
}

} // namespace

// The bound is the capacity, not the preset count, so indices 8..49 succeed and copy a zero entry.
// The first call of either combination getter builds both lists.
bool GetBasicCommandPreset(int Index, TCOMBOKEYINFO& Result) {
    if (Index < 0 || Index >= kShortcutPresetCapacity)
        return false;
    Result = comboPresets().basic[Index];
    return true;
}

bool GetAdvancedCommandPreset(int Index, TCOMBOKEYINFO& Result) {
    if (Index < 0 || Index >= kShortcutPresetCapacity)
        return false;
    Result = comboPresets().advanced[Index];
    return true;
}

// The first call converts the seven media keys; later calls only copy an entry.
bool GetMediaCommandPreset(int Index, THID_CODE_INFO& Result) {
    if (Index < 0 || Index >= kShortcutPresetCapacity)
        return false;
    Result = mediaPresets().media[Index];
    return true;
}
