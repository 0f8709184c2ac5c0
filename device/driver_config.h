// The driver settings and hardware ID lists of "config.ini", which lies in
// the program folder beside the programs that reach the mouse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Section "DEVICE" of "config.ini"; every key has a default.
struct TDriverInfo {
    std::u16string InfFileName = u"usbqvrt00001.inf";
    std::u16string FileName = u"usbqvrt00001.sys";
    std::u16string ServiceName = u"usbqvrt00001";
    std::u16string ServiceNamex86 = u"usbqvrt00001";
    std::u16string ServiceNamex64 = u"usbqvrt00001";
    std::u16string DeviceName = u"usbqvrt00001";
    int32_t WHQL = 0;
    int32_t X32WHQL = 0;
    int32_t UpperFilter = 0;
};

struct TDeviceConfig {
    TDriverInfo DriverInfo;
    std::vector<std::u16string> HidDeviceList; // section "devicelist"
    std::vector<std::u16string> UsbDeviceList; // section "usbdevicelist"
};

inline constexpr char kDeviceConfigFileName[] = "config.ini";
// Keys "id1" upwards; a list ends at the first empty or missing key, and
// after "id101" at the latest.
inline constexpr int kMaxDeviceListEntries = 101;

// An INI file read as the private-profile functions read it: sections and
// keys compare without case, the first of a repeated key wins, values are
// trimmed and lose one pair of enclosing quotes, lines starting with ';' are
// comments. The text is UTF-8 (a byte order mark is skipped) or UTF-16 with
// its byte order mark.
class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(std::string_view text);
    static TIniFile Load(const std::filesystem::path& path); // a missing file is empty

    // The value, or `Default` when the key is missing.
    std::u16string ReadString(std::u16string_view Section, std::u16string_view Key,
                              std::u16string_view Default) const;
    // A decimal number or a "0x" hexadecimal one; anything else (or a number
    // outside 32 bits) gives `Default`.
    int32_t ReadInteger(std::u16string_view Section, std::u16string_view Key,
                        int32_t Default) const;

private:
    struct Entry {
        std::u16string section; // folded
        std::u16string key;     // folded
        std::u16string value;
    };
    std::vector<Entry> FEntries;
};

// Reads "config.ini" of a program folder: the two lists, then the driver
// settings. A missing file gives empty lists and the defaults.
TDeviceConfig ReadDeviceConfig(const std::filesystem::path& ProgramFolder);
TDeviceConfig ReadDeviceConfig(const TIniFile& Ini);
