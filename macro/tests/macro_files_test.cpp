/*
 * Tests how macro records are written to and read from files in a macro folder. Saving a list
 * writes one file per macro, named after the macro and holding that record's raw bytes. Saving a
 * new macro writes an empty record, and loading reads a file back over a caller's record. gtest
 * builds the fixture anew for each test, so each test gets its own TempRoot and a folder under its
 * documents location. The helpers read a whole file, take a record's bytes and list a folder's
 * names, so results can be compared as plain values. The checks cover the byte layout, the 50-unit
 * name limit, file names that cannot leave the folder, duplicate names, stale files, failures and
 * short files.
 */
#include "macro/macro_model.h"
#include "macro_test_util.h"
#include "platform/files.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

using namespace macrotest;
namespace fs = std::filesystem;
using velkoran::platform::fromPath;

namespace {

// A failed read gives an empty vector, so a missing file simply compares unequal to any expected
// non-empty content. The error code is not inspected.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::error_code ec;
    auto data = velkoran::platform::readFile(path, ec);
    return data ? *data : std::vector<uint8_t>{};
}

// Takes the record's whole object representation, padding included, which a written file is
// expected to match byte for byte.
std::vector<uint8_t> Bytes(const TMACROKEYINFO& info) {
    const auto* p = reinterpret_cast<const uint8_t*>(&info);
    return std::vector<uint8_t>(p, p + sizeof info);
}

// Returns a set, so comparisons ignore the order in which the directory is listed. The plain
// directory_iterator throws if the folder does not exist.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class MacroFiles : public ::testing::Test {
protected:
    velkoran::testing::TempRoot root;
    // Members are initialised in declaration order, so root must stay declared before folder and
    // folderText, which both use it.
    fs::path folder = root.locations().documents / "VrokProfile1_Macros";
    // This is the text form with a trailing separator. Some tests pass fromPath(folder) without
    // one, to cover both forms.
    std::u16string folderText = fromPath(folder) + u"/";
};

} // namespace

TEST_F(MacroFiles, OneRawRecordPerMacro) {
    TMACROKEYINFO a = Macro(u"A", {Down('A'), Delay(0x1234), Up('A', 1)});
    a.nAutoAddDelay = 1;
    a.nLoopCount = 3;
    a.MacroUse = 0x5A;
    a.Padding1 = 0xA5; // stored as held in the profile
    a.HaveErrors = 1;
    a.ErrorCount = -2;
    a.MacroList[100] = Down('Z'); // past the count, still written
    auto list = List({a, Macro(u"B", {}), Macro(u"C", {})});
    list->nMacroInfoCount = 3;
    list->MacroInfos[1].nMacroIndex = 1;
    list->MacroInfos[2].nMacroIndex = 2;

    // The folder is made when missing; a path without the final separator works.
    ASSERT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*list, fromPath(folder)));
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"A.macro", "B.macro", "C.macro"}));
    const std::vector<uint8_t> file = ReadAll(folder / "A.macro");
    // The file is exactly one record long and equal to the record in memory. That includes the
    // error fields and the entry written past MacroListCount.
    ASSERT_EQ(file.size(), 892u);
    EXPECT_EQ(file, Bytes(a));
    // The layout at the offsets the format names.
    const std::vector<uint8_t> head = {4, 0,    1,    0, 'A', 0, 6, 0,   0,
                                       0, 0x34, 0x12, 4, 0,   0, 0, 'A', 1};
    // Fixed offsets are checked as well as the whole record, so a layout change is caught even if
    // Bytes would change along with it.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
    EXPECT_EQ(file[600], 4);
    EXPECT_EQ(file[604], 'Z');
    const std::vector<uint8_t> tail = {3, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0x5A, 0xA5, 'A', 0};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.begin() + 768));
    const std::vector<uint8_t> last = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(last.begin(), last.end(), file.begin() + 884));
    // A macro with no actions still gets a full record written.
    EXPECT_EQ(ReadAll(folder / "C.macro"), Bytes(list->MacroInfos[2]));
}

TEST_F(MacroFiles, NewMacroFileGoldenBytes) {
    // With no macros passed, nothing counts as current, so the file is written. The accented name
    // checks that non-ASCII units survive in both the file name and the record.
    ASSERT_TRUE(TuiMacroClass::SaveNewMacroFile(folderText, u"Jump\u00e9", {}));
    // Every byte except the name and the version stays zero, so a new macro starts with no
    // actions, no loop count and no error flags.
    std::vector<uint8_t> expected(892, 0);
    const uint8_t name[] = {'J', 0, 'u', 0, 'm', 0, 'p', 0, 0xE9, 0};
    std::memcpy(expected.data() + 780, name, sizeof name);
    expected[881] = 1; // Version 256
    EXPECT_EQ(ReadAll(folder / "Jump\u00e9.macro"), expected);

    TMACROKEYINFO loaded{};
    ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(folder / "Jump\u00e9.macro", loaded));
    // Unlike records saved from the editor, which carry version 0 (see
    // LaterMacroOfTheSameNameWinsAndOldFilesStay), a new file passes the version check.
    EXPECT_TRUE(TuiMacroClass::IsValidMacroVersion(loaded));
}

// Files of deleted and renamed macros stay in the folder; a new macro of such
// a name must not inherit one, while the file of a macro still in the list is
// never replaced by an empty record.
TEST_F(MacroFiles, NewMacroReplacesOnlyFilesOfNoCurrentMacro) {
    auto before = List({Macro(u"Jump", {Down('J'), Up('J')}), Macro(u"Old", {Down('O')}),
                        Macro(u"a/b", {Down('B')}), Macro(u"Mine", {Down('M')})});
    ASSERT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*before, folderText));
    // "Jump" deleted, "Old" renamed to "New"; "a/b" and "Mine" still there.
    TuiMacroClass model(*before);
    model.DeleteMacro(u"Jump");
    // The list now holds New, a/b and Mine. The folder still has Jump.macro and Old.macro from the
    // first save.
    model.ReNameMacro(u"New", model.IndexOfMacroName(u"Old"));

    struct Case {
        std::u16string name;
        const char* file;
        bool ofCurrentMacro;
    };
    const std::vector<Case> cases = {
        {u"Jump", "Jump.macro", false},   {u"Old", "Old.macro", false},
        {u"Fresh", "Fresh.macro", false}, {u"Mine", "Mine.macro", true},
        {u"a_b", "a_b.macro", true}, // the file of "a/b"
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> old = ReadAll(folder / c.file);
        // The flag starts at the opposite of the expected answer, which proves the call writes it
        // in both cases.
        bool ofCurrentMacro = !c.ofCurrentMacro;
        ASSERT_TRUE(TuiMacroClass::SaveNewMacroFile(folderText, c.name, model.Macros(), nullptr,
                                                    &ofCurrentMacro));
        EXPECT_EQ(ofCurrentMacro, c.ofCurrentMacro) << c.file;
        TMACROKEYINFO loaded{};
        ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(folder / c.file, loaded)) << c.file;
        // The file of a macro still in the list must be byte for byte unchanged. Any other file is
        // replaced by an empty, valid record that carries the requested name.
        if (c.ofCurrentMacro) {
            EXPECT_EQ(ReadAll(folder / c.file), old) << c.file;
        } else {
            EXPECT_EQ(loaded.MacroListCount, 0) << c.file;
            EXPECT_TRUE(TuiMacroClass::IsValidMacroVersion(loaded)) << c.file;
            EXPECT_EQ(MacroName(loaded), c.name) << c.file;
        }
    }
    // Nothing is written for a current macro that has no file yet: its file
    // comes with its actions when the editor closes with OK.
    model.CreateNewMacro(u"Unsaved");
    // Unsaved is current but has no file yet; the call still reports success.
    ASSERT_TRUE(TuiMacroClass::SaveNewMacroFile(folderText, u"Unsaved", model.Macros()));
    EXPECT_FALSE(fs::exists(folder / "Unsaved.macro"));
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"Jump.macro", "Old.macro", "a_b.macro",
                                                      "Mine.macro", "Fresh.macro"}));
}

TEST_F(MacroFiles, FiftyUnitNameHasNoTerminatorAndRoundTrips) {
    // 49 ASCII units plus one non-ASCII unit make exactly 50 UTF-16 units. The appended text lies
    // past the limit and must be dropped.
    const std::u16string name = std::u16string(49, u'n') + u"\u4e2d"; // 50 units
    ASSERT_TRUE(TuiMacroClass::SaveNewMacroFile(folderText, name + u"overflow", {}));
    // The file is looked up under the cut name, so this finds it only if the saved file name was
    // also cut to 50 units.
    const fs::path file = TuiMacroClass::MacroFileName(folderText, name);
    const std::vector<uint8_t> bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), 892u);
    // The 50th unit fills the last two bytes of the name field, low byte first, leaving no room
    // for a terminator.
    EXPECT_EQ(bytes[878], 0x2D); // last unit, no terminator after it
    EXPECT_EQ(bytes[879], 0x4E);
    TMACROKEYINFO loaded{};
    ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(file, loaded));
    // Loading must stop at 50 units instead of reading on past the end of the name field.
    EXPECT_EQ(MacroName(loaded), name);
}

TEST_F(MacroFiles, LaterMacroOfTheSameNameWinsAndOldFilesStay) {
    auto first = List({Macro(u"A", {Down('A')}), Macro(u"X", {})});
    ASSERT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*first, folderText));
    auto second =
        List({Macro(u"D", {Down('A')}), Macro(u"X", {Down('1')}), Macro(u"X", {Down('2')})});
    ASSERT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*second, folderText));
    // A.macro from the first save stays, although A has left the list. Of the two X macros, the
    // later one's file is the one that remains.
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"A.macro", "D.macro", "X.macro"}));
    TMACROKEYINFO x{};
    ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(folder / "X.macro", x));
    EXPECT_EQ(x.MacroList[0], Down('2'));
    EXPECT_FALSE(TuiMacroClass::IsValidMacroVersion(x)); // editor macros carry 0
}

TEST_F(MacroFiles, NothingWrittenForAnEmptyList) {
    auto empty = List({});
    // Slot 0 holds a record but the count is zero, so the save must go by the count alone.
    empty->MacroInfos[0] = Macro(u"ghost", {});
    EXPECT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*empty, folderText));
    EXPECT_FALSE(fs::exists(folder / "ghost.macro"));
}

TEST_F(MacroFiles, FailuresStopAndReportThePlatformError) {
    // The folder's parent is missing: only the last level is ever made.
    TMacroFileError error;
    // Two levels are missing here, and the save makes only the last one, so it fails before
    // writing anything.
    const fs::path deep = root.path() / "missing" / "Macros";
    auto list = List({Macro(u"A", {}), Macro(u"B", {}), Macro(u"C", {})});
    EXPECT_FALSE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*list, fromPath(deep), &error));
    EXPECT_EQ(error.Code, std::errc::no_such_file_or_directory);
    // The path reported is the folder with a trailing separator, which is what appending an empty
    // path gives.
    EXPECT_EQ(error.Path, deep / "");
    EXPECT_FALSE(fs::exists(deep));

    // A file that cannot be replaced stops the write at that macro.
    fs::create_directories(folder / "B.macro");
    EXPECT_FALSE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*list, folderText, &error));
    EXPECT_EQ(error.Path, folder / "B.macro");
    EXPECT_TRUE(error.Code);
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"A.macro", "B.macro"}));

    // An empty folder is refused rather than written wherever the program runs.
    EXPECT_FALSE(TuiMacroClass::SaveNewMacroFile(u"", u"A", {}, &error));
    EXPECT_EQ(error.Code, std::errc::invalid_argument);
}

TEST_F(MacroFiles, NamesNeverLeaveTheMacroFolder) {
    struct Case {
        std::u16string name;
        std::string file;
    };
    const std::vector<Case> cases = {
        {u"Jump", "Jump.macro"},
        {u"Fire & Forget 2", "Fire & Forget 2.macro"},
        {u"..", "...macro"},
        {u".", "..macro"},
        {u"../../escape", ".._.._escape.macro"},
        {u"/etc/passwd", "_etc_passwd.macro"},
        {u"..\\..\\win", ".._.._win.macro"},
        {u"c:evil", "c_evil.macro"},
        {u"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g.macro"},
        {u"tab\there", "tab_here.macro"},
        {u"", ".macro"},
        {std::u16string(u"cut\0../x", 8), "cut.macro"},
    };
    // Created here so that listing the parent works from the first case on.
    fs::create_directories(folder);
    for (const Case& c : cases) {
        const fs::path sub = folder / "case";
        // Each case starts without the subfolder, so the save has to create it, and the listing
        // holds only that case's file.
        fs::remove_all(sub);
        ASSERT_TRUE(TuiMacroClass::SaveNewMacroFile(fromPath(sub), c.name, {}));
        EXPECT_EQ(FilesIn(sub), std::set<std::string>{c.file}) << c.file;
        // Nothing may appear in the parent folder, whatever the name holds.
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{"case"});
        // The record keeps the name as given (up to a NUL).
        TMACROKEYINFO loaded{};
        ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(sub / c.file, loaded));
        // The stored name is the given name cut at its first NUL, even where separators in the
        // file name were replaced.
        EXPECT_EQ(MacroName(loaded), c.name.substr(0, c.name.find(u'\0')));
    }
    // Once all the cases have run, the temporary root holds only the entries it started with.
    EXPECT_EQ(FilesIn(root.path()), (std::set<std::string>{"Documents", "bin", "root"}));
}

TEST_F(MacroFiles, LoadKeepsTheCallersRecordWhenTheFileIsMissingOrShort) {
    TMACROKEYINFO record = Macro(u"mine", {Down('A')});
    record.Version = 256;
    // A missing file makes the load fail and leaves the caller's record as it was.
    EXPECT_FALSE(TuiMacroClass::LoadMacroFromFile(folder / "none.macro", record));
    EXPECT_EQ(MacroName(record), u"mine");

    fs::create_directories(folder);
    const std::vector<uint8_t> shortFile = {6, 0, 0, 0, 10, 0};
    ASSERT_FALSE(velkoran::platform::replaceFileAtomically(folder / "short.macro", shortFile));
    // A short file still loads. Only the bytes it has replace the start of the record, and the
    // rest, name and version included, keeps the caller's values.
    EXPECT_TRUE(TuiMacroClass::LoadMacroFromFile(folder / "short.macro", record));
    EXPECT_EQ(record.MacroList[0], Delay(10));
    EXPECT_EQ(record.MacroListCount, 1);
    EXPECT_EQ(MacroName(record), u"mine");
    EXPECT_TRUE(TuiMacroClass::IsValidMacroVersion(record));
    // Of the versions tried in these tests, 256 passes while 0 and 257 fail.
    record.Version = 257;
    EXPECT_FALSE(TuiMacroClass::IsValidMacroVersion(record));
}
