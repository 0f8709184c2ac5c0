/*
 * Keeps virtual device nodes as registry keys three levels below kDeviceEnumKey, and appends
 * arrival and removal lines to an events file that listeners read incrementally. Every node
 * operation goes through openNode, which validates the instance path with levelsOf and builds the
 * full key path from it. putNode writes the descriptive values but leaves Present and the filters
 * alone. setPresent and removeNode are the operations that call appendEvent. readDeviceEvents
 * works on a byte offset owned by the caller, so repeated calls return only lines added since the
 * last call.
 */
#include "platform/device_database.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velkoran::platform {

namespace {

constexpr std::u16string_view kHardwareId = u"HardwareID";
constexpr std::u16string_view kCompatibleIds = u"CompatibleIDs";
constexpr std::u16string_view kClass = u"Class";
constexpr std::u16string_view kClassGuid = u"ClassGUID";
constexpr std::u16string_view kDeviceDesc = u"DeviceDesc";
constexpr std::u16string_view kPresent = u"Present";
constexpr std::u16string_view kProblem = u"Problem";
constexpr std::u16string_view kEnabled = u"Enabled";
constexpr std::u16string_view kLowerFilters = u"LowerFilters";
constexpr std::u16string_view kUpperFilters = u"UpperFilters";

// Longest line the reader accepts; anything longer is damage.
constexpr std::size_t kMaxEventLine = 4096;

// Splits an instance path into its levels; empty when it is not exactly three
// non-empty levels (one leading or trailing separator is tolerated).
std::vector<std::u16string_view> levelsOf(std::u16string_view path) {
    // Example: "\HID\X\Y\" loses both outer separators and yields HID, X, Y; "HID\\X\Y" yields an
    // empty level and is rejected.
    if (!path.empty() && path.front() == u'\\')
        path.remove_prefix(1);
    if (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    std::vector<std::u16string_view> levels;
    while (true) {
        const auto cut = path.find(u'\\');
        levels.push_back(path.substr(0, cut));
        // A fourth level is rejected as soon as it is pushed, so "A\B\C\D\E" stops without
        // scanning further.
        if (levels.back().empty() || levels.size() > 3)
            return {};
        if (cut == std::u16string_view::npos)
            break;
        path.remove_prefix(cut + 1);
    }
    // Fewer levels, such as "HID\X", are rejected here.
    if (levels.size() != 3)
        return {};
    return levels;
}

std::u16string joinPath(std::u16string_view a, std::u16string_view b) {
    std::u16string path(a);
    path += u'\\';
    path += b;
    return path;
}

std::vector<std::u16string> multiOr(const RegistryKey& key, std::u16string_view name) {
    // Any failed read, whether the value is missing or has the wrong type, turns into the default;
    // readNode relies on this so that one bad value never fails the whole node.
    auto result = key.readMultiString(name);
    return result.ok() ? std::move(result.value) : std::vector<std::u16string>{};
}

std::u16string stringOr(const RegistryKey& key, std::u16string_view name) {
    auto result = key.readString(name);
    return result.ok() ? std::move(result.value) : std::u16string{};
}

uint32_t dwordOr(const RegistryKey& key, std::u16string_view name, uint32_t fallback) {
    auto result = key.readDWord(name);
    return result.ok() ? result.value : fallback;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // Partial writes continue from where they stopped, and EINTR retries; any other error
        // returns false.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

fs::path deviceEventsFile(const fs::path& stateRoot) {
    // Example: root "/state" gives "/state/devices/device-events".
    return stateRoot / "devices" / "device-events";
}

DeviceDatabase::DeviceDatabase(Registry& registry, fs::path stateRoot)
    : registry_(registry), stateRoot_(std::move(stateRoot)) {}

fs::path DeviceDatabase::eventsFile() const {
    return deviceEventsFile(stateRoot_);
}

std::optional<RegistryKey> DeviceDatabase::openNode(std::u16string_view instancePath, bool create,
                                                    RegStatus& status) const {
    const auto levels = levelsOf(instancePath);
    // A malformed path sets InvalidArgument without touching the registry; otherwise the status
    // comes from openKey. Example: "HID\X\Y" opens kDeviceEnumKey + "\HID\X\Y".
    if (levels.empty()) {
        status = RegStatus::InvalidArgument;
        return std::nullopt;
    }
    std::u16string path(kDeviceEnumKey);
    for (const auto level : levels)
        path = joinPath(path, level);
    return registry_.openKey(Hive::LocalMachine, path, create, &status);
}

RegStatus DeviceDatabase::putNode(const DeviceNode& node) {
    RegStatus status = RegStatus::Ok;
    auto key = openNode(node.instancePath, true, status);
    if (!key)
        return status;
    // A node counts as new when it has no readable Present value, so only then is Present written
    // as 0; an existing node keeps its Present value.
    const bool isNew = !key->valueInfo(kPresent).ok();
    // The braced list runs every write in order, even after a failure, and the loop below returns
    // the first failure in that order.
    RegStatus results[] = {
        key->writeMultiString(kHardwareId, node.hardwareIds),
        key->writeMultiString(kCompatibleIds, node.compatibleIds),
        key->writeString(kClass, node.setupClass),
        key->writeString(kClassGuid, node.classGuid),
        key->writeString(kDeviceDesc, node.description),
        key->writeDWord(kProblem, node.problem),
        key->writeDWord(kEnabled, node.enabled ? 1u : 0u),
        isNew ? key->writeDWord(kPresent, 0) : RegStatus::Ok,
    };
    for (const RegStatus result : results)
        if (result != RegStatus::Ok)
            return result;
    return RegStatus::Ok;
}

RegStatus DeviceDatabase::setPresent(std::u16string_view instancePath, bool present,
                                     bool forceEvent) {
    RegStatus status = RegStatus::Ok;
    // With create false, setPresent never makes a node; a missing key returns openKey's status.
    auto key = openNode(instancePath, false, status);
    if (!key)
        return status;
    const uint32_t value = present ? 1u : 0u;
    const auto before = key->readDWord(kPresent);
    status = key->writeDWord(kPresent, value);
    if (status != RegStatus::Ok)
        return status;
    // Example: stored 1 and present true means no line unless forceEvent is set; a missing or
    // unreadable Present always counts as a change.
    const bool changed = !before.ok() || before.value != value;
    if (changed || forceEvent)
        appendEvent(present ? DeviceEventKind::Arrival : DeviceEventKind::Removal,
                    key->path().substr(kDeviceEnumKey.size() + 1));
    return RegStatus::Ok;
}

RegStatus DeviceDatabase::setFilters(std::u16string_view instancePath, bool upper,
                                     const std::vector<std::u16string>& filters) {
    RegStatus status = RegStatus::Ok;
    auto key = openNode(instancePath, false, status);
    if (!key)
        return status;
    const auto name = upper ? kUpperFilters : kLowerFilters;
    if (filters.empty()) {
        status = key->deleteValue(name);
        // Clearing filters that were never set counts as success.
        return status == RegStatus::NotFound ? RegStatus::Ok : status;
    }
    return key->writeMultiString(name, filters);
}

RegResult<DeviceNode> DeviceDatabase::readNode(std::u16string_view instancePath) const {
    RegResult<DeviceNode> result;
    auto key = openNode(instancePath, false, result.status);
    if (!key)
        return result;
    // A key without any of our values (an intermediate level created by hand)
    // is not a node.
    auto values = key->values();
    if (!values.ok()) {
        result.status = values.status;
        return result;
    }
    // Only a key with no values at all is rejected; a key holding any value reads as a node, with
    // defaults for the rest.
    if (values.value.empty()) {
        result.status = RegStatus::NotFound;
        return result;
    }
    DeviceNode& node = result.value;
    node.instancePath = key->path().substr(kDeviceEnumKey.size() + 1);
    node.hardwareIds = multiOr(*key, kHardwareId);
    node.compatibleIds = multiOr(*key, kCompatibleIds);
    node.setupClass = stringOr(*key, kClass);
    node.classGuid = stringOr(*key, kClassGuid);
    node.description = stringOr(*key, kDeviceDesc);
    // The defaults follow the header's rule: a missing Present reads as not present, and a missing
    // Enabled reads as enabled.
    node.present = dwordOr(*key, kPresent, 0) != 0;
    node.problem = dwordOr(*key, kProblem, 0);
    node.enabled = dwordOr(*key, kEnabled, 1) != 0;
    node.lowerFilters = multiOr(*key, kLowerFilters);
    node.upperFilters = multiOr(*key, kUpperFilters);
    return result;
}

RegResult<std::vector<DeviceNode>>
DeviceDatabase::presentNodes(std::u16string_view setupClass) const {
    RegResult<std::vector<DeviceNode>> result;
    RegStatus status = RegStatus::Ok;
    auto root = registry_.openKey(Hive::LocalMachine, kDeviceEnumKey, false, &status);
    if (!root) {
        // No Enum key yet: no nodes.
        if (status != RegStatus::NotFound)
            result.status = status;
        return result;
    }
    // Both sides are case-folded, so "hidclass" matches "HIDClass"; an empty class skips the
    // filter.
    const std::u16string wantedClass = foldCase(setupClass);
    const std::u16string enumPath(kDeviceEnumKey);
    auto enumerators = root->subKeys();
    if (!enumerators.ok()) {
        result.status = enumerators.status;
        return result;
    }
    // Only a failure to list the enumerators fails the call; keys at lower levels that vanish or
    // cannot be listed are skipped.
    for (const auto& enumerator : enumerators.value) {
        auto enumeratorKey =
            registry_.openKey(Hive::LocalMachine, joinPath(enumPath, enumerator), false);
        if (!enumeratorKey)
            continue; // removed meanwhile
        auto deviceIds = enumeratorKey->subKeys();
        if (!deviceIds.ok())
            continue;
        for (const auto& deviceId : deviceIds.value) {
            const std::u16string devicePath = joinPath(enumerator, deviceId);
            auto deviceKey =
                registry_.openKey(Hive::LocalMachine, joinPath(enumPath, devicePath), false);
            if (!deviceKey)
                continue;
            auto instances = deviceKey->subKeys();
            if (!instances.ok())
                continue;
            for (const auto& instance : instances.value) {
                // readNode validates and reads each instance again; keys that are not nodes, or
                // are not present, are skipped.
                auto node = readNode(joinPath(devicePath, instance));
                if (!node.ok() || !node.value.present)
                    continue;
                if (!wantedClass.empty() && foldCase(node.value.setupClass) != wantedClass)
                    continue;
                result.value.push_back(std::move(node.value));
            }
        }
    }
    // Sub-keys come sorted without case at each level, so the list already is
    // in instance path order.
    return result;
}

RegStatus DeviceDatabase::removeNode(std::u16string_view instancePath) {
    // A key that is not a node returns readNode's status before anything is deleted.
    auto node = readNode(instancePath);
    if (!node.ok())
        return node.status;
    // The removal line is written before the key is deleted, and only when Present was set.
    if (node.value.present)
        appendEvent(DeviceEventKind::Removal, node.value.instancePath);
    // readNode succeeded, so levels is non-empty here.
    const auto levels = levelsOf(instancePath);
    std::u16string path(kDeviceEnumKey);
    for (const auto level : levels)
        path = joinPath(path, level);
    return registry_.deleteKey(Hive::LocalMachine, path);
}

bool DeviceDatabase::appendEvent(DeviceEventKind kind, std::u16string_view instancePath) const {
    std::error_code error;
    // Errors from creating the folder are ignored; a failure still shows up when open fails.
    fs::create_directories(stateRoot_ / "devices", error);
    std::string line = kind == DeviceEventKind::Arrival ? "arrival " : "removal ";
    // Line breaks inside a path would forge a second line.
    std::string path = toUtf8(instancePath);
    std::replace(path.begin(), path.end(), '\n', ' ');
    std::replace(path.begin(), path.end(), '\r', ' ');
    line += path;
    line += '\n';
    // O_APPEND places each write at the current end of the file; O_CREAT with mode 0644 makes the
    // file at the first event.
    const int fd = ::open(eventsFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, line);
    ::close(fd);
    return ok;
}

std::vector<DeviceEventLine> readDeviceEvents(const fs::path& eventsFile, uint64_t& offset) {
    std::vector<DeviceEventLine> events;
    const int fd = ::open(eventsFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return events;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return events;
    }
    // Only bytes present at fstat time are read; anything appended later waits for the next call.
    const auto size = static_cast<uint64_t>(info.st_size);
    // An offset past the end means the file shrank or was replaced, so reading restarts at 0.
    if (offset > size)
        offset = 0;
    std::string text;
    text.resize(static_cast<std::size_t>(size - offset));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // An error or end of file stops early, and the resize below drops the unread part.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);

    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string_view line(text.data() + start, end - start);
        // start moves past each newline, including lines that are skipped, so a bad line is
        // consumed once and never seen again.
        start = end + 1;
        if (line.size() > kMaxEventLine)
            continue;
        DeviceEventLine event{};
        std::string_view path;
        // Both prefixes are 8 bytes long, which is why substr(8) strips either one.
        if (line.starts_with("arrival ")) {
            event.kind = DeviceEventKind::Arrival;
            path = line.substr(8);
        } else if (line.starts_with("removal ")) {
            event.kind = DeviceEventKind::Removal;
            path = line.substr(8);
        } else {
            continue;
        }
        if (path.empty())
            continue;
        event.instancePath = fromUtf8(path);
        events.push_back(std::move(event));
    }
    // A tail that can never become a valid line is damage: step over it.
    if (text.size() - start > kMaxEventLine)
        start = text.size();
    // Only complete lines are consumed. Example: offset 100 and text "arrival A\nrem" give start
    // 10, so the new offset is 110.
    offset += start;
    return events;
}

} // namespace velkoran::platform
