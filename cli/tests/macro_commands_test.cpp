// velkoranctl macros, run as a child process on a scratch state root.
#include "platform/files.h"
#include "profile/factory_defaults.h"
#include "profile/records.h"
#include "profile/text_field.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Test macro action for a key: 4 in the first field, 1 or 0 for down or up in the second, and the
// virtual key in the third. The listing shows vk 32 as SPACEBAR.
TMACROKEY key(uint8_t vk, bool down) {
    return TMACROKEY{4, static_cast<uint16_t>(down ? 1 : 0), vk, 0};
}
// Test delay action: the milliseconds are split low byte first. For example 300 = 0x12C is stored
// as 0x2C, 0x01.
TMACROKEY delay(uint16_t ms) {
    return TMACROKEY{6, 0, static_cast<uint8_t>(ms & 0xFF), static_cast<uint8_t>(ms >> 8)};
}

using Result = velkoran::testing::ProgramRun;
using velkoran::testing::readWholeFile;

// Before each test, macros.PFX is written from the factory profile with its macro list replaced by
// two macros. Tests may change profile and call writeProfile again.
class MacrosCommand : public ::testing::Test {
protected:
    velkoran::testing::TempRoot tmp;
    fs::path profileFile = tmp.locations().documents / "macros.PFX";
    // The whole profile record is held on the heap through unique_ptr rather than inside the
    // fixture object.
    std::unique_ptr<TMOUSEPROFILEINFO> profile = std::make_unique<TMOUSEPROFILEINFO>();

    Result run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VELKORANCTL, args, tmp);
    }

    void SetUp() override {
        const std::vector<uint8_t> bytes = FactoryProfileBytes();
        // The size check comes before memcpy so the copy can never run past either buffer. A
        // failing ASSERT in SetUp returns before the copy.
        ASSERT_EQ(bytes.size(), sizeof(TMOUSEPROFILEINFO));
        std::memcpy(profile.get(), bytes.data(), bytes.size());
        TMACROKEYINFOLIST& list = profile->MacroKeyInfoList;
        // Clears the factory macro list, so only the two macros set up below are stored.
        list = TMACROKEYINFOLIST{};
        TMACROKEYINFO& jump = list.MacroInfos[0];
        const std::u16string jumpName = u"Jump";
        setFieldText(jump.szMacroName, jumpName, true);
        // Down, 100 ms, up, 50 ms: the listing must total 150 ms of delay.
        const TMACROKEY jumpActions[] = {key(32, true), delay(100), key(32, false), delay(50)};
        std::copy(std::begin(jumpActions), std::end(jumpActions), jump.MacroList);
        jump.MacroListCount = 4;
        jump.nLoopCount = 3;
        jump.nAutoAddDelay = 1;
        TMACROKEYINFO& bad = list.MacroInfos[1];
        // The slash has to become an underscore in the exported file name Bad_Name.macro.
        const std::u16string badName = u"Bad/Name";
        setFieldText(bad.szMacroName, badName, true);
        // Its actions are key A down and then mouse left down. The listing counts one error for
        // this macro although haveErrors stays 0.
        bad.MacroList[0] = key('A', true);
        bad.MacroList[1] = TMACROKEY{1, 1, 1, 0}; // left mouse button down
        bad.MacroListCount = 2;
        bad.nMacroIndex = 1;
        list.nMacroInfoCount = 2;
        writeProfile();
    }

    // Writes the whole record through replaceFileAtomically. A result that tests false counts as
    // success.
    void writeProfile() {
        const auto* p = reinterpret_cast<const uint8_t*>(profile.get());
        ASSERT_FALSE(velkoran::platform::replaceFileAtomically(
            profileFile, std::span<const uint8_t>(p, sizeof(TMOUSEPROFILEINFO))));
    }
};

} // namespace

TEST_F(MacrosCommand, ListsMacrosWithKeyNamesDelaysAndErrors) {
    const Result r = run({"macros", profileFile.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each line is only required to appear somewhere in stdout, so the order and the surrounding
    // text are not checked.
    for (const char* line :
         {"2 macros", "Macro 1: \"Jump\"", "loop count:  3", "total delay: 150 ms",
          "errors:      0", "down  SPACEBAR", "up    SPACEBAR", "delay       100 ms",
          "Macro 2: \"Bad/Name\"", "errors:      1", "mouse down  Mouse Left Click"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(MacrosCommand, Json) {
    const Result r = run({"macros", profileFile.string(), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out["macroCount"], 2);
    const auto& jump = out["macros"][0];
    EXPECT_EQ(jump["name"], "Jump");
    EXPECT_EQ(jump["loopCount"], 3);
    EXPECT_EQ(jump["totalDelay"], 150);
    EXPECT_EQ(jump["errors"], 0);
    EXPECT_EQ(jump["actions"][0],
              nlohmann::json::parse(R"({"type":"key","state":"down","virtualKey":32,
                                        "extended":0,"name":"SPACEBAR"})"));
    EXPECT_EQ(jump["actions"][1], nlohmann::json::parse(R"({"type":"delay","ms":100})"));
    EXPECT_EQ(out["macros"][1]["errors"], 1);
    // The listing counts errors itself: one error is reported while the stored haveErrors field is
    // 0.
    EXPECT_EQ(out["macros"][1]["stored"]["haveErrors"], 0);
}

// Export writes each stored macro record, byte for byte and sizeof(TMACROKEYINFO) long, to a file
// named after the macro plus .macro.
TEST_F(MacrosCommand, ExportWritesTheStoredRecordsAsFiles) {
    const fs::path folder = tmp.path() / "exported";
    const Result r = run({"macros", profileFile.string(), "--export", folder.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("exported 2 macro files"), std::string::npos) << r.out;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Jump.macro", "Bad_Name.macro"}));
    for (int i = 0; i < 2; ++i) {
        const std::string file = readWholeFile(folder / (i == 0 ? "Jump.macro" : "Bad_Name.macro"));
        const auto* record =
            reinterpret_cast<const char*>(&profile->MacroKeyInfoList.MacroInfos[i]);
        EXPECT_EQ(file, std::string(record, sizeof(TMACROKEYINFO))) << i;
    }

    // The target's parent folder does not exist. The program exits 1, and its message includes the
    // system's error text.
    const Result failed =
        run({"macros", profileFile.string(), "--export", (tmp.path() / "no" / "such").string()});
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("cannot write"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("No such file or directory"), std::string::npos) << failed.err;
}

// Stored profile 1 has no macros. Profile 6 is out of range like 0 and 9, so it exits 2.
TEST_F(MacrosCommand, StoredProfileAndOddCounts) {
    const Result stored = run({"macros", "1"});
    EXPECT_EQ(stored.code, 0) << stored.err;
    EXPECT_EQ(stored.out, "profile 1 has no macros\n");
    EXPECT_EQ(run({"macros", "6"}).code, 2);

    // A count of 400 is not rejected. The listing reads only 21 records, warns on stderr and still
    // exits 0.
    profile->MacroKeyInfoList.nMacroInfoCount = 400;
    writeProfile();
    const Result odd = run({"macros", profileFile.string(), "--json"});
    ASSERT_EQ(odd.code, 0) << odd.err;
    EXPECT_NE(odd.err.find("only those are read"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(odd.out)["macroCount"], 21);
}
