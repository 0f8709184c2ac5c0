// The outside keyboard and mouse hook library: what its exports look like
// and how it is found.
//
// The library exports four C functions:
//   int32_t EnableKeyboardHook(TKeyboardHookProc proc, void* context, int32_t reserved);
//   int32_t DisableKeyboardHook();
//   int32_t EnableMouseHook(TMouseHookProc proc, void* context, int32_t reserved);
//   int32_t DisableMouseHook();
// After EnableKeyboardHook the library calls proc once for every keyboard
// event, synchronously on the thread that enabled it, with the context, the
// hook code, the message (key down or up), the event and a block flag that
// starts 0; when the callback leaves the flag set, the event is swallowed.
// Disable stops the calls and is harmless when no hook is active. The
// results of the four functions carry no meaning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// The low-level keyboard event as the library delivers it.
struct TKBDLLHOOKSTRUCT {
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t flags; // bit 0 extended key, bit 7 key released
    uint32_t time;  // milliseconds
    uint32_t dwExtraInfo;
};
static_assert(sizeof(TKBDLLHOOKSTRUCT) == 20);

inline constexpr uint32_t LLKHF_EXTENDED = 0x01;
inline constexpr uint32_t LLKHF_UP = 0x80;

// The low-level mouse event of the mouse pair.
struct TMSLLHOOKSTRUCT {
    int32_t ptX;
    int32_t ptY;
    uint32_t mouseData; // wheel delta or extra button in the high word
    uint32_t flags;
    uint32_t time;
    uint32_t dwExtraInfo;
};
static_assert(sizeof(TMSLLHOOKSTRUCT) == 24);

using TKeyboardHookProc = void (*)(void* AContext, int32_t ACode, uint32_t AMessage,
                                   TKBDLLHOOKSTRUCT* AEvent, uint8_t* ABlocked);
using TMouseHookProc = void (*)(void* AContext, int32_t ACode, uint32_t AMessage,
                                TMSLLHOOKSTRUCT* AEvent, uint8_t* ABlocked);
using TEnableKeyboardHook = int32_t (*)(TKeyboardHookProc, void*, int32_t);
using TEnableMouseHook = int32_t (*)(TMouseHookProc, void*, int32_t);
using TDisableHook = int32_t (*)();

namespace velkoran::macro {

// The message shown when the library cannot be loaded, and its title.
inline constexpr char16_t kHookLibraryMissingText[] = u"Quenlib.dll can not be found!";
inline constexpr char16_t kHookLibraryMissingTitle[] = u"Error";

// The library's file name on this platform.
inline constexpr char kHookLibraryFileName[] = "libquenlib.so";

// A loaded library with its four functions resolved. Empty when loading
// failed or one of the functions is missing.
struct HookLibrary {
    void* handle = nullptr;
    TEnableKeyboardHook enableKeyboardHook = nullptr;
    TDisableHook disableKeyboardHook = nullptr;
    TEnableMouseHook enableMouseHook = nullptr;
    TDisableHook disableMouseHook = nullptr;
};

// Loading a library by file name, as LoadLibrary does: each load takes a
// reference and each release gives one back; the library leaves the process
// with its last reference.
class HookLibraryLoader {
public:
    virtual ~HookLibraryLoader() = default;
    // A handle, or null when the file cannot be found or loaded.
    virtual void* load(const std::string& fileName) = 0;
    virtual void* resolve(void* handle, const char* name) = 0;
    virtual void release(void* handle) = 0;
};

// Loads through the dynamic linker: the program folder first, then the
// standard search order (LD_LIBRARY_PATH, the linker cache, system folders).
class DynamicLibraryLoader : public HookLibraryLoader {
public:
    explicit DynamicLibraryLoader(std::filesystem::path programFolder);
    void* load(const std::string& fileName) override;
    void* resolve(void* handle, const char* name) override;
    void release(void* handle) override;
    // What the dynamic linker said about the last failed load.
    const std::string& lastError() const { return lastError_; }

private:
    std::filesystem::path programFolder_;
    std::string lastError_;
};

// Loads the library and resolves its four functions. A library that lacks
// one of them is released again. `found` tells whether the file itself could
// be loaded.
HookLibrary loadHookLibrary(HookLibraryLoader& loader, bool* found = nullptr);
void releaseHookLibrary(HookLibraryLoader& loader, HookLibrary& library);

} // namespace velkoran::macro
