/*
 * Checks the factory profile bytes and the two reset routines against the stored layout.
 * FactoryProfileBytes yields a 109792-byte profile whose nonzero bytes all lie in the
 * configuration block that starts at offset 856. The tests read fields at raw file offsets and
 * also through TMOUSEPROFILEINFO laid over the same buffer, so both the offsets and the struct
 * layout are pinned. RestoreProfileStreamToDefault is run on stale, empty, short and longer
 * buffers. RestoreProfileSettingGroupStreamToDefault and ProfileFolderIn are run on a 30964-byte
 * group buffer.
 */
#include "profile/button_functions.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a T at any byte offset through memcpy, so the offset needs no alignment; the caller must
// keep offset + sizeof(T) within the vector.
template <typename T> T at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Views the vector in place as a profile record, so writes through the reference change the bytes.
// The vector must be at least the record's size and must not reallocate while the reference is in
// use.
TMOUSEPROFILEINFO& asProfile(std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<TMOUSEPROFILEINFO*>(bytes.data());
}

} // namespace

TEST(FactoryProfile, BytesAtTheFileOffsets) {
    const auto bytes = FactoryProfileBytes();
    ASSERT_EQ(bytes.size(), 109792u);
    EXPECT_EQ(at<int32_t>(bytes, 82920), 11);   // ButtonCount
    EXPECT_EQ(at<uint16_t>(bytes, 72540), 500); // ReportRate
    const uint8_t light[6] = {255, 0, 0, 1, 1, 5};
    EXPECT_EQ(std::memcmp(bytes.data() + 82910, light, 6), 0); // LEDConfig
    // Four CPI levels of three uint16 values each, compared as raw memory, so both the order of
    // the values and their width are fixed by this check.
    const uint16_t cpi[12] = {800, 800, 1, 1600, 1600, 1, 2500, 2500, 1, 5000, 5000, 1};
    EXPECT_EQ(std::memcmp(bytes.data() + 72580, cpi, sizeof cpi), 0);
    EXPECT_EQ(at<uint16_t>(bytes, 105308), 0); // no macros

    // Slot 8 is "Show Desktop" with Windows key + D, stored with its menu item.
    const std::size_t slot8 = 856 + 3772 * 8;
    // slot8 = 856 + 3772 * 8 = 31032: button records sit 3772 bytes apart from the start of the
    // configuration block, and 6, 14 and 3764 are offsets inside one record.
    EXPECT_EQ(at<uint16_t>(bytes, slot8 + 6), 68);
    EXPECT_EQ(at<uint16_t>(bytes, slot8 + 14), 8);
    EXPECT_EQ(at<int32_t>(bytes, slot8 + 3764), 150205);

    // Everything outside the configuration block is zero.
    for (std::size_t i = 0; i < 856; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // Starts right after the configuration block, so any byte the builder writes past the block
    // fails here with its index.
    for (std::size_t i = 856 + sizeof(TMOUSECONFIGINFO); i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(FactoryProfile, ButtonsMatchTheCatalogue) {
    auto bytes = FactoryProfileBytes();
    // The same bytes, now read through the struct fields instead of raw offsets.
    const TMOUSECONFIGINFO& config = asProfile(bytes).ConfigInfo;
    const char* captions[11] = {"Left Click",          "Right Click",       "Middle Click",
                                "CPI Switching(Loop)", "Profile Switching", "Volume Down",
                                "Volume Up",           "Fire Key...",       "Show Desktop",
                                "Forward Button",      "Back Button"};
    for (int slot = 0; slot < 11; ++slot) {
        const TBUTTONFUNCINFO& b = config.ButtonFuncInfo[slot];
        // FunctionIndex picks the catalogue row, and the stored type and group must equal that
        // row's. Reordering ButtonFunctionTable therefore breaks this test.
        const auto& row = ButtonFunctionTable[b.FunctionIndex];
        EXPECT_STREQ(row.Caption, captions[slot]);
        EXPECT_EQ(b.FunctionType, row.FunctionType) << slot;
        EXPECT_EQ(b.FunctionGroup, row.FunctionGroup) << slot;
        EXPECT_EQ(b.ButtonIndex, slot);
    }
    EXPECT_EQ(config.ButtonFuncInfo[5].MediaKey.nKeyValue1, 234);
    EXPECT_EQ(config.ButtonFuncInfo[6].MediaKey.nKeyValue1, 233);
    EXPECT_EQ(config.ButtonFuncInfo[7].FireKey.nLoopCount, 2);
    EXPECT_EQ(config.ButtonFuncInfo[7].FireKey.DelyValue, 66);
    // Slot 11 lies past the 11 configured buttons and keeps a zero function type.
    EXPECT_EQ(config.ButtonFuncInfo[11].FunctionType, 0);
}

TEST(FactoryProfile, ResetKeepsMacrosUnlessTheCountIsImpossible) {
    struct Case {
        uint16_t count;
        bool kept;
    };
    // 20 is kept and 21 is dropped, which brackets the limit on the macro count; 0xFFFF is the
    // largest value the count can hold.
    for (const Case c : {Case{3, true}, Case{20, true}, Case{21, false}, Case{0xFFFF, false}}) {
        // Filling with 0x5A makes every byte that the reset leaves alone show up as nonzero.
        std::vector<uint8_t> bytes(109792, 0x5A); // stale content everywhere
        TMOUSEPROFILEINFO& profile = asProfile(bytes);
        profile.MacroKeyInfoList.nMacroInfoCount = c.count;
        setFieldText(profile.MacroKeyInfoList.MacroInfos[1].szMacroName, std::u16string(u"second"),
                     true);
        RestoreProfileStreamToDefault(bytes);
        // A kept list has its count unchanged, and a dropped list reads as zero macros with the
        // second name cleared.
        EXPECT_EQ(profile.MacroKeyInfoList.nMacroInfoCount, c.kept ? c.count : 0) << c.count;
        EXPECT_EQ(fieldText(profile.MacroKeyInfoList.MacroInfos[1].szMacroName),
                  c.kept ? u"second" : u"");
        // Whatever the count, the device-side macro list and the reserved button bytes are
        // cleared, and the button count is restored.
        EXPECT_EQ(profile.MacroInfoToDevice.MacroInfos[0].MacroListCount, 0);
        EXPECT_EQ(profile.ConfigInfo.ButtonFuncInfo[0].Reserved2[0], 0);
        EXPECT_EQ(profile.ConfigInfo.ButtonCount, 11);
    }
}

TEST(FactoryProfile, ShortAndEmptyStreamsBecomeWholeProfiles) {
    // A stream shorter than the record, even an empty one, grows into the complete factory
    // profile.
    for (std::size_t size : {std::size_t(0), std::size_t(100)}) {
        std::vector<uint8_t> bytes(size, 0);
        RestoreProfileStreamToDefault(bytes);
        EXPECT_EQ(bytes, FactoryProfileBytes()) << size;
    }
    std::vector<uint8_t> longer(120000, 0x33);
    RestoreProfileStreamToDefault(longer);
    EXPECT_EQ(longer.size(), 120000u);
    // Index 109792 is the first byte past the record, so the reset neither truncates nor touches
    // the tail.
    EXPECT_EQ(longer[109792], 0x33); // bytes after the record are kept
}

TEST(FactoryGroup, EntriesAndFolders) {
    // 30964 bytes is the size of a profile setting group.
    std::vector<uint8_t> bytes(30964, 0);
    // Stale text after where the new terminator goes is kept.
    auto* group = reinterpret_cast<TProfileSettingGroup*>(bytes.data());
    // The 16-unit name written at entry 2 puts its terminator at index 16, so index 19 must keep
    // this 'Z'.
    group->ProfileSettingList[2].FileName[19] = u'Z';
    // Set to 1 so the test can see the reset bring it back to 0.
    group->CurrentProfileGroup = 1;
    RestoreProfileSettingGroupStreamToDefault(bytes, u"/home/u/Documents/VelkoranGamingMouse");
    const TPROFILESETTING& e = group->ProfileSettingList[2];
    // Entry 2 is named with number 3 because file names count from 1.
    EXPECT_EQ(fieldText(e.FileName), u"VrokProfile3.PFX");
    EXPECT_EQ(e.FileName[19], u'Z');
    EXPECT_EQ(fieldText(e.FilePath), u"/home/u/Documents/VelkoranGamingMouse");
    // MacroPath is the folder, a delimiter, the file name's stem and "_Macros".
    EXPECT_EQ(fieldText(e.MacroPath), u"/home/u/Documents/VelkoranGamingMouse/VrokProfile3_Macros");
    EXPECT_EQ(fieldText(e.KeyPath), u"software\\VelkoranGMMouse");
    EXPECT_EQ(e.StoreInFile, 1);
    EXPECT_EQ(group->CurrentProfileGroup, 0);
    EXPECT_EQ(group->ProfileIndexOfProfileGroup[0], 0);
    EXPECT_EQ(group->ProfileIndexOfProfileGroup[1], 1);

    EXPECT_EQ(ProfileFolderIn("/home/u/Documents"), u"/home/u/Documents/VelkoranGamingMouse");
    // A trailing delimiter on the input does not give a doubled delimiter.
    EXPECT_EQ(ProfileFolderIn("/home/u/Documents/"), u"/home/u/Documents/VelkoranGamingMouse");
}
