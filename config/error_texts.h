// The window's wording of the errors the lower layers report as codes: a
// profile store that could not save or load, a profile the mouse cannot
// take, and a write of the mouse that failed part-way. Every text passes
// through tr.
#pragma once

#include "device/apply_sequence.h"
#include "profile/profile_error.h"

#include <QCoreApplication>
#include <QString>

struct TMOUSEPROFILEINFO;

class TErrorTexts {
    Q_DECLARE_TR_FUNCTIONS(TErrorTexts)
public:
    // "Profile 3 could not be saved to its file: ... is read-only."
    static QString ProfileError(const TProfileError& Error);
    // The name of a mode as the user knows it: "Mode1 (Game)".
    static QString ModeName(int Slot);
    // The name of one request of the write sequence.
    static QString RequestName(TDeviceWriteKind Kind, int Slot, int Area);
    // A Windows error code of a device request, in words.
    static QString DeviceError(uint32_t Code);
    // Why a profile is refused, naming the mode, the button and the macro.
    static QString DeviceProblem(const TDeviceValueProblem& Problem);
    // Which request failed and with what, and what became of the session.
    static QString ApplyFailure(const TApplyDeviceResult& Result);
};

namespace velkoran::config {

// Fills in what a refusal of the device builders leaves open: the stored
// button that carries the macro concerned (or the sixth distinct macro, in
// the order the mouse numbers its macro areas) and that macro's name.
void LocateDeviceProblem(TDeviceValueProblem& Problem, const TMOUSEPROFILEINFO& SlotProfile);

} // namespace velkoran::config
