#include "macro/hook_library.h"

#include <dlfcn.h>

TDynamicLibraryLoader::TDynamicLibraryLoader(std::filesystem::path AProgramFolder)
    : FProgramFolder(std::move(AProgramFolder)) {}

void* TDynamicLibraryLoader::Load(const std::string& AFileName) {
    // A bare file name is looked up beside the program first; dlopen on its
    // own would skip that folder.
    if (AFileName.find('/') == std::string::npos && !FProgramFolder.empty()) {
        const std::filesystem::path local = FProgramFolder / AFileName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(local, ec)) {
            if (void* handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
            const char* error = ::dlerror();
            FLastError = error ? error : "";
        }
    }
    void* handle = ::dlopen(AFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        FLastError = error ? error : "";
    }
    return handle;
}

void* TDynamicLibraryLoader::Resolve(void* AHandle, const char* AName) {
    return AHandle ? ::dlsym(AHandle, AName) : nullptr;
}

void TDynamicLibraryLoader::Release(void* AHandle) {
    if (AHandle)
        ::dlclose(AHandle);
}

THookLibrary LoadHookLibrary(THookLibraryLoader& ALoader, bool* AFound) {
    THookLibrary library;
    library.Handle = ALoader.Load(kHookLibraryFileName);
    if (AFound)
        *AFound = library.Handle != nullptr;
    if (!library.Handle)
        return library;
    library.EnableKeyboardHook = reinterpret_cast<TEnableKeyboardHook>(
        ALoader.Resolve(library.Handle, "EnableKeyboardHook"));
    library.DisableKeyboardHook =
        reinterpret_cast<TDisableHook>(ALoader.Resolve(library.Handle, "DisableKeyboardHook"));
    library.EnableMouseHook =
        reinterpret_cast<TEnableMouseHook>(ALoader.Resolve(library.Handle, "EnableMouseHook"));
    library.DisableMouseHook =
        reinterpret_cast<TDisableHook>(ALoader.Resolve(library.Handle, "DisableMouseHook"));
    if (!library.EnableKeyboardHook || !library.DisableKeyboardHook || !library.EnableMouseHook ||
        !library.DisableMouseHook) {
        ALoader.Release(library.Handle);
        library = THookLibrary{};
    }
    return library;
}

void ReleaseHookLibrary(THookLibraryLoader& ALoader, THookLibrary& ALibrary) {
    if (ALibrary.Handle)
        ALoader.Release(ALibrary.Handle);
    ALibrary = THookLibrary{};
}
