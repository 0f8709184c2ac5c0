// TuiProfile: keeps one binary record in an in-memory stream and moves it,
// byte for byte, to and from a binary registry value or a file. It knows
// nothing of the record's layout; filling the stream with factory values is
// left to the OnRestoreToDefault event.
#pragma once

#include "profile/profile_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkoran::platform {
class Registry;
}

// Registry root handles, with the values the Windows registry gives them.
using HKEY = uint32_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// The configuration program and the tray monitor carry slightly different
// builds of the store; one implementation serves both.
enum class TuiProfileVariant {
    ConfigurationProgram,
    TrayMonitor, // no Size; a registry value of another size is refused
};

// What made the last operation of a store fail.
enum class TuiProfileFailure {
    None,
    Cancelled,     // a before-event said no
    NotConfigured, // no root key, key path, value name or folder
    Missing,       // no such registry value or file
    WrongSize,     // the monitor's store refuses a value of another size
    Unreadable,    // the key, value or file exists but cannot be read
    Unwritable,    // the key, value, file or folder cannot be written or created
};

class TuiProfile {
public:
    using TMemoryStream = std::vector<uint8_t>;
    using TRestoreEvent = std::function<void(TMemoryStream& AStream)>;
    using TBeforeEvent = std::function<void(TMemoryStream& AStream, bool& bContinue)>;
    using TAfterEvent = std::function<void(const TMemoryStream& AStream)>;

    explicit TuiProfile(velkoran::platform::Registry& registry,
                        TuiProfileVariant variant = TuiProfileVariant::ConfigurationProgram);

    TuiProfileVariant variant() const { return FVariant; }

    // Properties.
    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY value) { FRootKey = value; }
    const std::u16string& KeyPath() const { return FKeyPath; }
    void SetKeyPath(std::u16string value) { FKeyPath = std::move(value); }
    const std::u16string& FileName() const { return FFileName; }
    void SetFileName(std::u16string value) { FFileName = std::move(value); }
    // A folder ending with the path delimiter whenever it is not empty.
    const std::u16string& FilePath() const { return FFilePath; }
    // Taken only when it differs and names an existing folder; a missing
    // folder leaves the previous value in place. Returns whether it was taken.
    bool SetFilePath(const std::u16string& value);
    // Configuration program only: the stream size after the last Write or
    // assignment of Size. The monitor's store has no Size; assigning it there
    // is refused (false).
    int64_t Size() const { return FSize; }
    bool SetSize(int64_t value);

    // Writes Count bytes at the start of the stream, which grows when needed
    // and never shrinks. Returns the number of bytes written.
    int Write(const void* Buffer, int Count);
    // Copies up to Count bytes from the start of the stream; returns how many.
    // The rest of Buffer is untouched.
    int Read(void* Buffer, int Count) const;

    bool LoadStreamFromRegistry();
    bool SaveStreamToRegistry();
    bool LoadStreamFromFile();
    bool LoadStreamFromFile(const std::u16string& strFilewithpath);
    bool SaveStreamToFile();
    bool SaveStreamToFile(const std::u16string& strFileWithPath);
    // Makes sure the folder of the path exists (creating its last level), then
    // points FilePath and FileName at the path.
    bool PreSaveStreamToFile(const std::u16string& strFileWithPath);
    void RestoreToDefault();

    const TMemoryStream& Stream() const { return FMemoryStream; }
    // Why the last operation that returned false failed.
    const TProfileError& lastError() const { return FLastError; }
    TuiProfileFailure lastFailure() const { return FLastFailure; }

    TRestoreEvent OnRestoreToDefault;
    TBeforeEvent OnBeforeSaveToRegistry;
    TBeforeEvent OnBeforeSaveToFile;
    TBeforeEvent OnBeforeLoadFromRegistry;
    TBeforeEvent OnBeforeLoadFromFile;
    TAfterEvent OnAfterSaveToRegistry;
    TAfterEvent OnAfterSaveToFile;
    TAfterEvent OnAfterLoadFromRegistry;
    TAfterEvent OnAfterLoadFromFile;

private:
    bool fail(TuiProfileFailure kind, TProfileError error);
    bool runBefore(const TBeforeEvent& event);
    void runAfter(const TAfterEvent& event);
    bool checkRegistryTarget();
    bool loadFileInto(const std::u16string& path);
    bool saveFileTo(const std::u16string& path);

    velkoran::platform::Registry& FRegistry;
    TuiProfileVariant FVariant;
    TMemoryStream FMemoryStream;
    HKEY FRootKey = 0;
    std::u16string FKeyPath;
    std::u16string FFileName;
    std::u16string FFilePath;
    int64_t FSize = 0;
    TProfileError FLastError;
    TuiProfileFailure FLastFailure = TuiProfileFailure::None;
};

// Splits a full path at its last delimiter into the folder (with the
// delimiter) and the name. A path without a delimiter has an empty folder.
void SplitFilePath(std::u16string_view path, std::u16string& folder, std::u16string& name);
