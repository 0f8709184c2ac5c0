// The registry: hives of keys holding typed values. On Linux each hive is one
// SQLite database under <root>/registry (mode 0600). Key paths and value
// names compare without case; every write is one transaction, and several
// processes may use the same hive at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkoran::platform {

enum class Hive { CurrentUser, LocalMachine };

// Value types, numbered as the Windows registry numbers them.
enum class ValueType : uint32_t {
    String = 1,      // REG_SZ
    Binary = 3,      // REG_BINARY
    DWord = 4,       // REG_DWORD
    MultiString = 7, // REG_MULTI_SZ
};

// Results, with the Windows error codes the registry calls give.
enum class RegStatus : long {
    Ok = 0,
    NotFound = 2,         // ERROR_FILE_NOT_FOUND: no such key or value
    AccessDenied = 5,     // ERROR_ACCESS_DENIED
    InvalidData = 13,     // ERROR_INVALID_DATA: stored data is damaged
    Busy = 170,           // ERROR_BUSY: another process held the hive too long
    WrongType = 1630,     // ERROR_UNSUPPORTED_TYPE: the value is of another type
    CannotOpen = 1009,    // ERROR_BADDB: the hive cannot be opened or created
    InvalidArgument = 87, // ERROR_INVALID_PARAMETER
};

const char* toString(RegStatus status);

template <typename T> struct RegResult {
    RegStatus status = RegStatus::Ok;
    T value{};
    bool ok() const { return status == RegStatus::Ok; }
};

struct ValueInfo {
    std::u16string name; // as first written
    ValueType type;
    // Bytes of data in the Windows layout: a string counts its terminating
    // NUL, a multi-string each string's NUL and the closing one.
    std::size_t size;
};

class RegistryHive;

// An open key. Cheap to copy; operations go to the hive database each time,
// so a key never holds a stale view of what another process wrote.
class RegistryKey {
public:
    // The path as given to openKey, without leading or trailing "\".
    const std::u16string& path() const { return path_; }

    RegResult<std::vector<uint8_t>> readBinary(std::u16string_view name) const;
    RegResult<std::u16string> readString(std::u16string_view name) const;
    RegResult<uint32_t> readDWord(std::u16string_view name) const;
    RegResult<std::vector<std::u16string>> readMultiString(std::u16string_view name) const;
    // Type and size of a value; NotFound when it does not exist.
    RegResult<ValueInfo> valueInfo(std::u16string_view name) const;

    RegStatus writeBinary(std::u16string_view name, const std::vector<uint8_t>& data);
    RegStatus writeBinary(std::u16string_view name, const void* data, std::size_t size);
    RegStatus writeString(std::u16string_view name, std::u16string_view value);
    RegStatus writeDWord(std::u16string_view name, uint32_t value);
    // An empty list is allowed; an empty string or one containing a NUL is
    // refused (InvalidArgument), as the stored form cannot hold it.
    RegStatus writeMultiString(std::u16string_view name, const std::vector<std::u16string>& values);
    RegStatus deleteValue(std::u16string_view name);

    // In the order the values were first written.
    RegResult<std::vector<ValueInfo>> values() const;
    // Names of the direct sub-keys, as first written, sorted without case.
    RegResult<std::vector<std::u16string>> subKeys() const;

private:
    friend class RegistryHive;
    RegistryKey(std::shared_ptr<RegistryHive> hive, std::u16string path)
        : hive_(std::move(hive)), path_(std::move(path)) {}
    std::shared_ptr<RegistryHive> hive_;
    std::u16string path_;
};

// The registry of one state root. Programs create one in main and hand it to
// the parts that need it.
class Registry {
public:
    explicit Registry(std::filesystem::path stateRoot);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens a key path ("software\VelkoranGMMouse"; "\" separates levels),
    // creating it and its parents when `create` is set. Paths start at the
    // hive's root: one leading and one trailing "\" are dropped; any other
    // empty level, a level over 255 code units or over 512 levels is
    // InvalidArgument. The empty path (or "\") is the root key of the hive.
    // Operations on a key deleted after it was opened give NotFound.
    // Nothing when the key does not exist (and `create` is not set) or the
    // hive cannot be opened; `status` then tells why.
    std::optional<RegistryKey> openKey(Hive hive, std::u16string_view path, bool create,
                                       RegStatus* status = nullptr);
    // Deletes a key with its values and sub-keys. The root key cannot be
    // deleted (InvalidArgument).
    RegStatus deleteKey(Hive hive, std::u16string_view path);

    std::filesystem::path hiveFile(Hive hive) const;

private:
    std::shared_ptr<RegistryHive> hive(Hive which, RegStatus& status);
    std::filesystem::path root_;
    std::shared_ptr<RegistryHive> hives_[2];
};

} // namespace velkoran::platform
