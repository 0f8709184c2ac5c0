/*
 * Turns the error codes of the profile store, the device builders and the write sequence into
 * translated sentences. ProfileError names the profile and the action and takes the clause from
 * codeText. DeviceProblem prefixes a location built by where() from the mode, button and macro.
 * ApplyFailure names the failed request through RequestName and DeviceError, then adds advice
 * based on what became of the session. LocateDeviceProblem fills the button and macro name that
 * where() prints when a builder left them open.
 */
#include "config/error_texts.h"

#include "device/device_image.h"
#include "platform/device_io.h"
#include "platform/text.h"
#include "profile/records.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

QString qs(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Interprets the code as an errno value. Zero reads as "unknown error" rather than the text for
// success.
QString systemText(int error) {
    return error ? QString::fromStdString(std::generic_category().message(error))
                 : TErrorTexts::tr("unknown error");
}

QString registryText(velkoran::platform::RegStatus status) {
    using velkoran::platform::RegStatus;
    switch (status) {
    case RegStatus::Ok:
        return TErrorTexts::tr("no error");
    case RegStatus::NotFound:
        return TErrorTexts::tr("it does not exist");
    case RegStatus::AccessDenied:
        return TErrorTexts::tr("access is denied");
    case RegStatus::InvalidData:
        return TErrorTexts::tr("the stored data are damaged");
    case RegStatus::Busy:
        return TErrorTexts::tr("another program holds the registry");
    case RegStatus::WrongType:
        return TErrorTexts::tr("the value is of another type");
    case RegStatus::CannotOpen:
        return TErrorTexts::tr("the registry cannot be opened");
    case RegStatus::InvalidArgument:
        return TErrorTexts::tr("invalid argument");
    }
    // Reached only for a status outside the listed values; the raw number is shown.
    return TErrorTexts::tr("error %1").arg(long(status));
}

// Gives the clause that follows "could not be ...:". A missing code gives an empty text. Paths are
// quoted, and mode numbers are shown from 1.
QString codeText(const TProfileError& e) {
    using C = TProfileErrorCode;
    const QString path = qs(e.path);
    switch (e.code) {
    case C::None:
        return {};
    case C::Cancelled:
        return TErrorTexts::tr("the operation was cancelled");
    case C::NoRootKey:
    case C::NoKeyPath:
    case C::NoValueName:
        return TErrorTexts::tr("its registry place is not set");
    case C::NoFolder:
        return path.isEmpty() ? TErrorTexts::tr("no folder is set")
                              : TErrorTexts::tr("\"%1\" names no folder").arg(path);
    case C::NoFileName:
        return TErrorTexts::tr("\"%1\" names no file").arg(path);
    case C::InvalidSize:
        return TErrorTexts::tr("the data have an invalid size");
    case C::FolderMissing:
        return TErrorTexts::tr("the folder \"%1\" does not exist").arg(path);
    case C::CannotCreateFolder:
        return TErrorTexts::tr("the folder \"%1\" cannot be created (%2)")
            .arg(path, systemText(e.systemError));
    case C::RegistryKeyFailed:
        return TErrorTexts::tr("the registry key \"%1\" cannot be opened (%2)")
            .arg(path, registryText(e.registryStatus));
    case C::RegistryValueMissing:
        return TErrorTexts::tr("the registry value \"%1\" does not exist").arg(path);
    case C::RegistryReadFailed:
        return TErrorTexts::tr("the registry value \"%1\" cannot be read (%2)")
            .arg(path, registryText(e.registryStatus));
    case C::RegistryWriteFailed:
        return TErrorTexts::tr("the registry value \"%1\" cannot be written (%2)")
            .arg(path, registryText(e.registryStatus));
    case C::WrongSize:
        // Example: size 12 and expectedSize 16 read "holds 12 bytes instead of 16".
        return TErrorTexts::tr("the registry value \"%1\" holds %2 bytes instead of %3")
            .arg(path)
            .arg(qulonglong(e.size))
            .arg(qulonglong(e.expectedSize));
    case C::FileMissing:
        return TErrorTexts::tr("the file \"%1\" does not exist").arg(path);
    case C::ReadFailed:
        return TErrorTexts::tr("\"%1\" cannot be read (%2)").arg(path, systemText(e.systemError));
    case C::WriteFailed:
        return TErrorTexts::tr("\"%1\" cannot be written (%2)")
            .arg(path, systemText(e.systemError));
    case C::ReadOnlyTarget:
        return TErrorTexts::tr("\"%1\" is read-only (%2)").arg(path, systemText(e.systemError));
    case C::ModeOutOfRange:
        return TErrorTexts::tr("mode %1 does not exist").arg(e.modeIndex + 1);
    case C::ModeProfileOutOfRange:
        return TErrorTexts::tr("Mode%1 is served by a profile that does not exist")
            .arg(e.modeIndex + 1);
    case C::ProfileOutOfRange:
        return TErrorTexts::tr("the profile does not exist");
    case C::NameTooLong:
        // expectedSize carries the length limit here, not a byte size.
        return TErrorTexts::tr("the file name \"%1\" is longer than %2 characters")
            .arg(path)
            .arg(qulonglong(e.expectedSize));
    case C::FolderTooLong:
        return TErrorTexts::tr("the folder \"%1\" is too long").arg(path);
    case C::FileInUseByOtherProfile:
        return TErrorTexts::tr("\"%1\" is already the file of Profile-%2")
            .arg(path)
            .arg(e.otherProfileIndex + 1);
    case C::UnreadableAtStartup:
        return TErrorTexts::tr("\"%1\" could not be read at start-up and is kept as it is; "
                               "open it again, save the profile under another name or reset it")
            .arg(path);
    }
    // Reached only for a code outside the enumeration.
    return TErrorTexts::tr("unknown error");
}

} // namespace

QString TErrorTexts::ProfileError(const TProfileError& e) {
    // A false error gives an empty text, so callers can pass any result.
    if (!e)
        return {};
    // The profile is named by number only when its index is set and the error doesn't say that the
    // profile is missing. Example: profileIndex 2 reads "Profile-3"; otherwise the sentence says
    // "The profile".
    const bool known = e.profileIndex >= 0 && e.code != TProfileErrorCode::ProfileOutOfRange &&
                       e.code != TProfileErrorCode::ModeProfileOutOfRange;
    const QString what = codeText(e);
    const QString which = known ? tr("Profile-%1").arg(e.profileIndex + 1) : tr("The profile");
    switch (e.action) {
    case TProfileErrorAction::None:
        // Without an action and without a known profile, the sentence is the bare clause.
        return known ? tr("%1: %2.").arg(which, what) : tr("%1.").arg(what);
    case TProfileErrorAction::LoadProfile:
        return tr("%1 could not be loaded: %2.").arg(which, what);
    case TProfileErrorAction::SaveProfileToFile:
        return tr("%1 could not be saved to its file: %2.").arg(which, what);
    case TProfileErrorAction::SaveProfileToRegistry:
        return tr("%1 could not be saved to the registry: %2.").arg(which, what);
    case TProfileErrorAction::SaveGroupSettings:
        // Group settings concern both modes, so no profile is named.
        return tr("The choice of profiles for Mode1 and Mode2 could not be saved: %1.").arg(what);
    }
    return what;
}

QString TErrorTexts::ModeName(int Slot) {
    // Slot 1 is the office mode; any other value, including -1, reads as Mode1.
    return Slot == 1 ? tr("Mode2 (Office)") : tr("Mode1 (Game)");
}

QString TErrorTexts::RequestName(TDeviceWriteKind Kind, int Slot, int Area) {
    const QString mode = ModeName(Slot);
    switch (Kind) {
    case TDeviceWriteKind::OpenSession:
        return tr("opening the write session");
    case TDeviceWriteKind::ReportRate:
        return tr("the polling rate");
    case TDeviceWriteKind::CpiBlock:
        // A negative slot means the CPI write of the profile being edited rather than of a stored
        // mode.
        return Slot < 0 ? tr("the CPI levels of the edited profile")
                        : tr("the CPI levels of %1").arg(mode);
    case TDeviceWriteKind::ButtonBlock:
        return tr("the buttons of %1").arg(mode);
    case TDeviceWriteKind::MacroArea:
        // Macro areas are counted from 0 and shown from 1.
        return tr("macro %1 of %2").arg(Area + 1).arg(mode);
    case TDeviceWriteKind::LedBlock:
        return tr("the light of %1").arg(mode);
    case TDeviceWriteKind::ActiveSlot:
        return tr("the active mode");
    case TDeviceWriteKind::CloseSession:
        return tr("closing the write session");
    case TDeviceWriteKind::ApplyCommand:
        return tr("the command to take the settings over");
    }
    return tr("a request");
}

QString TErrorTexts::DeviceError(uint32_t Code) {
    // Codes 2, 21 and 1167 share the disconnection wording. Any unlisted code is shown only as a
    // number.
    switch (Code) {
    case 2:
    case 21:
    case 1167:
        return tr("the mouse was disconnected (error %1)").arg(Code);
    case 31:
        return tr("the mouse refused the request (error %1)").arg(Code);
    case 87:
        return tr("the mouse rejected the request as invalid (error %1)").arg(Code);
    case 121:
        return tr("the mouse did not answer in time (error %1)").arg(Code);
    default:
        return tr("error %1").arg(Code);
    }
}

namespace {

QString buttonName(int stored) {
    return TErrorTexts::tr("button %1").arg(stored + 1);
}

// The macro's name is preferred; its position, shown from 1, is used only when no name is known.
QString macroName(const TDeviceValueProblem& p) {
    if (!p.MacroName.empty())
        return TErrorTexts::tr("macro \"%1\"").arg(qs(p.MacroName));
    return TErrorTexts::tr("macro %1").arg(p.MacroIndex + 1);
}

// The edited profile takes precedence over a slot. Unset parts are left out and the rest is joined
// with commas. Example: slot 0, button 3 and macro "Fire" read: Mode1 (Game), button 4, macro
// "Fire".
QString where(const TDeviceValueProblem& p) {
    QStringList parts;
    if (p.EditedProfile)
        parts << TErrorTexts::tr("the edited profile");
    else if (p.Slot >= 0)
        parts << TErrorTexts::ModeName(p.Slot);
    if (p.Button >= 0)
        parts << buttonName(p.Button);
    if (p.MacroIndex >= 0)
        parts << macroName(p);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString TErrorTexts::DeviceProblem(const TDeviceValueProblem& p) {
    using K = TDeviceValueKind;
    const QString at = where(p);
    QString what;
    switch (p.Kind) {
    case K::TooManyMacros:
        what = tr("more than five different macros are assigned to the buttons; the mouse "
                  "holds five per mode");
        break;
    case K::MacroTooManyActions:
        what = tr("the macro has %1 actions; the mouse takes at most 128").arg(p.Value);
        break;
    case K::MacroLoopDoesNotFit:
        what = tr("the macro has 128 actions and a loop count; the mouse takes 128 entries "
                  "including the loop, so remove an action or the loop");
        break;
    case K::PollingRateUnknown:
        what = tr("the polling rate %1 Hz is not one the mouse offers").arg(p.Value);
        break;
    case K::StoredProfileUnreadable:
        what = tr("Profile-%1 cannot be read").arg(p.Value + 1);
        break;
    case K::ActiveModeInvalid:
        what = tr("the active mode %1 does not exist").arg(p.Value);
        break;
    case K::ButtonCountOutOfRange:
        what = tr("the profile has %1 buttons").arg(p.Value);
        break;
    default:
        // Kinds without their own wording use DescribeDeviceValueProblem's text, which doesn't
        // pass through tr.
        what = QString::fromStdString(DescribeDeviceValueProblem(p));
        break;
    }
    // Without a location, the text is returned as is, with no final period added.
    return at.isEmpty() ? what : tr("%1: %2.").arg(at, what);
}

QString TErrorTexts::ApplyFailure(const TApplyDeviceResult& Result) {
    const TDeviceRunResult& run = Result.Run;
    // Example: "Writing the buttons of Mode2 (Office) failed (request 4 of 9): the mouse did not
    // answer in time (error 121)."
    QString text = tr("Writing %1 failed (request %2 of %3): %4.")
                       .arg(RequestName(run.FailedKind, run.FailedSlot, run.FailedArea))
                       .arg(run.RequestsSent)
                       .arg(run.RequestsPlanned)
                       .arg(DeviceError(run.ErrorCode));
    // Advice is appended only for the listed outcomes; any other value leaves the first sentence
    // alone.
    switch (Result.AfterFailure) {
    case TApplyAfterFailure::DeviceGone:
        text += QLatin1Char(' ') + tr("Connect the mouse and apply again.");
        break;
    case TApplyAfterFailure::Closed:
    case TApplyAfterFailure::CloseFailed:
        text += QLatin1Char(' ') + tr("The mouse keeps its previous settings; apply again.");
        break;
    case TApplyAfterFailure::NotNeeded:
        text += QLatin1Char(' ') + tr("The mouse did not take the settings over; apply again.");
        break;
    }
    return text;
}

namespace velkoran::config {

// Fills only what is still open: a button below 0 and an empty macro name. Values that the
// builders set are never overwritten.
void LocateDeviceProblem(TDeviceValueProblem& Problem, const TMOUSEPROFILEINFO& SlotProfile) {
    const TMOUSECONFIGINFO& c = SlotProfile.ConfigInfo;
    auto isMacro = [&](int stored) { return c.ButtonFuncInfo[stored].FunctionGroup == 4; };
    auto nameOf = [&](int macroIndex) -> std::u16string {
        const TMACROKEYINFOLIST& list = SlotProfile.MacroKeyInfoList;
        const int count = std::clamp<int>(list.nMacroInfoCount, 0, int(std::size(list.MacroInfos)));
        for (int m = 0; m < count; ++m) {
            // Macros are matched by their stored nMacroIndex, not by list position. The name ends
            // at the first NUL, or at the field's end when there is none.
            if (list.MacroInfos[m].nMacroIndex == macroIndex) {
                const auto* n = list.MacroInfos[m].szMacroName;
                return {n, std::find(n, n + std::size(list.MacroInfos[m].szMacroName), u'\0')};
            }
        }
        return {};
    };
    if (Problem.Kind == TDeviceValueKind::TooManyMacros && Problem.Button < 0) {
        // The mouse numbers its macro areas in the order of its own buttons.
        std::vector<int> seen;
        // Walks the buttons in the mouse's order, counting distinct macro indices. The button that
        // pushes the count past kMacroAreaCount is reported together with its macro. Example with
        // a limit of 2 and indices 0, 1, 0, 2: the fourth button and macro 2.
        for (int stored : kDeviceButtonOrder) {
            if (!isMacro(stored))
                continue;
            const int index = c.ButtonFuncInfo[stored].MacroKey.nMacroIndex;
            if (std::find(seen.begin(), seen.end(), index) != seen.end())
                continue;
            seen.push_back(index);
            if (seen.size() > size_t(kMacroAreaCount)) {
                Problem.Button = stored;
                Problem.MacroIndex = index;
                break;
            }
        }
    }
    if ((Problem.Kind == TDeviceValueKind::MacroLoopDoesNotFit ||
         Problem.Kind == TDeviceValueKind::MacroTooManyActions) &&
        Problem.Button < 0 && Problem.MacroIndex >= 0) {
        // For action-count problems, the first stored button from 0 to 10 carrying the reported
        // macro is named.
        for (int stored = 0; stored < 11; ++stored) {
            if (isMacro(stored) &&
                c.ButtonFuncInfo[stored].MacroKey.nMacroIndex == Problem.MacroIndex) {
                Problem.Button = stored;
                break;
            }
        }
    }
    // Runs last, so it also names macros located by the searches above.
    if (Problem.MacroIndex >= 0 && Problem.MacroName.empty())
        Problem.MacroName = nameOf(Problem.MacroIndex);
}

} // namespace velkoran::config
