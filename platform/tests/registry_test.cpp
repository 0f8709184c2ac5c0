/*
 * Tests Registry, which keeps keys and typed values per hive in files under the state root's
 * registry folder. Each hive file is a SQLite database, as the checks on the .db, -wal and -shm
 * files show. Values are written through RegistryKey handles from openKey and read back, often
 * through a fresh Registry so they come from disk. The tests cover type checks, input limits, path
 * normalisation, case-insensitive names, enumeration order, subtree deletion, file modes, damaged
 * files, and sharing across threads and forked processes. Child processes report through
 * ChildResult exit codes, and values built by stamped and checked by stampOf expose torn writes.
 */
#include "platform/registry.h"

#include "platform/text.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkoran::platform {
namespace {

using testing::TempRoot;
namespace fs = std::filesystem;

constexpr std::size_t kProfileSize = 109792;
const std::u16string kKeyPath = u"software\\VelkoranGMMouse";

class RegistryTest : public ::testing::Test {
protected:
    fs::path stateRoot() const { return temp_.locations().stateRoot; }
    // Opens with create set, expects Ok and returns the key by value; callers use it only where
    // opening must succeed.
    RegistryKey openKey(Registry& registry, std::u16string_view path = kKeyPath,
                        Hive hive = Hive::CurrentUser) {
        RegStatus status{};
        auto key = registry.openKey(hive, path, true, &status);
        EXPECT_EQ(status, RegStatus::Ok);
        return *key;
    }

    TempRoot temp_;
};

// The same seed gives the same bytes, so values can be compared after a round trip; each byte is
// the low 8 bits of a Mersenne Twister draw.
std::vector<uint8_t> patternBytes(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Covers the edge values of each type: empty binary and string, lone surrogates, inner and
// trailing NULs, the DWord extremes and an empty list.
TEST_F(RegistryTest, EveryTypeRoundTripsThroughAFreshRegistry) {
    const std::vector<std::pair<std::u16string, std::vector<uint8_t>>> binaries = {
        {u"Empty", {}}, {u"Profile", patternBytes(kProfileSize, 1)}};
    const std::vector<std::pair<std::u16string, std::u16string>> strings = {
        {u"EmptyText", u""},
        {u"Latin", u"Profil \u00e4\u00df \u20ac"},
        {u"Surrogates", u"\U0001F5B1 \xD800 lone \xDC00 x"}, // a pair, then two unpaired
        {u"InnerNul", std::u16string(u"a\0b", 3)},
        {u"TrailingNul", std::u16string(u"ab\0", 3)},
    };
    const std::vector<std::pair<std::u16string, uint32_t>> numbers = {
        {u"Zero", 0}, {u"Max", 0xFFFFFFFFu}, {u"Mixed", 0x12345678u}};
    const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> lists = {
        {u"NoStrings", {}},
        {u"Filters", {u"VrokFlt", u"k\u00e4fer", u"\xD801 alone"}},
    };
    {
        Registry registry(stateRoot());
        RegistryKey key = openKey(registry);
        for (const auto& [name, value] : binaries)
            ASSERT_EQ(key.writeBinary(name, value), RegStatus::Ok);
        for (const auto& [name, value] : strings)
            ASSERT_EQ(key.writeString(name, value), RegStatus::Ok);
        for (const auto& [name, value] : numbers)
            ASSERT_EQ(key.writeDWord(name, value), RegStatus::Ok);
        for (const auto& [name, value] : lists)
            ASSERT_EQ(key.writeMultiString(name, value), RegStatus::Ok);
    }
    // A second Registry on the same root shows the values were stored, not just held by the first
    // object.
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry);
    for (const auto& [name, value] : binaries) {
        auto read = key.readBinary(name);
        ASSERT_EQ(read.status, RegStatus::Ok);
        EXPECT_EQ(read.value, value);
        auto info = key.valueInfo(name);
        EXPECT_EQ(info.value.type, ValueType::Binary);
        EXPECT_EQ(info.value.size, value.size());
    }
    for (const auto& [name, value] : strings) {
        // Sizes follow from code units, with lone surrogates and NULs kept as units: "ab" with its
        // trailing NUL is 3 units, so 3 * 2 + 2 = 8 bytes.
        auto read = key.readString(name);
        ASSERT_EQ(read.status, RegStatus::Ok);
        EXPECT_EQ(read.value, value) << toUtf8(name);
        // Stored as the system stores text: UTF-16 with a terminator.
        EXPECT_EQ(key.valueInfo(name).value.size, value.size() * 2 + 2);
    }
    for (const auto& [name, value] : numbers) {
        auto read = key.readDWord(name);
        ASSERT_EQ(read.status, RegStatus::Ok);
        EXPECT_EQ(read.value, value);
        EXPECT_EQ(key.valueInfo(name).value.size, 4u);
    }
    for (const auto& [name, value] : lists) {
        auto read = key.readMultiString(name);
        ASSERT_EQ(read.status, RegStatus::Ok);
        EXPECT_EQ(read.value, value);
    }
    // Each string takes its units plus one terminator, and the list takes one more: VrokFlt 7 + 1,
    // käfer 5 + 1, the lone surrogate with " alone" 7 + 1, then 1, so 23 units or 46 bytes.
    EXPECT_EQ(key.valueInfo(u"Filters").value.size, (8u + 6u + 8u + 1u) * 2);

    // A value may change its type and size when written again.
    ASSERT_EQ(key.writeDWord(u"Profile", 7), RegStatus::Ok);
    EXPECT_EQ(key.readDWord(u"Profile").value, 7u);
    EXPECT_EQ(key.valueInfo(u"Profile").value.size, 4u);
}

// Each of four values is read as each of the four types; only the matching type gives Ok, and the
// other twelve reads give WrongType.
TEST_F(RegistryTest, ReadingAsAnotherTypeIsAnErrorResult) {
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry);
    ASSERT_EQ(key.writeBinary(u"bin", {1, 2, 3, 4}), RegStatus::Ok);
    ASSERT_EQ(key.writeString(u"str", u"text"), RegStatus::Ok);
    ASSERT_EQ(key.writeDWord(u"num", 5), RegStatus::Ok);
    ASSERT_EQ(key.writeMultiString(u"multi", {u"a"}), RegStatus::Ok);

    const std::u16string names[] = {u"bin", u"str", u"num", u"multi"};
    for (const auto& name : names) {
        SCOPED_TRACE(toUtf8(name));
        auto expect = [&](RegStatus status, const std::u16string& type) {
            EXPECT_EQ(status, name == type ? RegStatus::Ok : RegStatus::WrongType) << toUtf8(type);
        };
        expect(key.readBinary(name).status, u"bin");
        expect(key.readString(name).status, u"str");
        expect(key.readDWord(name).status, u"num");
        expect(key.readMultiString(name).status, u"multi");
    }
    // A missing name is NotFound, not WrongType, for reads and for valueInfo.
    EXPECT_EQ(key.readBinary(u"missing").status, RegStatus::NotFound);
    EXPECT_EQ(key.valueInfo(u"missing").status, RegStatus::NotFound);
}

TEST_F(RegistryTest, RefusesInputTheStoreCannotHold) {
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry);
    // An empty element or an element with an inner NUL is refused, since a NUL-separated list
    // could not keep it apart from its separators and its end.
    EXPECT_EQ(key.writeMultiString(u"m", {u"a", u"", u"b"}), RegStatus::InvalidArgument);
    EXPECT_EQ(key.writeMultiString(u"m", {std::u16string(u"a\0b", 3)}), RegStatus::InvalidArgument);
    // A null pointer with a non-zero length is refused rather than read.
    EXPECT_EQ(key.writeBinary(u"b", nullptr, 4), RegStatus::InvalidArgument);
    // A name of 16384 units is refused for writing and for reading alike.
    const std::u16string longName(16384, u'n');
    EXPECT_EQ(key.writeDWord(longName, 1), RegStatus::InvalidArgument);
    EXPECT_EQ(key.readDWord(longName).status, RegStatus::InvalidArgument);
    // None of the refused writes left a value behind.
    EXPECT_EQ(key.values().value.size(), 0u);
    // The unnamed (default) value is an ordinary value.
    EXPECT_EQ(key.writeDWord(u"", 3), RegStatus::Ok);
    EXPECT_EQ(key.readDWord(u"").value, 3u);
}

// One leading or trailing separator is dropped and the path is kept without it, while an empty
// part between separators is refused. A part of 255 units is accepted and one of 256 is refused.
TEST_F(RegistryTest, KeyPathsAreNormalisedOrRefused) {
    Registry registry(stateRoot());
    const std::u16string level255(255, u'k');
    const struct {
        std::u16string path;
        std::optional<std::u16string> opened; // nothing: refused
    } cases[] = {
        {u"", u""},
        {u"\\", u""},
        {u"software", u"software"},
        {u"\\software\\Velkoran", u"software\\Velkoran"},
        {u"software\\Velkoran\\", u"software\\Velkoran"},
        {u"\\software\\", u"software"},
        {u"software\\\\Velkoran", std::nullopt},
        {u"\\\\software", std::nullopt},
        {u"software\\\\", std::nullopt},
        {u"\\\\", std::nullopt},
        {level255, level255},
        {level255 + u"k", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.path));
        RegStatus status{};
        auto key = registry.openKey(Hive::CurrentUser, c.path, true, &status);
        if (c.opened) {
            ASSERT_EQ(status, RegStatus::Ok);
            EXPECT_EQ(key->path(), *c.opened);
        } else {
            EXPECT_FALSE(key);
            EXPECT_EQ(status, RegStatus::InvalidArgument);
            // deleteKey applies the same rules and refuses the same paths.
            EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, c.path), RegStatus::InvalidArgument);
        }
    }
    // Parents were created along the way; the root lists them.
    auto root = registry.openKey(Hive::CurrentUser, u"", false);
    // Subkeys are listed sorted, so the 255-unit k key comes before software; deleting the root
    // itself is refused.
    EXPECT_EQ(root->subKeys().value, (std::vector<std::u16string>{level255, u"software"}));
    EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, u"\\"), RegStatus::InvalidArgument);
}

// Ä/ä and Ö/ö match each other, so four writes give three values: the capitalised rewrite of
// CurrentProfileÖ hits the same value and keeps its first spelling, while U+0100 and U+0101 stay
// apart.
TEST_F(RegistryTest, KeysAndNamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry, u"Software\\VelkoranGMMouse\\\u00c4pfel");
    ASSERT_EQ(key.writeDWord(u"CurrentProfile\u00d6", 1), RegStatus::Ok);

    auto other =
        registry.openKey(Hive::CurrentUser, u"SOFTWARE\\velkorangmmouse\\\u00e4PFEL", false);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->readDWord(u"currentprofile\u00f6").value, 1u);
    ASSERT_EQ(other->writeDWord(u"CURRENTPROFILE\u00d6", 2), RegStatus::Ok);
    // Letters outside Latin-1 compare exactly.
    ASSERT_EQ(other->writeDWord(u"\u0100", 3), RegStatus::Ok);
    ASSERT_EQ(other->writeDWord(u"\u0101", 4), RegStatus::Ok);

    auto values = key.values();
    ASSERT_EQ(values.value.size(), 3u);
    EXPECT_EQ(values.value[0].name, u"CurrentProfile\u00d6");
    EXPECT_EQ(key.readDWord(u"currentPROFILE\u00f6").value, 2u);
    EXPECT_EQ(key.readDWord(u"\u0100").value, 3u);

    openKey(registry, u"software\\VELKORANGMMOUSE\\Second");
    auto parent = registry.openKey(Hive::CurrentUser, u"software\\velkoranGMmouse", false);
    // Sorted without case, by code unit.
    openKey(registry, u"software\\velkorangmmouse\\\u0100");
    // Folding case first, Second sorts as s (0x73), before Äpfel as ä (0xE4), which comes before
    // U+0100.
    EXPECT_EQ(parent->subKeys().value,
              (std::vector<std::u16string>{u"Second", u"\u00c4pfel", u"\u0100"}));
}

// Values keep the position of their first write even when rewritten. subKeys lists only direct
// children, so A appears but A\deeper does not, in the order A, b, c, é.
TEST_F(RegistryTest, EnumeratesValuesInCreationOrderAndDirectSubKeysSorted) {
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry);
    ASSERT_EQ(key.writeBinary(u"VrokProfile2.PFX", patternBytes(kProfileSize, 2)), RegStatus::Ok);
    ASSERT_EQ(key.writeString(u"Language", u"de"), RegStatus::Ok);
    ASSERT_EQ(key.writeMultiString(u"Recent", {u"a", u"bc"}), RegStatus::Ok);
    ASSERT_EQ(key.writeDWord(u"Mode", 1), RegStatus::Ok);
    ASSERT_EQ(key.writeBinary(u"VrokProfile2.PFX", {9}), RegStatus::Ok); // keeps its place
    for (auto path : {u"b", u"A\\deeper", u"c", u"\u00e9"})
        openKey(registry, kKeyPath + u"\\" + path);

    auto values = key.values();
    ASSERT_EQ(values.status, RegStatus::Ok);
    // The rewritten binary is 1 byte, "de" is 2 * 2 + 2 = 6, and the list {a, bc} is (2 + 3 + 1) *
    // 2 = 12.
    const std::vector<std::tuple<std::u16string, ValueType, std::size_t>> expected = {
        {u"VrokProfile2.PFX", ValueType::Binary, 1},
        {u"Language", ValueType::String, 6},
        {u"Recent", ValueType::MultiString, 12},
        {u"Mode", ValueType::DWord, 4},
    };
    ASSERT_EQ(values.value.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values.value[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(values.value[i].type, std::get<1>(expected[i]));
        EXPECT_EQ(values.value[i].size, std::get<2>(expected[i]));
    }
    EXPECT_EQ(key.subKeys().value, (std::vector<std::u16string>{u"A", u"b", u"c", u"\u00e9"}));

    // The deeper key is found with different case and, created only as part of a path, holds
    // nothing.
    auto leaf = registry.openKey(Hive::CurrentUser, kKeyPath + u"\\a\\DEEPER", false);
    ASSERT_TRUE(leaf);
    EXPECT_TRUE(leaf->values().value.empty());
    EXPECT_TRUE(leaf->subKeys().value.empty());
}

TEST_F(RegistryTest, DeletesValuesAndWholeSubTreesOnly) {
    Registry registry(stateRoot());
    RegistryKey key = openKey(registry, u"software\\a\\b");
    ASSERT_EQ(key.writeDWord(u"v", 1), RegStatus::Ok);
    ASSERT_EQ(key.writeDWord(u"w", 2), RegStatus::Ok);
    // Value names are matched without case, and deleting the same value again reports NotFound.
    ASSERT_EQ(key.deleteValue(u"V"), RegStatus::Ok);
    EXPECT_EQ(key.readDWord(u"v").status, RegStatus::NotFound);
    EXPECT_EQ(key.deleteValue(u"v"), RegStatus::NotFound);
    EXPECT_EQ(key.readDWord(u"w").value, 2u);

    RegistryKey child = openKey(registry, u"software\\a\\b\\c\\d");
    ASSERT_EQ(child.writeDWord(u"x", 3), RegStatus::Ok);
    // Siblings whose names start like the deleted key, including one whose
    // next code unit shares the separator's low byte (U+015C).
    const std::u16string siblings[] = {u"software\\a\\bc", u"software\\a\\b2",
                                       u"software\\a\\b\u015cx", u"software\\a\\b\u5c00"};
    // U+5C00 puts the separator's byte in its high half instead; none of these siblings may be
    // removed with the subtree.
    for (const auto& path : siblings)
        ASSERT_EQ(openKey(registry, path).writeDWord(u"keep", 4), RegStatus::Ok);

    // Deleting removes the key and every key below it, matched without case; a second delete finds
    // nothing.
    EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, u"SOFTWARE\\A\\B"), RegStatus::Ok);
    EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, u"software\\a\\b"), RegStatus::NotFound);
    for (auto path : {u"software\\a\\b", u"software\\a\\b\\c", u"software\\a\\b\\c\\d"}) {
        RegStatus status{};
        EXPECT_FALSE(registry.openKey(Hive::CurrentUser, path, false, &status));
        EXPECT_EQ(status, RegStatus::NotFound);
    }
    for (const auto& path : siblings) {
        auto sibling = registry.openKey(Hive::CurrentUser, path, false);
        ASSERT_TRUE(sibling) << toUtf8(path);
        EXPECT_EQ(sibling->readDWord(u"keep").value, 4u);
    }
    // A key deleted while open stays deleted: writes through it fail.
    EXPECT_EQ(child.readDWord(u"x").status, RegStatus::NotFound);
    EXPECT_EQ(child.writeDWord(u"x", 5), RegStatus::NotFound);
    EXPECT_EQ(child.values().status, RegStatus::NotFound);
    EXPECT_EQ(child.subKeys().status, RegStatus::NotFound);
    EXPECT_FALSE(registry.openKey(Hive::CurrentUser, u"software\\a\\b\\c\\d", false));

    // Recreated, the key starts empty.
    auto again = openKey(registry, u"software\\a\\b\\c\\d");
    EXPECT_TRUE(again.values().value.empty());
}

// Opening without create makes neither the key nor its parent. A key made in LocalMachine is not
// visible in CurrentUser, and each hive has its own file named after it.
TEST_F(RegistryTest, MissingKeyIsNotCreatedWithoutAskingAndHivesAreSeparate) {
    Registry registry(stateRoot());
    RegStatus status{};
    EXPECT_FALSE(registry.openKey(Hive::CurrentUser, kKeyPath, false, &status));
    EXPECT_EQ(status, RegStatus::NotFound);
    EXPECT_FALSE(registry.openKey(Hive::CurrentUser, u"software", false));

    ASSERT_EQ(openKey(registry, kKeyPath, Hive::LocalMachine).writeDWord(u"v", 1), RegStatus::Ok);
    EXPECT_FALSE(registry.openKey(Hive::CurrentUser, kKeyPath, false));
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, kKeyPath, false));
    EXPECT_TRUE(fs::exists(stateRoot() / "registry" / "HKEY_LOCAL_MACHINE.db"));
    EXPECT_EQ(registry.hiveFile(Hive::CurrentUser),
              stateRoot() / "registry" / "HKEY_CURRENT_USER.db");
}

// Returns the permission bits, or 0 when the path cannot be stat'ed, so a missing file fails any
// mode check.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(RegistryTest, HiveFilesArePrivateWhateverTheUmask) {
    // With umask 0, any narrowing must come from the registry itself; the destructor restores the
    // previous umask when the test ends.
    struct UmaskZero {
        mode_t previous = ::umask(0);
        ~UmaskZero() { ::umask(previous); }
    } umaskZero;
    {
        Registry registry(stateRoot());
        for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine})
            ASSERT_EQ(openKey(registry, kKeyPath, hive).writeDWord(u"v", 1), RegStatus::Ok);
        EXPECT_EQ(modeOf(stateRoot() / "registry"), 0700u);
        for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
            const fs::path file = registry.hiveFile(hive);
            // The -wal and -shm files must exist and be private too, since modeOf gives 0 for a
            // missing file.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                fs::path path = file;
                path += suffix;
                EXPECT_EQ(modeOf(path), 0600u) << path;
            }
        }
    }
    // Widened by hand, they are narrowed again when next opened.
    fs::permissions(stateRoot() / "registry", fs::perms::all);
    fs::permissions(stateRoot() / "registry" / "HKEY_CURRENT_USER.db", fs::perms::all);
    {
        // Opening an existing key narrows the folder back to 0700 and the hive file to 0600.
        Registry registry(stateRoot());
        ASSERT_TRUE(registry.openKey(Hive::CurrentUser, kKeyPath, false));
        EXPECT_EQ(modeOf(stateRoot() / "registry"), 0700u);
        EXPECT_EQ(modeOf(registry.hiveFile(Hive::CurrentUser)), 0600u);
    }
}

// Three kinds of bad file are tried: random bytes, a SQLite header followed by random bytes, and a
// valid SQLite database whose keys table has another shape. Each must give CannotOpen even when
// asked to create, and its bytes must be left unchanged.
TEST_F(RegistryTest, DamagedOrForeignHiveCannotBeOpenedAndIsLeftAlone) {
    const fs::path folder = stateRoot() / "registry";
    const fs::path file = folder / "HKEY_CURRENT_USER.db";
    auto writeFile = [&](const std::string& content) {
        fs::create_directories(folder);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    };
    auto readFile = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto foreignDatabase = [&] {
        fs::create_directories(folder);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    // Seeded, so the same garbage is written on every run.
    std::string garbage(8192, '\0');
    std::mt19937 random(5);
    for (auto& c : garbage)
        c = static_cast<char>(random());

    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        // Each variant starts without a registry folder, so no file from an earlier variant
        // remains.
        fs::remove_all(folder);
        if (variant == 0)
            writeFile(garbage);
        else if (variant == 1) // a real hive's header with garbage after it
            writeFile(std::string("SQLite format 3\0", 16) + garbage);
        else
            foreignDatabase();
        const std::string before = readFile();

        Registry registry(stateRoot());
        RegStatus status{};
        EXPECT_FALSE(registry.openKey(Hive::CurrentUser, kKeyPath, true, &status));
        EXPECT_EQ(status, RegStatus::CannotOpen);
        EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, kKeyPath), RegStatus::CannotOpen);
        // A non-empty file shows the setup wrote something, so the comparison after the open
        // attempt is meaningful.
        EXPECT_FALSE(before.empty());
        EXPECT_TRUE(readFile() == before);
        // The other hive is not affected.
        EXPECT_EQ(openKey(registry, kKeyPath, Hive::LocalMachine).writeDWord(u"v", 1),
                  RegStatus::Ok);
    }
}

// Four threads share one Registry, even ids on CurrentUser and odd ids on LocalMachine, each
// writing and reading back its own key 50 times; failures are counted atomically and must stay at
// zero.
TEST_F(RegistryTest, ThreadsMayShareOneRegistry) {
    Registry registry(stateRoot());
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (uint32_t id = 0; id < 4; ++id) {
        threads.emplace_back([&, id] {
            const std::u16string name = u"Thread" + fromUtf8(std::to_string(id));
            for (uint32_t round = 0; round < 50; ++round) {
                auto key = registry.openKey(id % 2 ? Hive::LocalMachine : Hive::CurrentUser,
                                            kKeyPath + u"\\" + name, true);
                if (!key || key->writeDWord(name, round) != RegStatus::Ok ||
                    key->readDWord(name).value != round)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

// Processes below report through their exit code; they never return into the
// test framework.
template <typename Body> pid_t spawn(Body body) {
    pid_t pid = ::fork();
    // _exit leaves without running atexit handlers or static destructors, so the child's copy of
    // the test framework never reports.
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int exitCodeOf(pid_t pid) {
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) != pid)
        return -1;
    // A normal exit gives its status, and a child ended by a signal gives 128 plus the signal, so
    // SIGKILL gives 137 and never matches a ChildResult code; -1 means the wait failed.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// A value that says which writer wrote it in which round, and whose every
// byte can be checked against that.
std::vector<uint8_t> stamped(uint32_t writer, uint32_t round) {
    // The size ranges from 20000 to kProfileSize - 1 bytes: for writer 1 in round 0 it is 20000 +
    // 104729 % 89792 = 34937. The first eight bytes then hold the writer and the round, lowest
    // byte first.
    std::vector<uint8_t> bytes(20000 + (round * 7919 + writer * 104729) % (kProfileSize - 20000));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(writer * 97 + round * 31 + i);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(writer >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(round >> (8 * i));
    }
    return bytes;
}

// Rebuilds the value from its header and compares every byte and the length, so a value cut short
// or mixing two writes yields nullopt.
std::optional<std::pair<uint32_t, uint32_t>> stampOf(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8)
        return std::nullopt;
    uint32_t writer = 0, round = 0;
    for (int i = 0; i < 4; ++i) {
        writer |= uint32_t(bytes[i]) << (8 * i);
        round |= uint32_t(bytes[4 + i]) << (8 * i);
    }
    if (bytes != stamped(writer, round))
        return std::nullopt;
    return std::pair(writer, round);
}

// Exit codes of the children; each names a different failure, so the parent's failure message
// shows what went wrong.
enum ChildResult { Done = 0, SawBusy = 10, SawTornValue = 11, SawOtherError = 12 };

// Busy is kept apart so lock contention can be told from any other error.
int classify(RegStatus status) {
    return status == RegStatus::Busy ? SawBusy : SawOtherError;
}

// Each attempt uses a new root, so the hive file does not exist yet and both children create it at
// once; both must succeed and both values must be there.
TEST_F(RegistryTest, TwoProcessesCreatingTheHiveAtOnceBothSucceed) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        SCOPED_TRACE(attempt);
        const fs::path root = temp_.path() / ("fresh" + std::to_string(attempt));
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t children[2];
        for (uint32_t id = 0; id < 2; ++id) {
            // Each child closes its copy of the write end, so its read returns only when the
            // parent closes its own, which releases both children together.
            children[id] = spawn([&, id] {
                ::close(gate[1]);
                char c;
                (void)!::read(gate[0], &c, 1);
                Registry registry(root);
                RegStatus status{};
                auto key = registry.openKey(Hive::CurrentUser, kKeyPath, true, &status);
                if (key)
                    status = key->writeDWord(u"Writer" + fromUtf8(std::to_string(id)), id);
                return status == RegStatus::Ok ? int(Done) : classify(status);
            });
        }
        ::close(gate[0]);
        ::close(gate[1]);
        EXPECT_EQ(exitCodeOf(children[0]), Done);
        EXPECT_EQ(exitCodeOf(children[1]), Done);
        Registry registry(root);
        auto key = registry.openKey(Hive::CurrentUser, kKeyPath, false);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->values().value.size(), 2u);
    }
}

// Two children write to the same key 150 times: a shared binary, an own binary and a DWord named
// by round, reading both binaries back each round. Afterwards the shared value must be whole and
// from round 149, each own value from its last round, and all 300 DWords present, giving 3 + 2 *
// 150 = 303 values.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothingAndNeverTear) {
    constexpr uint32_t kRounds = 150;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const fs::path root = stateRoot();
    // Both start on a hive that does not exist yet, and create it together.
    auto writer = [&](uint32_t id) {
        return spawn([&, id] {
            ::close(gate[1]);
            char c;
            (void)!::read(gate[0], &c, 1); // returns when the parent closes the gate
            Registry registry(root);
            RegStatus status{};
            auto key = registry.openKey(Hive::CurrentUser, kKeyPath, true, &status);
            if (!key)
                return classify(status);
            // Writer ids 1 and 2 give the names Writer1 and Writer2.
            const std::u16string own = u"Writer" + std::u16string(1, char16_t(u'0' + id));
            for (uint32_t round = 0; round < kRounds; ++round) {
                // Any failed write ends the child with the code from classify.
                for (auto s :
                     {key->writeBinary(u"Shared", stamped(id, round)),
                      key->writeBinary(own, stamped(id, round)),
                      key->writeDWord(own + u"_" + fromUtf8(std::to_string(round)), round)}) {
                    if (s != RegStatus::Ok)
                        return classify(s);
                }
                for (const auto& name : {std::u16string(u"Shared"), own}) {
                    auto read = key->readBinary(name);
                    if (!read.ok())
                        return classify(read.status);
                    // A value that fails its stamp check was torn, or mixed with the other
                    // writer's data.
                    if (!stampOf(read.value))
                        return int(SawTornValue);
                }
            }
            return int(Done);
        });
    };
    const pid_t first = writer(1);
    const pid_t second = writer(2);
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_EQ(exitCodeOf(first), Done);
    EXPECT_EQ(exitCodeOf(second), Done);

    Registry registry(stateRoot());
    auto key = registry.openKey(Hive::CurrentUser, kKeyPath, false);
    ASSERT_TRUE(key);
    auto shared = stampOf(key->readBinary(u"Shared").value);
    ASSERT_TRUE(shared);
    // Both writers end at round kRounds - 1, so whichever wrote Shared last, its round is 149.
    EXPECT_EQ(shared->second, kRounds - 1);
    for (uint32_t id : {1u, 2u}) {
        const std::u16string own = u"Writer" + std::u16string(1, char16_t(u'0' + id));
        EXPECT_EQ(stampOf(key->readBinary(own).value), std::pair(id, kRounds - 1));
        for (uint32_t round = 0; round < kRounds; ++round) {
            auto read = key->readDWord(own + u"_" + fromUtf8(std::to_string(round)));
            ASSERT_EQ(read.status, RegStatus::Ok) << id << " " << round;
            EXPECT_EQ(read.value, round);
        }
    }
    EXPECT_EQ(key->values().value.size(), 3 + 2 * kRounds);
}

// Fifty times, a child writes Profile in a loop with rising rounds and is killed after a random 0
// to 20 ms. The value left behind must be whole and its round never below the last one seen, and
// the hive must pass SQLite's integrity check at the end.
TEST_F(RegistryTest, AProcessKilledWhileWritingLeavesTheOldOrTheNewValue) {
    const fs::path root = stateRoot();
    std::mt19937 random(7);
    uint32_t lastSeen = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        SCOPED_TRACE(attempt);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = spawn([&] {
            ::close(ready[0]);
            Registry registry(root);
            auto key = registry.openKey(Hive::CurrentUser, kKeyPath, true);
            if (!key)
                return int(SawOtherError);
            uint32_t round = 0;
            // Counting continues from the round found, so rounds keep rising across attempts.
            if (auto previous = key->readBinary(u"Profile"); previous.ok())
                round = stampOf(previous.value).value_or(std::pair(0u, 0u)).second + 1;
            for (bool first = true;; first = false) {
                if (key->writeBinary(u"Profile", stamped(0, round++)) != RegStatus::Ok)
                    return int(SawOtherError);
                // Signals only after the first write has completed, so every attempt stores at
                // least one new round before the kill.
                if (first)
                    (void)!::write(ready[1], "r", 1);
            }
        });
        ::close(ready[1]);
        char c;
        // A child that fails exits and closes its end, so the read returns 0 and the message shows
        // the child's exit code.
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "writer failed: " << exitCodeOf(child);
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(child, SIGKILL);
        // Death by SIGKILL shows the child was still writing rather than exiting with an error.
        ASSERT_EQ(exitCodeOf(child), 128 + SIGKILL);

        Registry registry(root);
        auto key = registry.openKey(Hive::CurrentUser, kKeyPath, false);
        ASSERT_TRUE(key);
        auto read = key->readBinary(u"Profile");
        ASSERT_EQ(read.status, RegStatus::Ok);
        auto stamp = stampOf(read.value);
        ASSERT_TRUE(stamp) << "torn value of " << read.value.size() << " bytes";
        EXPECT_GE(stamp->second, lastSeen); // what was there before is never lost
        lastSeen = stamp->second;
    }
    // One write per attempt would end at round 49; a value above 50 shows that further writes
    // completed before the kills.
    EXPECT_GT(lastSeen, 50u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Registry(root).hiveFile(Hive::CurrentUser).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

} // namespace
} // namespace velkoran::platform
