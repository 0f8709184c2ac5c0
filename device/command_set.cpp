#include "device/command_set.h"

#include "device/key_code.h"

#include <cstring>

namespace {

uint8_t checkedByte(int value, const char* what) {
    if (value < 0 || value > 255)
        throw TDeviceValueError(std::string(what) + " " + std::to_string(value) +
                                " does not fit its device byte (0..255)");
    return static_cast<uint8_t>(value);
}

TDeviceRequest emptyRequest(uint8_t command) {
    TDeviceRequest request;
    std::memset(&request, 0, sizeof request);
    request.DriverHeader[0] = 0x16;
    request.DriverHeader[1] = 0x10;
    request.DriverHeader[2] = 0x00;
    request.CommandBlock[0] = command;
    return request;
}

} // namespace

TDeviceRequest MakeWriteMemoryRequest(const void* Data, std::size_t Length, uint32_t Address) {
    if (Length > kDevicePayloadSize)
        throw TDeviceValueError("a memory write of " + std::to_string(Length) +
                                " bytes does not fit one request (at most 2048)");
    if (Address > 0xFFFF)
        throw TDeviceValueError("device address " + std::to_string(Address) +
                                " is out of range (0..65535)");
    TDeviceRequest request = emptyRequest(DeviceCommandWriteMemory);
    request.CommandBlock[1] = static_cast<uint8_t>(Address & 0xFF);
    request.CommandBlock[2] = static_cast<uint8_t>(Address >> 8);
    request.CommandBlock[3] = static_cast<uint8_t>(Length & 0xFF);
    request.CommandBlock[4] = static_cast<uint8_t>(Length >> 8);
    request.CommandBlock[5] = 0xFA;
    request.CommandBlock[6] = 0xFA;
    request.CommandBlock[7] = 0xFA;
    if (Length > 0)
        std::memcpy(request.Payload, Data, Length);
    return request;
}

TDeviceRequest MakeApplyRequest(int P1, int P2) {
    TDeviceRequest request = emptyRequest(DeviceCommandApply);
    request.CommandBlock[1] = checkedByte(P1, "apply parameter 1");
    request.CommandBlock[2] = checkedByte(P2, "apply parameter 2");
    return request;
}

TDeviceRequest MakeWriteSessionRequest(int Stage) {
    TDeviceRequest request = emptyRequest(DeviceCommandWriteSession);
    request.CommandBlock[1] = checkedByte(Stage, "write session stage");
    return request;
}

uint32_t SendDeviceRequest(TDeviceRequestSink& Channel, const TDeviceRequest& Request) {
    TDeviceRequest buffer = Request;
    return Channel.DeviceRW(&buffer, sizeof buffer, DeviceCommandCode);
}

uint32_t WriteDeviceMemory(TDeviceRequestSink& Channel, const void* Data, std::size_t Length,
                           uint32_t Address) {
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
    const uint8_t byte = checkedByte(Value, "value");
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
        throw TDeviceValueError("device slot " + std::to_string(Slot) + " does not exist");
    for (int area = 0; area < kMacroAreaCount; ++area) {
        if (Image.Lengths[area] > kMacroAreaSize)
            throw TDeviceValueError("macro area " + std::to_string(area) + " length " +
                                    std::to_string(Image.Lengths[area]) +
                                    " exceeds the area (at most 384 bytes)");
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

struct ComboPresets {
    TCOMBOKEYINFO basic[kShortcutPresetCapacity]{};
    TCOMBOKEYINFO advanced[kShortcutPresetCapacity]{};
};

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

bool GetMediaCommandPreset(int Index, THID_CODE_INFO& Result) {
    if (Index < 0 || Index >= kShortcutPresetCapacity)
        return false;
    Result = mediaPresets().media[Index];
    return true;
}
