// Fixed-layout profile records. They are stored byte for byte in registry
// values and in profile files, so every size and every offset that the file
// format names is checked at compile time. Records hold no pointers: copy
// them whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Records are copied between memory and stored byte streams unchanged, so on a big-endian host
// every multi-byte field would come out byte-swapped; the build stops instead.
static_assert(std::endian::native == std::endian::little,
              "profile records are stored little-endian exactly as they sit in memory");

// Leads every profile record. The 8-byte and 44-byte arrays bring FProfileSize to offset 52, which
// is already 4-aligned, so the header is 56 bytes with no padding.
struct TProfileHeader {
    uint8_t FFileType[8];
    uint8_t FFileName[44];
    uint32_t FProfileSize;
};

struct TSINGLEKEYINFO {
    uint16_t nKeyValue1;
    uint16_t nKey1Extended;
};

// Five 16-bit fields, 10 bytes in all. nModifier holds the ComboMod bits OR-ed together, so
// Ctrl+Shift is 2 | 4 = 6.
struct TCOMBOKEYINFO {
    uint16_t nKeyValue1;
    uint16_t nKey1Extended;
    uint16_t nKeyValue2;
    uint16_t nKey2Extended;
    uint16_t nModifier; // 1 Alt, 2 Ctrl, 4 Shift, 8 Windows key
};

// Modifier bits of TCOMBOKEYINFO::nModifier.
enum : uint16_t {
    ComboModAlt = 1,
    ComboModCtrl = 2,
    ComboModShift = 4,
    ComboModWin = 8,
};

// The modifier bits here are in a different order from TCOMBOKEYINFO's: Ctrl is 1 here but 2
// there, and Alt is 4 here but 1 there. Converting between the two needs a bit-by-bit remap, not a
// copy.
struct THID_CODE_INFO {
    uint16_t nKeyValue1;
    uint16_t nKeyValue2;
    uint16_t nModifier; // HID order: 1 Ctrl, 2 Shift, 4 Alt, 8 Windows key
};

struct TFIREKEYINFO {
    uint16_t nLoopCount;
    uint16_t DelyValue;
};

// One macro action. Bytes 4 and 5 (VALUE1, VALUE2) go by another name for
// each action kind (nKeyType); the accessors give them those names. They all
// read and write the same two bytes, so a reader picks the pair that belongs
// to nKeyType. A 16-bit value (a delay) is kept as VALUE2 * 256 + VALUE1.
struct TMACROKEY {
    // Two 16-bit fields followed by the two value bytes make each action 6 bytes. A macro's 128
    // actions therefore fill exactly 768 bytes.
    uint16_t nKeyType;
    uint16_t nKeyState;
    uint8_t VALUE1;
    uint8_t VALUE2;

    // 1: mouse button.
    uint8_t MouseKeyValue() const { return VALUE1; }
    void SetMouseKeyValue(uint8_t value) { VALUE1 = value; }
    uint8_t MouseKey_Index() const { return VALUE2; }
    void SetMouseKey_Index(uint8_t value) { VALUE2 = value; }
    // 2: pointer move.
    uint8_t MOUSE_X() const { return VALUE1; }
    void SetMOUSE_X(uint8_t value) { VALUE1 = value; }
    uint8_t MOUSE_Y() const { return VALUE2; }
    void SetMOUSE_Y(uint8_t value) { VALUE2 = value; }
    // 3: wheel.
    uint8_t WHEEL_VALUE() const { return VALUE1; }
    void SetWHEEL_VALUE(uint8_t value) { VALUE1 = value; }
    uint8_t WHEEL_Index() const { return VALUE2; }
    void SetWHEEL_Index(uint8_t value) { VALUE2 = value; }
    // 4: keyboard key (virtual-key code and extended flag).
    uint8_t nKeyValue() const { return VALUE1; }
    void SetnKeyValue(uint8_t value) { VALUE1 = value; }
    uint8_t nKeyExtended() const { return VALUE2; }
    void SetnKeyExtended(uint8_t value) { VALUE2 = value; }
    // 5: media key.
    uint8_t MediaKey_L() const { return VALUE1; }
    void SetMediaKey_L(uint8_t value) { VALUE1 = value; }
    uint8_t MediaKey_H() const { return VALUE2; }
    void SetMediaKey_H(uint8_t value) { VALUE2 = value; }
    // 6: delay in milliseconds.
    uint8_t DELAY_L() const { return VALUE1; }
    void SetDELAY_L(uint8_t value) { VALUE1 = value; }
    uint8_t DELAY_H() const { return VALUE2; }
    void SetDELAY_H(uint8_t value) { VALUE2 = value; }
    // 7: loop.
    uint8_t LOOP_L() const { return VALUE1; }
    void SetLOOP_L(uint8_t value) { VALUE1 = value; }
    uint8_t LOOP_H() const { return VALUE2; }
    void SetLOOP_H(uint8_t value) { VALUE2 = value; }

    // The two bytes as one 16-bit value, low byte first.
    uint16_t Value16() const { return static_cast<uint16_t>(VALUE2 * 256 + VALUE1); }
    // For a delay of 1000 ms (0x03E8), VALUE1 becomes 0xE8 (232) and VALUE2 becomes 0x03. Value16
    // then returns 3 * 256 + 232 = 1000.
    void SetValue16(uint16_t value) {
        VALUE1 = static_cast<uint8_t>(value & 0xFF);
        VALUE2 = static_cast<uint8_t>(value >> 8);
    }
};

// One macro. MacroList ends at 128 * 6 = 768, where MacroListCount begins. Only kMaxMacroActions
// entries exist, whatever the count says. The 50 UTF-16 units of szMacroName take 100 bytes, from
// 780 to 880.
struct TMACROKEYINFO {
    TMACROKEY MacroList[128];
    int32_t MacroListCount;
    uint16_t nAutoAddDelay;
    uint16_t nLoopCount;
    uint16_t nMacroIndex;
    uint8_t MacroUse;
    uint8_t Padding1;
    char16_t szMacroName[50]; // may be full without a terminator
    uint32_t Version;
    int32_t HaveErrors;
    int32_t ErrorCount;
};

// The 21 slots of 892 bytes end at 18732, where the count sits. Two padding bytes then round the
// list up to 18736.
struct TMACROKEYINFOLIST {
    TMACROKEYINFO MacroInfos[21];
    uint16_t nMacroInfoCount;
    uint8_t Padding1[2];
};

// Same shape with 5 slots: 5 * 892 = 4460 for the count, plus 2 + 2 bytes for 4464.
struct TMACROINFOLIST_TO_DEVICE {
    TMACROKEYINFO MacroInfos[5];
    uint16_t nMacroInfoCount;
    uint8_t Padding1[2];
};

// One button's assignment. Each kind of function has its own sub-record, and FunctionGroup and
// FunctionType select the one that applies. Reserved1 puts SingleKey at 2, so ComboKey starts at 6
// and MediaKey at 16. MediaKey ends at 22, and Padding1 aligns the 4-byte-aligned MacroKey to 24.
// MacroKey's 892 bytes end at 916, where FireKey starts.
struct TBUTTONFUNCINFO {
    uint16_t Reserved1;
    TSINGLEKEYINFO SingleKey;
    TCOMBOKEYINFO ComboKey;
    THID_CODE_INFO MediaKey;
    uint8_t Padding1[2];
    TMACROKEYINFO MacroKey;
    TFIREKEYINFO FireKey;
    int32_t WheelCode;
    int32_t WheelValue;
    // 2824 reserved bytes, from 928 up to ButtonIndex at 3752.
    uint8_t Reserved2[2824];
    uint16_t ButtonIndex;
    uint16_t FunctionIndex;
    uint8_t FunctionGroup;
    // FunctionGroup is the single byte at 3756; these three bytes align FunctionType to 3760.
    uint8_t Padding2[3];
    int32_t FunctionType;
    int32_t FunctionID;
    uint8_t Reserved3[4];
};

// FunctionGroup values.
enum : uint8_t {
    FuncGroupCpiProfile = 0,
    FuncGroupMouseButton = 1,
    FuncGroupCombo = 3,
    FuncGroupMacro = 4,
    FuncGroupFire = 5,
    FuncGroupSingleKey = 8,
    FuncGroupWheel = 9,
    FuncGroupMedia = 10,
};

// Device function codes (FunctionType).
enum : int32_t {
    FuncLeftButton = 1,
    FuncRightButton = 2,
    FuncMiddleButton = 3,
    FuncBackButton = 4,
    FuncForwardButton = 5,
    FuncCpiLoop = 8,
    FuncCpiDown = 9,
    FuncCpiUp = 10,
    FuncScrollUp = 11,
    FuncScrollDown = 12,
    FuncProfileSwitch = 13,
    FuncMedia = 14,
    FuncCombo = 15,
    FuncSingleKey = 16,
    FuncMacro = 17,
    FuncFire = 18,
};

// One CPI level of 6 bytes. TMOUSECONFIGINFO holds 11 of them, 66 bytes from 71724 up to CPILevel
// at 71790.
struct TCPISTATE {
    uint16_t X;
    uint16_t Y;
    uint16_t Enabled;
};

struct TLEDCONFIG {
    uint8_t R;
    uint8_t G;
    uint8_t B;
    uint8_t BRIGHT_LEVEL;
    uint8_t BREATH_SPEED;
    uint8_t BREATH_SECOND;
};

struct TSENSORLIFT {
    uint8_t SensorLift;
};

struct TPROFILE_MACRO_PATH {
    uint8_t FilePath[1026];
};

// The button slots come first: 15 * 3772 = 56580 is where the vertical-wheel pair starts. Each
// pair of 3772-byte records adds 7544, giving 64124 for the horizontal pair and 71668 for
// VWheelType. Only kUsedButtons of the 15 slots are counted by the format.
struct TMOUSECONFIGINFO {
    TBUTTONFUNCINFO ButtonFuncInfo[15];
    TBUTTONFUNCINFO VWheelButtonFuncInfo[2];
    TBUTTONFUNCINFO HWheelButtonFuncInfo[2];
    uint16_t VWheelType;
    uint16_t HWheelType;
    uint16_t VWheelSpeed;
    uint16_t HWheelSpeed;
    uint16_t DoubleClickSpeed;
    uint16_t PointerSpeed;
    uint16_t PointerAcceleration;
    uint16_t UseSystemPointerSpeedSetting;
    uint16_t ReportRate;
    // ReportRate is the 2-byte field at 71684; these bytes align CurrentCPIIndex to 71688.
    uint8_t Padding1[2];
    int32_t CurrentCPIIndex;
    uint16_t CurrentCPIX;
    uint16_t CurrentCPIY;
    uint16_t MinCPI;
    uint16_t MaxCPI;
    // Eleven 16-bit entries, one for each of CPIState's 11 levels, occupying 71700 to 71722.
    uint16_t UseDiffentXY[11];
    uint16_t UseCPIOnScreenFlyShow;
    TCPISTATE CPIState[11];
    uint16_t CPILevel;
    uint16_t AutoSwitchProfileWhenAppRun;
    uint8_t ApplicationList[10260];
    TLEDCONFIG LEDConfig;
    TSENSORLIFT Sensorlift;
    // Sensorlift is the single byte at 82060; three padding bytes align ButtonCount to 82064.
    uint8_t Padding2[3];
    int32_t ButtonCount;
    // Each path block is 1026 bytes. ProfilePath starts at 82068 and MacroPath at 83094, so the
    // record ends at 84120, its whole size.
    TPROFILE_MACRO_PATH ProfilePath;
    TPROFILE_MACRO_PATH MacroPath;
};

struct TFUNCTIONLIST {
    uint8_t FunctionInfo[800];
};

struct TOtherConfig {
    int32_t ShowNumLock;
    int32_t ShowCapsLock;
    int32_t ShowScrollLock;
    int32_t ShowLockStatePop;
};

// The whole profile exactly as a profile file or a registry value holds it. It is the 56-byte
// header, a function list at 56, the configuration at 856, two wheel function lists, the macro
// list at 86576, the device macro list at 105312 and OtherConfig at 109776, 109792 bytes in all.
struct TMOUSEPROFILEINFO {
    TProfileHeader ProfileHeader;
    TFUNCTIONLIST FunctionList;
    TMOUSECONFIGINFO ConfigInfo;
    TFUNCTIONLIST HWheelFunctionList;
    TFUNCTIONLIST VWheelFunctionList;
    TMACROKEYINFOLIST MacroKeyInfoList;
    TMACROINFOLIST_TO_DEVICE MacroInfoToDevice;
    TOtherConfig OtherConfig;
};

// Where one stored profile lives: its folder, key path, file name and macro folder, as fixed
// UTF-16 fields. StoreInFile 0 keeps the profile in a registry value named like its file, and 1
// keeps it in that file.
struct TPROFILESETTING {
    uint16_t Reserved;
    char16_t FilePath[1024];
    char16_t KeyPath[1024];
    // Room for kMaxProfileFileNameLength (20) characters plus a terminator.
    char16_t FileName[21];
    char16_t MacroPath[1024];
    uint8_t StoreInFile;
    // 2 + 2048 + 2048 + 42 + 2048 = 6188 bytes bring the entry to StoreInFile. That byte plus this
    // padding byte make 6190.
    uint8_t Padding1;
};

// The group settings. CurrentProfileGroup picks one of the kModes modes, and
// ProfileIndexOfProfileGroup maps each mode to one of the five stored profiles. 12 bytes of head
// plus 5 * 6190 gives 30962, and Padding1 rounds the record up to 30964.
struct TProfileSettingGroup {
    int32_t CurrentProfileGroup;
    int32_t ProfileIndexOfProfileGroup[2];
    TPROFILESETTING ProfileSettingList[5];
    uint8_t Padding1[2];
};

// Counts of the format.
inline constexpr int kMaxMacroActions = 128;
inline constexpr int kMaxMacros = 20;
inline constexpr int kButtonSlots = 15;
// Of the kButtonSlots button records, this many are used.
inline constexpr int kUsedButtons = 11;
inline constexpr int kStoredProfiles = 5;
// Matches the two entries of ProfileIndexOfProfileGroup.
inline constexpr int kModes = 2;
inline constexpr int kMaxProfileFileNameLength = 20;

// Sizes.
static_assert(sizeof(TProfileHeader) == 56);
static_assert(sizeof(TSINGLEKEYINFO) == 4);
static_assert(sizeof(TCOMBOKEYINFO) == 10);
static_assert(sizeof(THID_CODE_INFO) == 6);
static_assert(sizeof(TFIREKEYINFO) == 4);
static_assert(sizeof(TMACROKEY) == 6);
static_assert(sizeof(TMACROKEYINFO) == 892);
static_assert(sizeof(TMACROKEYINFOLIST) == 18736);
static_assert(sizeof(TMACROINFOLIST_TO_DEVICE) == 4464);
static_assert(sizeof(TBUTTONFUNCINFO) == 3772);
static_assert(sizeof(TCPISTATE) == 6);
static_assert(sizeof(TLEDCONFIG) == 6);
static_assert(sizeof(TSENSORLIFT) == 1);
static_assert(sizeof(TPROFILE_MACRO_PATH) == 1026);
static_assert(sizeof(TMOUSECONFIGINFO) == 84120);
static_assert(sizeof(TFUNCTIONLIST) == 800);
static_assert(sizeof(TOtherConfig) == 16);
static_assert(sizeof(TMOUSEPROFILEINFO) == 109792);
static_assert(sizeof(TPROFILESETTING) == 6190);
static_assert(sizeof(TProfileSettingGroup) == 30964);

// Offsets inside the records.
static_assert(offsetof(TProfileHeader, FProfileSize) == 52);
static_assert(offsetof(TMACROKEY, VALUE1) == 4);
static_assert(offsetof(TMACROKEY, VALUE2) == 5);
static_assert(offsetof(TMACROKEYINFO, MacroListCount) == 768);
static_assert(offsetof(TMACROKEYINFO, nAutoAddDelay) == 772);
static_assert(offsetof(TMACROKEYINFO, nLoopCount) == 774);
static_assert(offsetof(TMACROKEYINFO, nMacroIndex) == 776);
static_assert(offsetof(TMACROKEYINFO, MacroUse) == 778);
static_assert(offsetof(TMACROKEYINFO, szMacroName) == 780);
static_assert(offsetof(TMACROKEYINFO, Version) == 880);
static_assert(offsetof(TMACROKEYINFO, HaveErrors) == 884);
static_assert(offsetof(TMACROKEYINFO, ErrorCount) == 888);
static_assert(offsetof(TMACROKEYINFOLIST, nMacroInfoCount) == 18732);
static_assert(offsetof(TMACROINFOLIST_TO_DEVICE, nMacroInfoCount) == 4460);
static_assert(offsetof(TBUTTONFUNCINFO, SingleKey) == 2);
static_assert(offsetof(TBUTTONFUNCINFO, ComboKey) == 6);
static_assert(offsetof(TBUTTONFUNCINFO, MediaKey) == 16);
static_assert(offsetof(TBUTTONFUNCINFO, MacroKey) == 24);
// Absolute offsets inside one button record: MacroKey's 24 plus nMacroIndex's 776 is 800, and 24
// plus szMacroName's 780 is 804.
static_assert(offsetof(TBUTTONFUNCINFO, MacroKey) + offsetof(TMACROKEYINFO, nMacroIndex) == 800);
static_assert(offsetof(TBUTTONFUNCINFO, MacroKey) + offsetof(TMACROKEYINFO, szMacroName) == 804);
static_assert(offsetof(TBUTTONFUNCINFO, FireKey) == 916);
static_assert(offsetof(TBUTTONFUNCINFO, WheelCode) == 920);
static_assert(offsetof(TBUTTONFUNCINFO, WheelValue) == 924);
static_assert(offsetof(TBUTTONFUNCINFO, Reserved2) == 928);
static_assert(offsetof(TBUTTONFUNCINFO, ButtonIndex) == 3752);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionIndex) == 3754);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionGroup) == 3756);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionType) == 3760);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionID) == 3764);
static_assert(offsetof(TBUTTONFUNCINFO, Reserved3) == 3768);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelButtonFuncInfo) == 56580);
static_assert(offsetof(TMOUSECONFIGINFO, HWheelButtonFuncInfo) == 64124);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelType) == 71668);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelSpeed) == 71672);
static_assert(offsetof(TMOUSECONFIGINFO, DoubleClickSpeed) == 71676);
static_assert(offsetof(TMOUSECONFIGINFO, PointerSpeed) == 71678);
static_assert(offsetof(TMOUSECONFIGINFO, PointerAcceleration) == 71680);
static_assert(offsetof(TMOUSECONFIGINFO, ReportRate) == 71684);
static_assert(offsetof(TMOUSECONFIGINFO, CurrentCPIIndex) == 71688);
static_assert(offsetof(TMOUSECONFIGINFO, MaxCPI) == 71698);
static_assert(offsetof(TMOUSECONFIGINFO, UseDiffentXY) == 71700);
static_assert(offsetof(TMOUSECONFIGINFO, UseCPIOnScreenFlyShow) == 71722);
static_assert(offsetof(TMOUSECONFIGINFO, CPIState) == 71724);
static_assert(offsetof(TMOUSECONFIGINFO, CPILevel) == 71790);
static_assert(offsetof(TMOUSECONFIGINFO, ApplicationList) == 71794);
static_assert(offsetof(TMOUSECONFIGINFO, LEDConfig) == 82054);
static_assert(offsetof(TMOUSECONFIGINFO, Sensorlift) == 82060);
static_assert(offsetof(TMOUSECONFIGINFO, ButtonCount) == 82064);
static_assert(offsetof(TMOUSECONFIGINFO, ProfilePath) == 82068);
static_assert(offsetof(TMOUSECONFIGINFO, MacroPath) == 83094);
static_assert(offsetof(TMOUSEPROFILEINFO, FunctionList) == 56);
static_assert(offsetof(TMOUSEPROFILEINFO, ConfigInfo) == 856);
static_assert(offsetof(TMOUSEPROFILEINFO, HWheelFunctionList) == 84976);
static_assert(offsetof(TMOUSEPROFILEINFO, VWheelFunctionList) == 85776);
static_assert(offsetof(TMOUSEPROFILEINFO, MacroKeyInfoList) == 86576);
static_assert(offsetof(TMOUSEPROFILEINFO, MacroInfoToDevice) == 105312);
static_assert(offsetof(TMOUSEPROFILEINFO, OtherConfig) == 109776);
static_assert(offsetof(TPROFILESETTING, FilePath) == 2);
static_assert(offsetof(TPROFILESETTING, KeyPath) == 2050);
static_assert(offsetof(TPROFILESETTING, FileName) == 4098);
static_assert(offsetof(TPROFILESETTING, MacroPath) == 4140);
static_assert(offsetof(TPROFILESETTING, StoreInFile) == 6188);
static_assert(offsetof(TProfileSettingGroup, ProfileIndexOfProfileGroup) == 4);
static_assert(offsetof(TProfileSettingGroup, ProfileSettingList) == 12);

// Absolute offsets in a profile file.
inline constexpr std::size_t kFileOffsetButtons =
    offsetof(TMOUSEPROFILEINFO, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ButtonFuncInfo);
// ConfigInfo starts at 856 and ButtonFuncInfo is its first member, so the button records start at
// 856 in a file.
static_assert(kFileOffsetButtons == 856);
// Each of these file offsets is ConfigInfo's 856 plus the field's offset inside it. ButtonCount is
// 856 + 82064 = 82920, LEDConfig is 856 + 82054 = 82910, ReportRate is 72540 and CPIState is
// 72580.
static_assert(offsetof(TMOUSEPROFILEINFO, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ButtonCount) ==
              82920);
static_assert(offsetof(TMOUSEPROFILEINFO, ConfigInfo) + offsetof(TMOUSECONFIGINFO, LEDConfig) ==
              82910);
static_assert(offsetof(TMOUSEPROFILEINFO, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ReportRate) ==
              72540);
static_assert(offsetof(TMOUSEPROFILEINFO, ConfigInfo) + offsetof(TMOUSECONFIGINFO, CPIState) ==
              72580);
// The macro list at 86576 plus its count's 18732 gives 105308.
static_assert(offsetof(TMOUSEPROFILEINFO, MacroKeyInfoList) +
                  offsetof(TMACROKEYINFOLIST, nMacroInfoCount) ==
              105308);

// Records are copied whole and may be zero-filled with memset.
static_assert(std::is_trivially_copyable_v<TMOUSEPROFILEINFO>);
static_assert(std::is_trivially_copyable_v<TProfileSettingGroup>);
// TMACROKEY has member functions but no constructors and nothing virtual. It therefore stays
// standard-layout and trivially copyable, which keeps offsetof on it valid and memcpy on it well
// defined.
static_assert(std::is_standard_layout_v<TMACROKEY> && std::is_trivially_copyable_v<TMACROKEY>);
