/*
 * Turns a stored profile into the byte blocks one mouse slot takes, plans their memory writes with
 * pauses between them, and sends that plan through a request sink. BuildSlotImage copies the
 * profile, reorders its buttons into device order and fills the button, light, macro and CPI
 * blocks. The button block and the macro image both take their macro area numbers from
 * MacroSlotList over that same copy, so a macro button names the area its actions land in. Each
 * builder range-checks its values and raises TDeviceValueError on a misfit, so WriteProfileToSlot
 * fails before any request. RunDeviceRequests walks the plan and stops at the first refused
 * request.
 */
#include "device/device_image.h"

#include "device/key_code.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void raise(const TDeviceValueProblem& problem) {
    throw TDeviceValueError(problem);
}

// A byte of a block; `where` names the value (field, button, level) for the
// problem raised when it does not fit.
uint8_t checkedByte(long long value, TDeviceValueProblem where) {
    // The value is checked as long long, so a negative int or a key usage above 255 is caught
    // before narrowing: 300 raises ByteOutOfRange carrying 300, while 255 becomes 0xFF.
    if (value < 0 || value > 255) {
        where.Kind = TDeviceValueKind::ByteOutOfRange;
        where.Value = value;
        raise(where);
    }
    return static_cast<uint8_t>(value);
}

TDeviceValueProblem aboutMacro(const TMACROKEYINFO& macro) {
    TDeviceValueProblem problem;
    problem.MacroIndex = macro.nMacroIndex;
    const auto* name = macro.szMacroName;
    // The name ends at its first NUL, or fills the whole array when it has none.
    problem.MacroName.assign(name, std::find(name, name + std::size(macro.szMacroName), u'\0'));
    return problem;
}

// The number of entries of a macro, checked against the record and the area.
// A macro of 128 actions with a loop count would need 129 entries; it is
// refused rather than sent without its loop.
int checkedEntryCount(const TMACROKEYINFO& macro) {
    if (macro.MacroListCount < 0 || macro.MacroListCount > kMaxMacroActions) {
        TDeviceValueProblem problem = aboutMacro(macro);
        problem.Kind = TDeviceValueKind::MacroTooManyActions;
        problem.Value = macro.MacroListCount;
        raise(problem);
    }
    // The loop entry is only counted once the action count itself has passed, so each failure has
    // a single kind.
    const int entries = MacroEntryCount(macro);
    if (entries > kMacroAreaEntries) {
        TDeviceValueProblem problem = aboutMacro(macro);
        problem.Kind = TDeviceValueKind::MacroLoopDoesNotFit;
        raise(problem);
    }
    return entries;
}

TDeviceValueProblem aboutButton(int storedIndex, TDeviceValueField field) {
    TDeviceValueProblem problem;
    problem.Button = storedIndex;
    problem.Field = field;
    return problem;
}

int keyUsage(uint16_t key, uint16_t extended) {
    return VKToHIDCode(key, extended);
}

// Button block; storedIndex maps a position of the profile to the button
// number the user knows, for messages.
void buildButtonBlock(const TMOUSEPROFILEINFO& profile, TButtonBlock& block,
                      const int* storedIndex) {
    const TMOUSECONFIGINFO& config = profile.ConfigInfo;
    if (config.ButtonCount < 0 || config.ButtonCount > kButtonSlots)
        raise({.Kind = TDeviceValueKind::ButtonCountOutOfRange, .Value = config.ButtonCount});
    // Zeroing first leaves every entry past ButtonCount as zero bytes.
    block.fill(0);
    block[0] = static_cast<uint8_t>(config.ButtonCount);
    // Computed once before the loop; with too many distinct macros it raises TooManyMacros before
    // any entry is encoded.
    const std::vector<uint16_t> macros = MacroSlotList(profile, config.ButtonCount);
    for (int i = 0; i < config.ButtonCount; ++i) {
        const TBUTTONFUNCINFO& button = config.ButtonFuncInfo[i];
        // Without a map, as from BuildButtonBlock, messages name the profile position itself.
        const int stored = storedIndex ? storedIndex[i] : i;
        using F = TDeviceValueField;
        TDeviceButtonEntry entry{};
        entry.FunctionCode = checkedByte(button.FunctionType, aboutButton(stored, F::FunctionCode));
        switch (button.FunctionType) {
        case FuncScrollUp:
        case FuncScrollDown:
            entry.Param1 = checkedByte(button.WheelValue, aboutButton(stored, F::WheelValue));
            break;
        case FuncMedia:
            entry.Param2 =
                checkedByte(button.MediaKey.nKeyValue1, aboutButton(stored, F::ConsumerUsage1));
            entry.Param3 =
                checkedByte(button.MediaKey.nKeyValue2, aboutButton(stored, F::ConsumerUsage2));
            break;
        case FuncCombo: {
            const TCOMBOKEYINFO& combo = button.ComboKey;
            // The modifier is narrowed without a range check before ModifierToHID maps it.
            entry.Param1 = ModifierToHID(static_cast<uint8_t>(combo.nModifier));
            entry.Param2 = checkedByte(keyUsage(combo.nKeyValue1, combo.nKey1Extended),
                                       aboutButton(stored, F::ComboKey1Usage));
            entry.Param3 = checkedByte(keyUsage(combo.nKeyValue2, combo.nKey2Extended),
                                       aboutButton(stored, F::ComboKey2Usage));
            break;
        }
        case FuncSingleKey:
            entry.Param2 =
                checkedByte(keyUsage(button.SingleKey.nKeyValue1, button.SingleKey.nKey1Extended),
                            aboutButton(stored, F::SingleKeyUsage));
            break;
        case FuncMacro: {
            const auto it = std::find(macros.begin(), macros.end(), button.MacroKey.nMacroIndex);
            // The macro's position in MacroSlotList is its area number: the second distinct macro
            // gets 1. An index not in the list gives 0.
            entry.Param1 = it == macros.end() ? 0 : static_cast<uint8_t>(it - macros.begin());
            int length;
            try {
                // Three bytes per entry: 10 actions plus a loop are 11 entries, 33 bytes, so
                // Param2 is 33 and Param3 is 0.
                length = 3 * checkedEntryCount(button.MacroKey);
            } catch (const TDeviceValueError& e) {
                // checkedEntryCount names only the macro; the problem is raised again with the
                // button number added.
                TDeviceValueProblem problem = e.problem();
                problem.Button = stored;
                raise(problem);
            }
            entry.Param2 = static_cast<uint8_t>(length & 0xFF);
            entry.Param3 = static_cast<uint8_t>(length >> 8);
            break;
        }
        case FuncFire:
            entry.Param1 =
                checkedByte(button.FireKey.nLoopCount, aboutButton(stored, F::FireRepeatCount));
            // The delay is split little-endian without a range check: 300 gives Param2 44 and
            // Param3 1.
            entry.Param2 = static_cast<uint8_t>(button.FireKey.DelyValue & 0xFF);
            entry.Param3 = static_cast<uint8_t>(button.FireKey.DelyValue >> 8);
            break;
        default: // mouse buttons, CPI and profile switching carry no parameters
            break;
        }
        // The entry lands at position i of the block, not at the stored button number.
        std::memcpy(&block[ButtonEntryOffset(i)], &entry, sizeof entry);
    }
}

// Halves go to the even neighbour: 15 -> 2, 25 -> 2, 35 -> 4.
unsigned roundedTenths(unsigned value) {
    // A worked case: 1234 gives quotient 123 and remainder 4, so 123; 1255 gives 125 and remainder
    // 5, and 125 is odd, so 126.
    unsigned quotient = value / 10;
    const unsigned remainder = value % 10;
    if (remainder > 5 || (remainder == 5 && quotient % 2 == 1))
        ++quotient;
    return quotient;
}

} // namespace

std::vector<uint16_t> MacroSlotList(const TMOUSEPROFILEINFO& Profile, int Buttons) {
    std::vector<uint16_t> list;
    // A negative count gives an empty list; a larger one reads at most kButtonSlots records.
    const int count = std::clamp(Buttons, 0, kButtonSlots);
    for (int i = 0; i < count; ++i) {
        const TBUTTONFUNCINFO& button = Profile.ConfigInfo.ButtonFuncInfo[i];
        if (button.FunctionGroup != FuncGroupMacro)
            continue;
        const uint16_t index = button.MacroKey.nMacroIndex;
        // A macro on several buttons takes one area, at the position of its first button.
        if (std::find(list.begin(), list.end(), index) != list.end())
            continue;
        // Only a new distinct macro arriving with every area taken raises; repeats of listed
        // macros never do.
        if (list.size() == kMacroAreaCount)
            raise({.Kind = TDeviceValueKind::TooManyMacros});
        list.push_back(index);
    }
    return list;
}

int MacroEntryCount(const TMACROKEYINFO& Macro) {
    // Five actions with loop count 3 take 6 entries; with loop count 0 they take 5.
    return Macro.MacroListCount + (Macro.nLoopCount > 0 ? 1 : 0);
}

std::array<uint8_t, 3> EncodeMacroEntry(int Type, int State, int Low, int High) {
    std::array<uint8_t, 3> entry{};
    // Returned before any range check, so an entry with another state never raises, whatever its
    // type or values.
    if (State != 0 && State != 1)
        return entry;
    if (Type < 0 || Type > 0x7F)
        raise({.Kind = TDeviceValueKind::ActionTypeOutOfRange, .Value = Type});
    const uint8_t low = checkedByte(Low, {.Field = TDeviceValueField::ActionValue});
    const uint8_t high = checkedByte(High, {.Field = TDeviceValueField::ActionValue});
    // Type 4 with state 1 gives 0x84.
    entry[0] = static_cast<uint8_t>(Type | (State << 7));
    if (Type == 6) {
        // High and low form milliseconds: low 244, high 1 is 500 ms, sent as 50 and 0.
        const unsigned tenths = roundedTenths(high * 256u + low);
        entry[1] = static_cast<uint8_t>(tenths & 0xFF);
        entry[2] = static_cast<uint8_t>(tenths >> 8);
    } else {
        entry[1] = low;
        entry[2] = high;
    }
    return entry;
}

void BuildButtonBlock(const TMOUSEPROFILEINFO& Profile, TButtonBlock& Block) {
    // No map, so messages name the profile position.
    buildButtonBlock(Profile, Block, nullptr);
}

void BuildMacroImage(const TMOUSEPROFILEINFO& Profile, TMacroDeviceImage& Image) {
    // Only lengths are reset; area bytes past each length keep what they held, which is why
    // BuildSlotImage clears the areas first.
    std::fill(std::begin(Image.Lengths), std::end(Image.Lengths), 0u);
    // The same buttons as the slot's button block, so both agree on each macro's area number.
    const std::vector<uint16_t> slots = MacroSlotList(Profile, kUsedButtons);
    const TMACROKEYINFOLIST& list = Profile.MacroKeyInfoList;
    // Bounded by the array size, so a larger nMacroInfoCount never reads past MacroInfos.
    const int count = std::min<int>(list.nMacroInfoCount, std::size(list.MacroInfos));
    for (int m = 0; m < count; ++m) {
        const TMACROKEYINFO& macro = list.MacroInfos[m];
        const auto it = std::find(slots.begin(), slots.end(), macro.nMacroIndex);
        // A macro on no button is skipped; its area length stays 0 and AppendSlotRequests sends
        // nothing for it.
        if (it == slots.end())
            continue;
        // Checked before any byte is written, so an oversized macro never writes past its area.
        const int entries = checkedEntryCount(macro);
        const std::size_t area = static_cast<std::size_t>(it - slots.begin());
        uint8_t* out = Image.Areas[area];
        Image.Lengths[area] = static_cast<uint32_t>(3 * entries);
        for (int j = 0; j < macro.MacroListCount; ++j) {
            const TMACROKEY& action = macro.MacroList[j];
            const int low =
                action.nKeyType == 4 ? VKToHIDCode(action.VALUE1, action.VALUE2) : action.VALUE1;
            std::array<uint8_t, 3> entry;
            try {
                entry = EncodeMacroEntry(action.nKeyType, action.nKeyState, low, action.VALUE2);
            } catch (const TDeviceValueError& e) {
                // Rebuilt around aboutMacro so the message names the macro and action j, keeping
                // the kind, field and value.
                TDeviceValueProblem problem = aboutMacro(macro);
                problem.Kind = e.problem().Kind;
                problem.Field = e.problem().Field;
                problem.Value = e.problem().Value;
                problem.Action = j;
                raise(problem);
            }
            std::memcpy(out + 3 * j, entry.data(), 3);
        }
        if (macro.nLoopCount > 0) {
            // The loop entry is type 7, state 0, after the last action: loop count 300 becomes
            // bytes 44 and 1; above 65535 the high part exceeds 255 and raises.
            const auto loop =
                EncodeMacroEntry(7, 0, macro.nLoopCount & 0xFF, macro.nLoopCount >> 8);
            std::memcpy(out + 3 * macro.MacroListCount, loop.data(), 3);
        }
    }
}

void BuildCpiBlock(const TMOUSEPROFILEINFO& Profile, TCpiBlock& Block) {
    const TMOUSECONFIGINFO& config = Profile.ConfigInfo;
    Block.fill(0);
    using F = TDeviceValueField;
    Block[0] = checkedByte(config.CPILevel, {.Field = F::CpiLevelCount});
    Block[1] = checkedByte(config.CurrentCPIIndex, {.Field = F::CurrentCpiLevel});
    for (int k = 0; k < 10; ++k) {
        const TCPISTATE& level = config.CPIState[k];
        Block[2 + 3 * k] = checkedByte(level.Enabled, {.Field = F::CpiEnabled, .CpiLevel = k});
        // Integer division truncates: X 1600 becomes 17, i.e. 1530 CPI; X 23040 becomes 256 and
        // raises.
        Block[3 + 3 * k] = checkedByte(level.X / 90, {.Field = F::CpiX, .CpiLevel = k});
        Block[4 + 3 * k] = checkedByte(level.Y / 90, {.Field = F::CpiY, .CpiLevel = k});
    }
}

void BuildLedBlock(const TMOUSEPROFILEINFO& Profile, TLedBlock& Block) {
    const TLEDCONFIG& led = Profile.ConfigInfo.LEDConfig;
    // Each colour byte is inverted, so 0 is sent as 255 and 255 as 0; the last three bytes are
    // copied unchecked.
    Block = {static_cast<uint8_t>(~led.R),
             static_cast<uint8_t>(~led.G),
             static_cast<uint8_t>(~led.B),
             led.BRIGHT_LEVEL,
             led.BREATH_SPEED,
             led.BREATH_SECOND};
}

uint8_t ReportRateCode(const TMOUSEPROFILEINFO& Profile) {
    switch (Profile.ConfigInfo.ReportRate) {
    case 125:
        return 8;
    case 250:
        return 4;
    case 500:
        return 2;
    case 1000:
        return 1;
    default:
        // raise never returns, so nothing is returned after the switch.
        raise(
            {.Kind = TDeviceValueKind::PollingRateUnknown, .Value = Profile.ConfigInfo.ReportRate});
    }
}

void SwapButtonSlots(TMOUSEPROFILEINFO& Profile, int A, int B) {
    if (A < 0 || A >= kButtonSlots || B < 0 || B >= kButtonSlots)
        throw std::out_of_range("SwapButtonSlots: button index out of range");
    std::swap(Profile.ConfigInfo.ButtonFuncInfo[A], Profile.ConfigInfo.ButtonFuncInfo[B]);
}

TSlotDeviceImage BuildSlotImage(const TMOUSEPROFILEINFO& Profile) {
    // The copy is large; keep it off the stack.
    auto copy = std::make_unique<TMOUSEPROFILEINFO>(Profile);
    // After these four swaps, position i holds stored button kDeviceButtonOrder[i]: position 3
    // holds stored 7 and position 5 holds stored 3. That array is passed below so messages name
    // the stored button.
    SwapButtonSlots(*copy, 3, 7);
    SwapButtonSlots(*copy, 4, 8);
    SwapButtonSlots(*copy, 6, 7);
    SwapButtonSlots(*copy, 5, 6);
    // Only the first kUsedButtons positions are encoded, whatever ButtonCount the stored profile
    // has.
    copy->ConfigInfo.ButtonCount = kUsedButtons;

    TSlotDeviceImage image;
    buildButtonBlock(*copy, image.Buttons, kDeviceButtonOrder.data());
    BuildLedBlock(*copy, image.Led);
    // BuildMacroImage writes only lengths and the used bytes of each area; this clear keeps the
    // rest zero.
    std::memset(&image.Macros, 0, sizeof image.Macros);
    BuildMacroImage(*copy, image.Macros);
    BuildCpiBlock(*copy, image.Cpi);
    return image;
}

// --- Plans ----------------------------------------------------------------------

std::string DescribeDeviceStep(const TDeviceStep& Step) {
    if (Step.IsPause)
        return Step.PauseMilliseconds ? "pause " + std::to_string(Step.PauseMilliseconds) + " ms"
                                      : "process pending messages";
    return DescribeDeviceRequest(Step.Kind, Step.Slot, Step.Area);
}

std::string DescribeDeviceRequest(TDeviceWriteKind Kind, int Slot, int Area) {
    // Any slot other than 1, including -1, is worded Mode1.
    const std::string slot = Slot == 1 ? "Mode2 " : "Mode1 ";
    switch (Kind) {
    case TDeviceWriteKind::OpenSession:
        return "open write session";
    case TDeviceWriteKind::ReportRate:
        return "report rate";
    case TDeviceWriteKind::CpiBlock:
        return Slot < 0 ? "CPI block of the edited profile" : slot + "CPI block";
    case TDeviceWriteKind::ButtonBlock:
        return slot + "button block";
    case TDeviceWriteKind::MacroArea:
        return slot + "macro area " + std::to_string(Area);
    case TDeviceWriteKind::LedBlock:
        return slot + "light block";
    case TDeviceWriteKind::ActiveSlot:
        return "active slot";
    case TDeviceWriteKind::CloseSession:
        return "close write session";
    case TDeviceWriteKind::ApplyCommand:
        return "apply command";
    }
    // Reached only for a value outside the listed kinds.
    return "request";
}

void TDeviceRequestPlan::addPause(unsigned Milliseconds) {
    // A default step; its Kind, Slot and Area stay unused for a pause.
    TDeviceStep& step = FSteps.emplace_back();
    step.IsPause = true;
    step.PauseMilliseconds = Milliseconds;
}

void TDeviceRequestPlan::addRequest(TDeviceWriteKind Kind, int Slot, int Area,
                                    const TDeviceRequest& Request) {
    TDeviceStep& step = FSteps.emplace_back();
    step.Kind = Kind;
    step.Slot = Slot;
    step.Area = Area;
    step.Request = Request;
}

std::size_t TDeviceRequestPlan::requestCount() const {
    return static_cast<std::size_t>(std::count_if(FSteps.begin(), FSteps.end(),
                                                  [](const TDeviceStep& s) { return !s.IsPause; }));
}

void AppendSlotRequests(TDeviceRequestPlan& Plan, const TSlotDeviceImage& Image, int Slot) {
    // All checks come before the first step is added, so a refused slot or overlong area leaves
    // Plan unchanged.
    if (Slot < 0 || Slot >= kDeviceSlots)
        raise({.Kind = TDeviceValueKind::SlotInvalid, .Value = Slot});
    const auto& macros = Image.Macros;
    for (int area = 0; area < kMacroAreaCount; ++area) {
        if (macros.Lengths[area] > kMacroAreaSize)
            raise({.Kind = TDeviceValueKind::MacroAreaTooLong,
                   .Value = macros.Lengths[area],
                   .Area = area});
    }
    Plan.addPause(100);
    Plan.addRequest(TDeviceWriteKind::ButtonBlock, Slot, -1,
                    MakeWriteMemoryRequest(Image.Buttons.data(), Image.Buttons.size(),
                                           ButtonBlockAddress(Slot)));
    Plan.addPause(50);
    for (int area = 0; area < kMacroAreaCount; ++area) {
        // Empty areas are skipped but later areas keep their numbers, so area 2 is still written
        // to its own address.
        if (macros.Lengths[area] == 0)
            continue;
        Plan.addRequest(TDeviceWriteKind::MacroArea, Slot, area,
                        MakeWriteMemoryRequest(macros.Areas[area], macros.Lengths[area],
                                               MacroAreaAddress(Slot, area)));
    }
    Plan.addPause(50);
    Plan.addRequest(
        TDeviceWriteKind::LedBlock, Slot, -1,
        MakeWriteMemoryRequest(Image.Led.data(), Image.Led.size(), LedBlockAddress(Slot)));
    Plan.addPause(50);
    Plan.addRequest(
        TDeviceWriteKind::CpiBlock, Slot, -1,
        MakeWriteMemoryRequest(Image.Cpi.data(), Image.Cpi.size(), CpiBlockAddress(Slot)));
    Plan.addPause(50);
}

TDeviceRunResult RunDeviceRequests(TDeviceRequestSink& Channel, const TDeviceRequestPlan& Plan,
                                   const TPauseFunction& Pause) {
    TDeviceRunResult result;
    result.RequestsPlanned = Plan.requestCount();
    const auto& steps = Plan.steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TDeviceStep& step = steps[i];
        if (step.IsPause) {
            // With no Pause function the waits are skipped and the requests still go out in order.
            if (Pause)
                Pause(step.PauseMilliseconds);
            continue;
        }
        ++result.RequestsSent;
        const uint32_t error = SendDeviceRequest(Channel, step.Request);
        if (error != kDeviceErrorSuccess) {
            result.Failed = true;
            // FailedStep counts pauses too, as an index into steps(); no later step, pause or
            // request, runs.
            result.FailedStep = i;
            result.FailedKind = step.Kind;
            result.FailedSlot = step.Slot;
            result.FailedArea = step.Area;
            result.ErrorCode = error;
            break;
        }
    }
    return result;
}

TDeviceRunResult WriteProfileToSlot(TDeviceRequestSink& Channel, const TMOUSEPROFILEINFO& Profile,
                                    int Slot, const TPauseFunction& Pause) {
    TDeviceRequestPlan plan;
    // Building and planning can both raise, before any request. The plan holds only this slot's
    // block writes, with no session, report rate or active slot steps.
    AppendSlotRequests(plan, BuildSlotImage(Profile), Slot);
    return RunDeviceRequests(Channel, plan, Pause);
}
