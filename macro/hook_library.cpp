/*
 * Finds and loads the outside hook library through the dynamic linker and resolves its four
 * exports. DynamicLibraryLoader::load looks for a bare file name in the program folder first, then
 * falls back to dlopen's own search and keeps the linker's error text when both fail.
 * loadHookLibrary either returns a handle with all four functions set or an empty HookLibrary.
 * releaseHookLibrary gives the reference back and empties the struct.
 */
#include "macro/hook_library.h"

#include <dlfcn.h>

namespace velkoran::macro {

DynamicLibraryLoader::DynamicLibraryLoader(std::filesystem::path programFolder)
    : programFolder_(std::move(programFolder)) {}

void* DynamicLibraryLoader::load(const std::string& fileName) {
    // A bare file name is looked up beside the program first; dlopen on its
    // own would skip that folder.
    if (fileName.find('/') == std::string::npos && !programFolder_.empty()) {
        const std::filesystem::path local = programFolder_ / fileName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(local, ec)) {
            if (void* handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
            // A local file that exists but fails to load falls through to the standard search; its
            // error text stays in lastError_ unless that search fails as well and overwrites it.
            const char* error = ::dlerror();
            lastError_ = error ? error : "";
        }
    }
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        lastError_ = error ? error : "";
    }
    return handle;
}

void* DynamicLibraryLoader::resolve(void* handle, const char* name) {
    return handle ? ::dlsym(handle, name) : nullptr;
}

void DynamicLibraryLoader::release(void* handle) {
    if (handle)
        ::dlclose(handle);
}

HookLibrary loadHookLibrary(HookLibraryLoader& loader, bool* found) {
    HookLibrary library;
    library.handle = loader.load(kHookLibraryFileName);
    // found reports only whether the file loaded, so found true with an empty result means an
    // export was missing.
    if (found)
        *found = library.handle != nullptr;
    if (!library.handle)
        return library;
    library.enableKeyboardHook =
        reinterpret_cast<TEnableKeyboardHook>(loader.resolve(library.handle, "EnableKeyboardHook"));
    library.disableKeyboardHook =
        reinterpret_cast<TDisableHook>(loader.resolve(library.handle, "DisableKeyboardHook"));
    library.enableMouseHook =
        reinterpret_cast<TEnableMouseHook>(loader.resolve(library.handle, "EnableMouseHook"));
    library.disableMouseHook =
        reinterpret_cast<TDisableHook>(loader.resolve(library.handle, "DisableMouseHook"));
    if (!library.enableKeyboardHook || !library.disableKeyboardHook || !library.enableMouseHook ||
        !library.disableMouseHook) {
        loader.release(library.handle);
        // Resetting after the release leaves no handle or function pointer into the unloaded
        // library.
        library = HookLibrary{};
    }
    return library;
}

void releaseHookLibrary(HookLibraryLoader& loader, HookLibrary& library) {
    if (library.handle)
        loader.release(library.handle);
    // Emptying the struct makes a second release call do nothing.
    library = HookLibrary{};
}

} // namespace velkoran::macro
