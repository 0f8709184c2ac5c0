// The device images of a stored profile: the CPI, button, macro and light
// blocks of one slot, the report rate code, and the order in which one slot
// is written into the mouse memory.
//
// Every builder checks that each value fits where the device wants it and
// raises TDeviceValueError otherwise; a slot is only written once all of its
// blocks are built, so a bad value never leaves a half-written slot.
#pragma once

#include "device/command_set.h"
#include "profile/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// --- Builders ---------------------------------------------------------------

// Byte 0: ButtonCount (0..15); then four bytes per button: function code and
// three parameters. Macro buttons name their macro area and length.
void BuildButtonBlock(const TMOUSEPROFILEINFO& Profile, TButtonBlock& Block);

// The macro areas of the macros on buttons 0..10, each at the position of its
// macro in the button order. Macros on no button are not sent.
void BuildMacroImage(const TMOUSEPROFILEINFO& Profile, TMacroDeviceImage& Image);

// Level count, current level, then enabled flag, X and Y (in units of 90 CPI)
// of levels 0..9.
void BuildCpiBlock(const TMOUSEPROFILEINFO& Profile, TCpiBlock& Block);

// The colour inverted, then brightness, breathing speed and breathing period.
void BuildLedBlock(const TMOUSEPROFILEINFO& Profile, TLedBlock& Block);

// 125 Hz = 8, 250 = 4, 500 = 2, 1000 = 1. Any other rate raises
// TDeviceValueError.
uint8_t ReportRateCode(const TMOUSEPROFILEINFO& Profile);

// Exchanges the whole records of buttons A and B (0..14).
void SwapButtonSlots(TMOUSEPROFILEINFO& Profile, int A, int B);

// One macro area entry: type in bits 0..6 and state in bit 7 of byte 0, then
// the value little-endian. A delay (type 6) is sent in units of 10 ms,
// rounded to the nearest with halves to even. An entry whose state is neither
// 0 nor 1 is three zero bytes.
std::array<uint8_t, 3> EncodeMacroEntry(int Type, int State, int Low, int High);

// The entries a macro takes in its area: its actions plus the loop entry when
// it has a loop count.
int MacroEntryCount(const TMACROKEYINFO& Macro);

// The distinct macros on buttons 0..Buttons-1, in button order; a macro's
// position is its macro area number. More than five raise TDeviceValueError.
std::vector<uint16_t> MacroSlotList(const TMOUSEPROFILEINFO& Profile, int Buttons);

// Stored buttons 0..10 in the order of the device's buttons.
inline constexpr std::array<int, 11> kDeviceButtonOrder = {0, 1, 2, 7, 8, 3, 5, 6, 4, 9, 10};

// All blocks of one slot, built from a copy of the profile whose buttons are
// put into device order and whose ButtonCount is 11.
struct TSlotDeviceImage {
    TCpiBlock Cpi;
    TButtonBlock Buttons;
    TMacroDeviceImage Macros;
    TLedBlock Led;
};
TSlotDeviceImage BuildSlotImage(const TMOUSEPROFILEINFO& Profile);

// --- Request plans ----------------------------------------------------------------

// What a planned request writes, so that a caller can say which one failed.
enum class TDeviceWriteKind {
    OpenSession,
    ReportRate,
    CpiBlock,
    ButtonBlock,
    MacroArea,
    LedBlock,
    ActiveSlot,
    CloseSession,
    ApplyCommand,
};

struct TDeviceStep {
    bool IsPause = false;
    unsigned PauseMilliseconds = 0; // of a pause; 0 = only let pending messages run
    TDeviceWriteKind Kind = TDeviceWriteKind::OpenSession;
    int Slot = -1; // slot of a slot block; -1 for shared addresses and commands
    int Area = -1; // macro area number of a MacroArea write
    TDeviceRequest Request{};
};

// English description of a request step ("Mode2 macro area 1"), for reports
// and the command-line tool.
std::string DescribeDeviceStep(const TDeviceStep& Step);
// The same for a request named by its kind, slot and area.
std::string DescribeDeviceRequest(TDeviceWriteKind Kind, int Slot, int Area);

// An ordered list of requests and the pauses between them.
class TDeviceRequestPlan {
public:
    void reserve(std::size_t Steps) { FSteps.reserve(Steps); }
    void addPause(unsigned Milliseconds);
    void addRequest(TDeviceWriteKind Kind, int Slot, int Area, const TDeviceRequest& Request);
    const std::vector<TDeviceStep>& steps() const { return FSteps; }
    std::size_t requestCount() const;

private:
    std::vector<TDeviceStep> FSteps;
};

// Adds the writes of one slot with their pauses: 100 ms, the button block,
// the non-empty macro areas, the LED block and the CPI block, with a 50 ms
// pause after the button block, after the macro areas, after the LED block
// and after the CPI block.
void AppendSlotRequests(TDeviceRequestPlan& Plan, const TSlotDeviceImage& Image, int Slot);

// Called for each pause: the window lets its messages run and then sleeps;
// tests record it. Milliseconds 0 means only let pending messages run.
using TPauseFunction = std::function<void(unsigned Milliseconds)>;

struct TDeviceRunResult {
    std::size_t RequestsPlanned = 0;
    std::size_t RequestsSent = 0; // including a failed one
    bool Failed = false;
    std::size_t FailedStep = 0; // index into the plan's steps
    // What the failed request wrote, for a caller that words its own message
    // (DescribeDeviceRequest gives the English name).
    TDeviceWriteKind FailedKind = TDeviceWriteKind::OpenSession;
    int FailedSlot = -1;
    int FailedArea = -1;
    uint32_t ErrorCode = kDeviceErrorSuccess;
    bool ok() const { return !Failed; }
};

// Sends the plan in order and stops at the first request the sink refuses.
TDeviceRunResult RunDeviceRequests(TDeviceRequestSink& Channel, const TDeviceRequestPlan& Plan,
                                   const TPauseFunction& Pause);

// Writes a stored profile into a slot (0 or 1) of the mouse memory. All
// blocks are built first: a value that does not fit raises TDeviceValueError
// before the first request.
TDeviceRunResult WriteProfileToSlot(TDeviceRequestSink& Channel, const TMOUSEPROFILEINFO& Profile,
                                    int Slot, const TPauseFunction& Pause);
