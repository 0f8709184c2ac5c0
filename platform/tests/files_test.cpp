#include "platform/files.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velkoran::platform;
namespace fs = std::filesystem;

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
    ::setenv("VELKORAN_ROOT", "/tmp/some-root", 1);
    ::setenv("VELKORAN_DOCUMENTS", "/tmp/some-docs", 1);
    const auto loc = Locations::fromEnvironment();
    EXPECT_EQ(loc.stateRoot, fs::path("/tmp/some-root"));
    EXPECT_EQ(loc.documents, fs::path("/tmp/some-docs"));
    EXPECT_TRUE(directoryExists(loc.programFolder));
    ::unsetenv("VELKORAN_ROOT");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(defaultStateRoot(), fs::path("/tmp/xdg/velkoran"));
    ::unsetenv("VELKORAN_DOCUMENTS");
    ::unsetenv("XDG_DATA_HOME");
}
