/*
 * Tests the file helpers: directory creation one level at a time, whole-file replacement that
 * keeps an existing file's mode and refuses read-only targets, and file reading that reports
 * errors through an error_code. It also tests how the state root, documents folder and program
 * folder are resolved from environment variables. Tests that change process environment variables
 * undo them at the end, because later tests in the same process would see them.
 */
#include "platform/files.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

using namespace velkoran::platform;
namespace fs = std::filesystem;

// Creation does not make missing parents, and an existing directory is reported as file_exists
// rather than as success.
TEST(Files, CreateDirectoryMakesOnlyTheLastLevel) {
    velkoran::testing::TempRoot tmp;
    EXPECT_EQ(createDirectory(tmp.path() / "a" / "b"),
              std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(directoryExists(tmp.path() / "a"));
    EXPECT_EQ(createDirectory(tmp.path() / "a"), std::error_code());
    EXPECT_EQ(createDirectory(tmp.path() / "a"), std::make_error_code(std::errc::file_exists));
}

TEST(Files, ReplaceAtomicallyWritesWholeContentAndMode) {
    velkoran::testing::TempRoot tmp;
    const fs::path file = tmp.path() / "f.bin";
    std::vector<uint8_t> first(1000, 1), second(10, 2);
    // The second, shorter write must leave exactly its 10 bytes, with nothing of the first 1000
    // left behind.
    ASSERT_FALSE(replaceFileAtomically(file, first, 0600));
    ASSERT_FALSE(replaceFileAtomically(file, second, 0600));
    std::error_code ec;
    auto data = readFile(file, ec);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, second);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 4);
}

TEST(Files, ReplacingKeepsTheModeAndRefusesReadOnlyTargets) {
    velkoran::testing::TempRoot tmp;
    const fs::path file = tmp.path() / "f.bin";
    const std::vector<uint8_t> old(100, 1), update(50, 2);
    auto modeOf = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    // The file is made with 0640 and then replaced with the default mode; the existing mode wins.
    ASSERT_FALSE(replaceFileAtomically(file, old, 0640));
    ASSERT_FALSE(replaceFileAtomically(file, update)); // asks for 0644
    EXPECT_EQ(modeOf(), 0640u);

    struct Case {
        mode_t mode;
        bool refused;
    };
    // Only write permission decides: 0200 lets the owner write though not read, while 0444, 0400
    // and 0000 are refused and keep the old bytes and mode.
    for (const Case c : {Case{0444, true}, Case{0400, true}, Case{0000, true}, Case{0200, false}}) {
        ASSERT_FALSE(replaceFileAtomically(file, old, 0600));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::error_code ec = replaceFileAtomically(file, update);
        std::error_code readError;
        ::chmod(file.c_str(), 0600);
        // Reading needs the file readable, so the mode is widened around the read and put back
        // before modeOf checks that replacing left it unchanged.
        const auto data = readFile(file, readError);
        ::chmod(file.c_str(), c.mode);
        if (c.refused) {
            EXPECT_EQ(ec, std::make_error_code(std::errc::permission_denied)) << c.mode;
            EXPECT_EQ(data, old) << c.mode;
        } else {
            EXPECT_FALSE(ec) << c.mode << ": " << ec.message();
            EXPECT_EQ(data, update) << c.mode;
        }
        EXPECT_EQ(modeOf(), c.mode);
        ::chmod(file.c_str(), 0600);
    }
    // No temporary is left beside the file after a refusal.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 4);
    // Replacing a directory is refused with is_a_directory; "root" is a directory inside the
    // temporary root.
    EXPECT_EQ(replaceFileAtomically(tmp.path() / "root", update),
              std::make_error_code(std::errc::is_a_directory));
}

// Failures come back as values: a missing file sets no_such_file_or_directory, reading a directory
// sets some error, and replacing inside a missing folder returns a non-empty error_code.
TEST(Files, ErrorsAreResults) {
    velkoran::testing::TempRoot tmp;
    std::error_code ec;
    EXPECT_FALSE(readFile(tmp.path() / "missing", ec));
    EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(readFile(tmp.path(), ec));
    EXPECT_TRUE(ec);
    EXPECT_TRUE(replaceFileAtomically(tmp.path() / "missing" / "f", std::vector<uint8_t>{1}));
}

TEST(Files, LocationsComeFromTheEnvironment) {
    velkoran::testing::TempRoot tmp;
    const fs::path docs = tmp.path() / "some-docs";
    ::setenv("VELKORAN_ROOT", "/tmp/some-root", 1);
    ::setenv("VELKORAN_DOCUMENTS", docs.c_str(), 1);
    // VELKORAN_ROOT and VELKORAN_DOCUMENTS are taken as given, and the program folder must exist.
    const auto loc = Locations::fromEnvironment();
    EXPECT_EQ(loc.stateRoot, fs::path("/tmp/some-root"));
    EXPECT_EQ(loc.documents, docs);
    EXPECT_TRUE(directoryExists(loc.programFolder));
    ::unsetenv("VELKORAN_ROOT");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    // VELKORAN_ROOT is unset first; the default state root is then XDG_DATA_HOME with velkoran
    // appended.
    EXPECT_EQ(defaultStateRoot(), fs::path("/tmp/xdg/velkoran"));
    ::unsetenv("VELKORAN_DOCUMENTS");
    ::unsetenv("XDG_DATA_HOME");
}

// The system always has a Documents folder; on a fresh account ours is made
// on first lookup, private to the user, wherever the lookup points.
TEST(Files, DocumentsFolderIsCreatedWhenMissing) {
    // HOME points at a fresh folder and XDG_CONFIG_HOME is unset, so user-dirs.dirs is looked up
    // under home/.config.
    velkoran::testing::TempRoot tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home / ".config");
    const char* savedHome = std::getenv("HOME");
    const std::string restoreHome = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    struct Case {
        const char* what;
        std::function<void()> arrange;
        fs::path expected;
    };
    const Case cases[] = {
        {"VELKORAN_DOCUMENTS two levels deep",
         [&] { ::setenv("VELKORAN_DOCUMENTS", (tmp.path() / "a" / "Docs").c_str(), 1); },
         tmp.path() / "a" / "Docs"},
        {"XDG Documents folder",
         [&] {
             ::unsetenv("VELKORAN_DOCUMENTS");
             // $HOME in the entry is expanded to the home folder set above.
             std::ofstream(home / ".config" / "user-dirs.dirs")
                 << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
         },
         home / "Dokumente"},
        {"no user-dirs entry", [&] { fs::remove(home / ".config" / "user-dirs.dirs"); },
         home / "Documents"},
    };
    // Cases run in order, and each builds on the last: the second removes VELKORAN_DOCUMENTS and
    // the third removes the user-dirs file, which leaves the home/Documents fallback. Each folder
    // must be created as a directory with mode 0700, the two-level path included.
    for (const Case& c : cases) {
        c.arrange();
        std::error_code ec;
        EXPECT_EQ(defaultDocumentsFolder(ec), c.expected) << c.what;
        EXPECT_FALSE(ec) << c.what << ": " << ec.message();
        struct stat st {};
        ASSERT_EQ(::stat(c.expected.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
    // An existing folder is left as it is.
    ::chmod((home / "Documents").c_str(), 0755);
    // Documents already exists from the last case; widened to 0755 by hand, it must keep that mode
    // after the lookup.
    EXPECT_EQ(Locations::fromEnvironment().documents, home / "Documents");
    struct stat st {};
    ASSERT_EQ(::stat((home / "Documents").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A folder that cannot be made is reported.
    ::setenv("VELKORAN_DOCUMENTS", (tmp.path() / "bin" / "file" / "Docs").c_str(), 1);
    // A regular file standing where a folder of the path should be makes creation fail, and the
    // error comes back through ec.
    std::ofstream(tmp.path() / "bin" / "file") << "x";
    std::error_code ec;
    defaultDocumentsFolder(ec);
    EXPECT_TRUE(ec);

    ::unsetenv("VELKORAN_DOCUMENTS");
    // HOME is put back only if it was set when the test began.
    if (savedHome)
        ::setenv("HOME", restoreHome.c_str(), 1);
}
