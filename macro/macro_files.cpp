// Macro files: each macro of a profile exported as one raw 892-byte
// TMACROKEYINFO, named after the macro, in the profile's macro folder.
#include "macro/macro_model.h"

#include "platform/files.h"
#include "profile/text_field.h"

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Characters that cannot stand in a file name on either platform the macro
// files travel between: the separators of both, the rest that Windows
// refuses, and control characters.
bool IsForbiddenInFileName(char16_t c) {
    if (c < 0x20)
        return true;
    switch (c) {
    case u'/':
    case u'\\':
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return false;
    }
}

std::u16string FolderWithDelimiter(std::u16string_view AMacroPath) {
    std::u16string folder(AMacroPath);
    if (!folder.empty() && folder.back() != velkoran::platform::kPathDelimiter)
        folder += velkoran::platform::kPathDelimiter;
    return folder;
}

void SetError(TMacroFileError* AError, const fs::path& APath, std::error_code ACode) {
    if (AError)
        *AError = TMacroFileError{APath, ACode};
}

// Makes the folder when it is missing (its last level only) and writes the
// record into the file of its stored name.
bool WriteMacroFile(std::u16string_view AMacroPath, const TMACROKEYINFO& AMacroKeyInfo,
                    TMacroFileError* AError) {
    // An empty folder would put the files wherever the program happens to run.
    if (AMacroPath.empty()) {
        SetError(AError, fs::path(), std::make_error_code(std::errc::invalid_argument));
        return false;
    }
    const std::u16string folder = FolderWithDelimiter(AMacroPath);
    const fs::path folderPath = velkoran::platform::toPath(folder);
    if (!velkoran::platform::directoryExists(folderPath)) {
        std::error_code ec = velkoran::platform::createDirectory(folderPath);
        if (ec &&
            !(ec == std::errc::file_exists && velkoran::platform::directoryExists(folderPath))) {
            SetError(AError, folderPath, ec);
            return false;
        }
    }
    const fs::path file = TuiMacroClass::MacroFileName(folder, MacroName(AMacroKeyInfo));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&AMacroKeyInfo);
    std::error_code ec = velkoran::platform::replaceFileAtomically(
        file, std::span<const uint8_t>(bytes, sizeof AMacroKeyInfo));
    if (ec) {
        SetError(AError, file, ec);
        return false;
    }
    return true;
}

} // namespace

std::u16string TuiMacroClass::SafeMacroFileBaseName(std::u16string_view AMacroName) {
    // The stored name ends at its first NUL, as the record holds it.
    std::u16string name(AMacroName.substr(0, std::min(AMacroName.find(u'\0'), AMacroName.size())));
    if (name.size() > std::size(TMACROKEYINFO{}.szMacroName))
        name.resize(std::size(TMACROKEYINFO{}.szMacroName));
    std::replace_if(name.begin(), name.end(), IsForbiddenInFileName, u'_');
    // With separators gone and ".macro" appended, no name can make "." or
    // ".." or leave the folder.
    return name;
}

fs::path TuiMacroClass::MacroFileName(std::u16string_view AMacroPath,
                                      std::u16string_view AMacroName) {
    return velkoran::platform::toPath(FolderWithDelimiter(AMacroPath) +
                                      SafeMacroFileBaseName(AMacroName) + kMacroFileExtension);
}

bool TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(const TMACROKEYINFOLIST& AMacroKeyInfoList,
                                                     std::u16string_view AMacroPath,
                                                     TMacroFileError* AError) {
    const std::size_t count = std::min<std::size_t>(AMacroKeyInfoList.nMacroInfoCount,
                                                    std::size(AMacroKeyInfoList.MacroInfos));
    for (std::size_t k = 0; k < count; ++k)
        if (!WriteMacroFile(AMacroPath, AMacroKeyInfoList.MacroInfos[k], AError))
            return false;
    return true;
}

bool TuiMacroClass::SaveNewMacroFile(std::u16string_view AMacroPath, std::u16string_view AMacroName,
                                     std::span<const TMACROKEYINFO> ACurrentMacros,
                                     TMacroFileError* AError, bool* AOfCurrentMacro) {
    TMACROKEYINFO info{};
    setFieldText(info.szMacroName, AMacroName, /*mayFill=*/true);
    info.Version = kMacroFileVersion;
    // Compared as file names: two names that make the same file share it.
    const std::u16string file = SafeMacroFileBaseName(MacroName(info));
    const bool ofCurrentMacro =
        std::any_of(ACurrentMacros.begin(), ACurrentMacros.end(), [&](const TMACROKEYINFO& m) {
            return SafeMacroFileBaseName(MacroName(m)) == file;
        });
    if (AOfCurrentMacro)
        *AOfCurrentMacro = ofCurrentMacro;
    // That macro's file is written with its actions when the editor closes
    // with OK; an empty record must never stand in for it.
    if (ofCurrentMacro)
        return true;
    return WriteMacroFile(AMacroPath, info, AError);
}

bool TuiMacroClass::LoadMacroFromFile(const fs::path& AFileName, TMACROKEYINFO& AMacroKeyInfo) {
    std::error_code ec;
    auto data = velkoran::platform::readFile(AFileName, ec);
    if (!data)
        return false;
    std::memcpy(&AMacroKeyInfo, data->data(), std::min(data->size(), sizeof AMacroKeyInfo));
    return true;
}

bool TuiMacroClass::IsValidMacroVersion(const TMACROKEYINFO& AMacroKeyInfo) {
    return AMacroKeyInfo.Version == kMacroFileVersion;
}
