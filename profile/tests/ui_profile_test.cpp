/*
 * Tests TuiProfile, an in-memory byte stream that loads from and saves to a registry value or a
 * file, under its two variants. ConfigurationProgram takes a registry value of any size, while
 * TrayMonitor refuses SetSize and rejects a registry value whose size differs from the stream.
 * StoreFixture gives each test a fresh root and a store pointed at one value of the profile key.
 * The failure tests check that the stream is left as it was and that lastFailure, lastError and
 * ProfileErrorText name the cause.
 */
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile/ui_profile.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <fstream>

namespace platform = velkoran::platform;
using velkoran::testing::TempRoot;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(std::size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

// A store over a fresh root, pointed at a value of the profile key.
struct StoreFixture : ::testing::Test {
    // Declared before registry so the registry opens on this root and is destroyed before the
    // root.
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};

    // A store configured for the current-user hive with a key path and value name. The names
    // differ in case from the ones writeValue uses.
    TuiProfile makeStore(TuiProfileVariant variant) {
        TuiProfile store(registry, variant);
        store.SetRootKey(HKEY_CURRENT_USER);
        store.SetKeyPath(u"software\\VelkoranGMMouse");
        store.SetFileName(u"Value.PFX");
        return store;
    }
    void writeValue(const std::vector<uint8_t>& data) {
        // Writes under other casing than makeStore's names, so a load that succeeds shows that
        // lookup ignores case.
        auto key =
            registry.openKey(platform::Hive::CurrentUser, u"Software\\VelkoranGMMouse", true);
        ASSERT_TRUE(key);
        ASSERT_EQ(key->writeBinary(u"value.pfx", data), platform::RegStatus::Ok);
    }
    // The Documents folder, or a path under it when rest is given, as UTF-16 text for the store's
    // setters.
    std::u16string docs(const std::string& rest = "") const {
        const fs::path docs = tmp.locations().documents;
        return platform::fromPath(rest.empty() ? docs : docs / rest);
    }
};

} // namespace

TEST(TuiProfileStream, WriteGrowsNeverShrinksAndReadCopiesWhatIsThere) {
    TempRoot tmp;
    platform::Registry registry(tmp.locations().stateRoot);
    TuiProfile store(registry);
    const auto big = bytes(109792, 1), small = bytes(30964, 2);
    // Write copies at the front of the stream and grows it only when the data is longer than the
    // stream.
    EXPECT_EQ(store.Write(big.data(), 109792), 109792);
    EXPECT_EQ(store.Write(small.data(), 30964), 30964);
    ASSERT_EQ(store.Stream().size(), 109792u);
    // Index 30963 is the last byte of the short write and 30964 the first byte left from the long
    // one, so the second write did not shrink the stream.
    EXPECT_EQ(store.Stream()[30963], 2);
    EXPECT_EQ(store.Stream()[30964], 1);
    EXPECT_EQ(store.Size(), 109792);

    // SetSize can truncate, unlike Write.
    EXPECT_TRUE(store.SetSize(100));
    auto target = bytes(109792, 7);
    // Read copies min(109792, 100) = 100 bytes and reports that count.
    EXPECT_EQ(store.Read(target.data(), 109792), 100);
    EXPECT_EQ(target[99], 2);
    EXPECT_EQ(target[100], 7); // beyond what the stream holds: untouched

    TuiProfile monitorStore(registry, TuiProfileVariant::TrayMonitor);
    // TrayMonitor refuses SetSize, so its stream stays empty.
    EXPECT_FALSE(monitorStore.SetSize(10));
    EXPECT_TRUE(monitorStore.Stream().empty());
}

TEST_F(StoreFixture, RegistryRoundTripAndStoredSizeByVariant) {
    TuiProfile config = makeStore(TuiProfileVariant::ConfigurationProgram);
    const auto stored = bytes(30964, 9);
    // The stored value is 30964 bytes while the stream is 109792, so only a variant that ignores
    // size can load it.
    writeValue(stored);
    const auto initial = bytes(109792, 0);
    config.Write(initial.data(), 109792);
    // Key path and value name compare without case.
    ASSERT_TRUE(config.LoadStreamFromRegistry()) << config.lastError();
    // ConfigurationProgram replaces the stream with the value whole, shrinking it to the stored
    // size.
    EXPECT_EQ(config.Stream(), stored);

    TuiProfile monitor = makeStore(TuiProfileVariant::TrayMonitor);
    monitor.Write(initial.data(), 109792);
    // TrayMonitor rejects the size mismatch and keeps its stream as it was.
    EXPECT_FALSE(monitor.LoadStreamFromRegistry());
    EXPECT_EQ(monitor.lastFailure(), TuiProfileFailure::WrongSize);
    EXPECT_EQ(monitor.Stream(), initial);

    const auto next = bytes(109792, 3);
    monitor.Write(next.data(), 109792);
    // After the monitor saves 109792 bytes, both stores load the value, and ConfigurationProgram
    // sees the new content.
    ASSERT_TRUE(monitor.SaveStreamToRegistry());
    ASSERT_TRUE(monitor.LoadStreamFromRegistry());
    ASSERT_TRUE(config.LoadStreamFromRegistry());
    EXPECT_EQ(config.Stream(), next);
}

TEST_F(StoreFixture, RegistryFailuresKeepTheStream) {
    const auto initial = bytes(16, 5);
    struct Case {
        const char* what;
        std::function<void(TuiProfile&)> setUp;
        TuiProfileFailure failure;
        TProfileErrorCode code;
    };
    // Each case breaks one precondition and pairs it with the failure kind and error code that
    // should result.
    const std::vector<Case> cases = {
        {"design-time root key", [](TuiProfile& s) { s.SetRootKey(0); },
         TuiProfileFailure::NotConfigured, TProfileErrorCode::NoRootKey},
        {"empty key path", [](TuiProfile& s) { s.SetKeyPath(u""); },
         TuiProfileFailure::NotConfigured, TProfileErrorCode::NoKeyPath},
        {"empty value name", [](TuiProfile& s) { s.SetFileName(u""); },
         TuiProfileFailure::NotConfigured, TProfileErrorCode::NoValueName},
        {"missing value", [](TuiProfile& s) { s.SetFileName(u"Nothing.PFX"); },
         TuiProfileFailure::Missing, TProfileErrorCode::RegistryValueMissing},
        {"value of another type",
         [this](TuiProfile& s) {
             // Puts a string value at the same key, so the binary read finds a value of another
             // type.
             auto key = registry.openKey(platform::Hive::CurrentUser, s.KeyPath(), true);
             key->writeString(u"Text.PFX", u"not binary");
             s.SetFileName(u"Text.PFX");
         },
         TuiProfileFailure::Unreadable, TProfileErrorCode::RegistryReadFailed},
        {"cancelled",
         [](TuiProfile& s) { s.OnBeforeLoadFromRegistry = [](auto&, bool& go) { go = false; }; },
         TuiProfileFailure::Cancelled, TProfileErrorCode::Cancelled},
    };
    // value.pfx exists with 100 bytes, so each case fails only through its own change.
    writeValue(bytes(100, 1));
    for (const Case& c : cases) {
        // A new store per case keeps one case's setUp from reaching the next.
        TuiProfile store = makeStore(TuiProfileVariant::ConfigurationProgram);
        store.Write(initial.data(), 16);
        c.setUp(store);
        EXPECT_FALSE(store.LoadStreamFromRegistry()) << c.what;
        EXPECT_EQ(store.lastFailure(), c.failure) << c.what;
        EXPECT_EQ(store.lastError().code, c.code) << c.what;
        EXPECT_FALSE(ProfileErrorText(store.lastError()).empty()) << c.what;
        // On every failure path the stream still holds the 16 bytes written before the load.
        EXPECT_EQ(store.Stream(), initial) << c.what;
    }
}

TEST(TuiProfileRegistry, KeyThatCannotBeOpenedIsAFailure) {
    TempRoot tmp;
    // A file where the hive folder belongs: no hive can be opened or created.
    std::ofstream(tmp.locations().stateRoot / "registry") << "x";
    // The registry is built over a root whose hive folder is a plain file, so every key open
    // fails.
    platform::Registry registry(tmp.locations().stateRoot);
    TuiProfile store(registry);
    store.SetRootKey(HKEY_CURRENT_USER);
    store.SetKeyPath(u"software\\VelkoranGMMouse");
    store.SetFileName(u"Value.PFX");
    int after = 0;
    // Counts after-events to show that a failed load never runs one.
    store.OnAfterLoadFromRegistry = [&](const auto&) { ++after; };
    EXPECT_FALSE(store.LoadStreamFromRegistry());
    // A key that cannot be opened counts as Unreadable on a load.
    EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Unreadable);
    EXPECT_FALSE(store.SaveStreamToRegistry());
    EXPECT_EQ(after, 0);
}

TEST_F(StoreFixture, FilePathTakesOnlyExistingFolders) {
    TuiProfile store = makeStore(TuiProfileVariant::ConfigurationProgram);
    // The folder is stored with a trailing delimiter added.
    EXPECT_TRUE(store.SetFilePath(docs()));
    EXPECT_EQ(store.FilePath(), docs() + u"/");
    // A folder that does not exist is refused, and the earlier folder stays.
    EXPECT_FALSE(store.SetFilePath(docs("missing")));
    EXPECT_EQ(store.FilePath(), docs() + u"/");
    // Empty text is refused the same way, since no such folder exists.
    EXPECT_FALSE(store.SetFilePath(u""));
    EXPECT_EQ(store.FilePath(), docs() + u"/");
}

TEST_F(StoreFixture, FileSavesAndLoads) {
    TuiProfile store = makeStore(TuiProfileVariant::ConfigurationProgram);
    const auto data = bytes(109792, 4);
    store.Write(data.data(), 109792);

    // No folder: nothing is written.
    EXPECT_FALSE(store.SaveStreamToFile());
    // With no folder set, the no-argument form reports NotConfigured before writing.
    EXPECT_EQ(store.lastFailure(), TuiProfileFailure::NotConfigured);

    // A missing last level is created; a missing parent is a failure.
    EXPECT_TRUE(store.SaveStreamToFile(docs("New/a.PFX")));
    // The saved file holds exactly the stream's 109792 bytes.
    EXPECT_EQ(fs::file_size(tmp.locations().documents / "New/a.PFX"), 109792u);
    // Two missing levels: only the last one would be created, so the save fails and creates
    // nothing.
    EXPECT_FALSE(store.SaveStreamToFile(docs("x/y/a.PFX")));
    EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Unwritable);
    EXPECT_FALSE(fs::exists(tmp.locations().documents / "x"));
    EXPECT_TRUE(store.FilePath().empty()); // the path form leaves FilePath alone

    // PreSaveStreamToFile creates the folder and records the folder and file name without writing
    // any file.
    ASSERT_TRUE(store.PreSaveStreamToFile(docs("Other/b.PFX")));
    EXPECT_EQ(store.FilePath(), docs("Other") + u"/");
    EXPECT_EQ(store.FileName(), u"b.PFX");
    int after = 0;
    store.OnAfterSaveToFile = [&](const auto&) { ++after; };
    // The no-argument save then uses the recorded folder and name and runs the after-event once.
    ASSERT_TRUE(store.SaveStreamToFile());
    EXPECT_EQ(after, 1);

    // A file of another size replaces the stream whole.
    std::ofstream(tmp.locations().documents / "Other/short.PFX") << "abc";
    // Both variants take a file of any size, unlike the registry check of TrayMonitor.
    for (auto variant : {TuiProfileVariant::ConfigurationProgram, TuiProfileVariant::TrayMonitor}) {
        TuiProfile reader = makeStore(variant);
        reader.Write(data.data(), 109792);
        // The 3-byte file replaces the 109792-byte stream whole.
        ASSERT_TRUE(reader.LoadStreamFromFile(docs("Other/short.PFX")));
        EXPECT_EQ(reader.Stream().size(), 3u);
        reader.SetFilePath(docs("Other"));
        reader.SetFileName(u"b.PFX");
        ASSERT_TRUE(reader.LoadStreamFromFile());
        EXPECT_EQ(reader.Stream(), data);
    }
}

TEST_F(StoreFixture, FileFailuresKeepTheStream) {
    const auto initial = bytes(8, 6);
    for (auto variant : {TuiProfileVariant::ConfigurationProgram, TuiProfileVariant::TrayMonitor}) {
        TuiProfile store = makeStore(variant);
        store.Write(initial.data(), 8);
        // The path form fails before touching the stream when the file is absent.
        EXPECT_FALSE(store.LoadStreamFromFile(docs("missing.PFX")));
        EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Missing);
        ASSERT_TRUE(store.SetFilePath(docs()));
        store.SetFileName(u"missing.PFX");
        EXPECT_FALSE(store.LoadStreamFromFile());
        EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Missing);
        // A file that is there but cannot be read.
        EXPECT_FALSE(store.LoadStreamFromFile(u"/proc/self/mem"));
        EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Unreadable);
        EXPECT_EQ(store.lastError().code, TProfileErrorCode::ReadFailed);
        EXPECT_EQ(store.lastError().path, u"/proc/self/mem");
        // The system error code of the failed read is kept in the error.
        EXPECT_NE(store.lastError().systemError, 0);
        // A folder in the way of the file.
        fs::create_directories(tmp.locations().documents / "dir.PFX");
        store.SetFileName(u"dir.PFX");
        // A folder standing where the file goes fails as a plain write failure, not as a read-only
        // target.
        EXPECT_FALSE(store.SaveStreamToFile());
        EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Unwritable);
        EXPECT_EQ(store.lastError().code, TProfileErrorCode::WriteFailed);
        // After every failed load and save in this loop, the stream still holds its 8 initial
        // bytes.
        EXPECT_EQ(store.Stream(), initial);
    }
}

// A read-only profile file is refused, not replaced, by either save.
TEST_F(StoreFixture, ReadOnlyFileIsNotReplaced) {
    const fs::path file = tmp.locations().documents / "locked.PFX";
    std::ofstream(file) << "user data";
    // Read-only for every class of user, so replacing the file is refused.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TuiProfile store = makeStore(TuiProfileVariant::ConfigurationProgram);
    const auto data = bytes(64, 7);
    store.Write(data.data(), 64);
    ASSERT_TRUE(store.SetFilePath(docs()));
    store.SetFileName(u"locked.PFX");
    // form 0 saves through FilePath and FileName, and form 1 through the full path.
    for (int form = 0; form < 2; ++form) {
        EXPECT_FALSE(form == 0 ? store.SaveStreamToFile()
                               : store.SaveStreamToFile(docs("locked.PFX")));
        EXPECT_EQ(store.lastFailure(), TuiProfileFailure::Unwritable);
        // A permission error from the write is reported as ReadOnlyTarget with the target path.
        EXPECT_EQ(store.lastError().code, TProfileErrorCode::ReadOnlyTarget);
        EXPECT_EQ(store.lastError().path, docs("locked.PFX"));
        EXPECT_NE(ProfileErrorText(store.lastError()).find("read-only"), std::string::npos);
    }
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "user data");
    // Neither save changed the file's permissions.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
