/*
 * Reads INI-style text into a flat list of section, key and value entries and answers lookups from
 * it, then fills TDeviceConfig from the two device lists and the DEVICE section. The text is
 * decoded to UTF-16 first, from UTF-16 with a byte order mark or otherwise from UTF-8. Section and
 * key names are case-folded when parsed and when looked up, so case never matters. Lookups scan
 * entries in file order and take the first match; an unreadable file yields no entries, so every
 * read returns its default.
 */
#include "device/driver_config.h"

#include "platform/files.h"
#include "platform/text.h"

#include <charconv>
#include <string>

namespace {

using velkoran::platform::foldCase;

std::u16string decode(std::string_view text) {
    // FF FE marks little-endian UTF-16 and FE FF big-endian; the mark is skipped and an odd
    // trailing byte dropped.
    if (text.size() >= 2 && (uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE)) {
        std::u16string out;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            out += char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
        return out;
    }
    if (text.size() >= 2 && (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF)) {
        std::u16string out;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            out += char16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1]));
        return out;
    }
    // A UTF-8 mark is removed; text with no mark is taken as UTF-8.
    if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB &&
        uint8_t(text[2]) == 0xBF)
        text.remove_prefix(3);
    return velkoran::platform::fromUtf8(text);
}

bool isSpace(char16_t c) {
    // Newline is absent since lines are split on it; \r is present, so CRLF lines lose their \r.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<std::u16string> readList(const TIniFile& ini, std::u16string_view section) {
    std::vector<std::u16string> list;
    // Keys id1, id2 and on up to kMaxDeviceListEntries; the first missing or empty value ends the
    // list, so id1, id2, id4 yield two entries.
    for (int i = 1; i <= kMaxDeviceListEntries; ++i) {
        const std::string key = "id" + std::to_string(i);
        const std::u16string value =
            ini.ReadString(section, std::u16string(key.begin(), key.end()), u"");
        if (value.empty())
            break;
        list.push_back(value);
    }
    return list;
}

} // namespace

TIniFile::TIniFile(std::string_view text) {
    const std::u16string all = decode(text);
    std::u16string section;
    std::size_t start = 0;
    // `<=` also handles a last line with no newline; text ending in a newline gives one final
    // empty line, which is skipped.
    while (start <= all.size()) {
        std::size_t end = all.find(u'\n', start);
        if (end == std::u16string::npos)
            end = all.size();
        const std::u16string_view line = trim(std::u16string_view(all).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            const std::size_t close = line.find(u']');
            // A header with no ] is ignored and the previous section stays; text after ] is
            // ignored. Keys before any header get an empty section name.
            if (close == std::u16string_view::npos)
                continue;
            section = foldCase(trim(line.substr(1, close - 1)));
            continue;
        }
        const std::size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos)
            continue;
        std::u16string_view value = trim(line.substr(equals + 1));
        // One matching pair of quotes is removed: "a b" becomes a b; a lone quote character stays.
        if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                  (value.front() == u'\'' && value.back() == u'\'')))
            value = value.substr(1, value.size() - 2);
        // Duplicate keys are all kept; ReadString returns the first.
        FEntries.push_back(
            {section, foldCase(trim(line.substr(0, equals))), std::u16string(value)});
    }
}

TIniFile TIniFile::Load(const std::filesystem::path& path) {
    std::error_code error;
    const auto bytes = velkoran::platform::readFile(path, error);
    if (!bytes)
        return TIniFile();
    return TIniFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::u16string TIniFile::ReadString(std::u16string_view Section, std::u16string_view Key,
                                    std::u16string_view Default) const {
    const std::u16string section = foldCase(Section);
    const std::u16string key = foldCase(Key);
    for (const Entry& entry : FEntries) {
        if (entry.section == section && entry.key == key)
            return entry.value;
    }
    return std::u16string(Default);
}

int32_t TIniFile::ReadInteger(std::u16string_view Section, std::u16string_view Key,
                              int32_t Default) const {
    const std::string text = velkoran::platform::toUtf8(ReadString(Section, Key, u""));
    std::string_view digits = text;
    int base = 10;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The prefix is taken only when a digit follows: "-0x10" gives -16, while "0x" alone is read
    // in base 10, stops at x and gives Default.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty())
        return Default;
    int64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // A partial parse such as "12abc", or a number too large for int64, gives Default.
    if (error != std::errc() || end != digits.data() + digits.size())
        return Default;
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return Default;
    return int32_t(value);
}

TDeviceConfig ReadDeviceConfig(const std::filesystem::path& ProgramFolder) {
    return ReadDeviceConfig(TIniFile::Load(ProgramFolder / kDeviceConfigFileName));
}

TDeviceConfig ReadDeviceConfig(const TIniFile& Ini) {
    TDeviceConfig config;
    config.HidDeviceList = readList(Ini, u"devicelist");
    config.UsbDeviceList = readList(Ini, u"usbdevicelist");
    TDriverInfo& info = config.DriverInfo;
    const TDriverInfo defaults;
    // Looked up with case folded, so [device] matches too; each missing key keeps the TDriverInfo
    // default.
    info.InfFileName = Ini.ReadString(u"DEVICE", u"InfFileName", defaults.InfFileName);
    info.FileName = Ini.ReadString(u"DEVICE", u"FileName", defaults.FileName);
    info.ServiceName = Ini.ReadString(u"DEVICE", u"ServiceName", defaults.ServiceName);
    info.ServiceNamex86 = Ini.ReadString(u"DEVICE", u"ServiceNamex86", defaults.ServiceNamex86);
    info.ServiceNamex64 = Ini.ReadString(u"DEVICE", u"ServiceNamex64", defaults.ServiceNamex64);
    info.DeviceName = Ini.ReadString(u"DEVICE", u"DeviceName", defaults.DeviceName);
    info.WHQL = Ini.ReadInteger(u"DEVICE", u"WHQL", defaults.WHQL);
    info.X32WHQL = Ini.ReadInteger(u"DEVICE", u"X32WHQL", defaults.X32WHQL);
    info.UpperFilter = Ini.ReadInteger(u"DEVICE", u"UpperFilter", defaults.UpperFilter);
    return config;
}
