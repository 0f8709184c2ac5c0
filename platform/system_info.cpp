/*
 * Places the machine's Windows folder under the state root and maps program names to files in a
 * folder, dropping an ".exe" suffix.
 */
#include "platform/system_info.h"

#include "platform/files.h"
#include "platform/text.h"

namespace velkoran::platform {

SystemInfo SystemInfo::forMachine(const std::filesystem::path& stateRoot) {
    SystemInfo info;
    info.windowsFolder = stateRoot / "windows";
    return info;
}

std::filesystem::path SystemInfo::driversFolder() const {
    return windowsFolder / "System32" / "Drivers";
}

std::filesystem::path programFile(const std::filesystem::path& folder, std::u16string_view name) {
    constexpr std::u16string_view suffix = u".exe";
    // The suffix is compared after foldCase, and only when something comes before it:
    // "Monitor.exe" gives "Monitor", while a bare ".exe" is kept whole.
    if (name.size() > suffix.size() && foldCase(name.substr(name.size() - suffix.size())) == suffix)
        name.remove_suffix(suffix.size());
    return folder / toPath(name);
}

} // namespace velkoran::platform
