// What the programs ask about the running Windows: 32 or 64 bits, whether it
// is Windows XP x64, and where the Windows folder is. On Linux the answers
// are fixed for this machine (64-bit, not XP x64); tests set them as they
// need, and the Windows folder lives under the state root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkoran::platform {

struct SystemInfo {
    bool is64Bit = true;                 // IsWow64Process on a 64-bit native processor
    bool isXp64 = false;                 // Windows XP Professional x64
    std::filesystem::path windowsFolder; // GetWindowsDirectoryW

    // The answers for this machine, with the Windows folder <root>/windows.
    static SystemInfo forMachine(const std::filesystem::path& stateRoot);

    // <Windows>/System32/Drivers, where kernel driver files are installed.
    std::filesystem::path driversFolder() const;
};

// The file of a program named as Windows names it ("DIFxCmd.exe") in a
// folder: programs here carry no ".exe", so the suffix is dropped (any case).
std::filesystem::path programFile(const std::filesystem::path& folder, std::u16string_view name);

} // namespace velkoran::platform
