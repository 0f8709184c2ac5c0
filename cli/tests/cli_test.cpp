// velkoranctl run as a child process on a scratch state root: exit codes,
// messages and the shape of its JSON.
#include "platform/files.h"
#include "profile/factory_defaults.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using velkoran::testing::TempRoot;

namespace {

using Result = velkoran::testing::ProgramRun;

// Each test gets its own fresh TempRoot, and run starts the VELKORANCTL binary as a child process
// against that root, so one test's files never reach another.
class Ctl : public ::testing::Test {
protected:
    TempRoot tmp;

    Result run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VELKORANCTL, args, tmp);
    }

    // Gives a path inside the scratch Documents folder as a string, so it can be passed straight
    // to the program as an argument.
    std::string docs(const std::string& name) const {
        return (tmp.locations().documents / name).string();
    }
};

} // namespace

// A table of calls that must fail. Each case checks the exit code, a substring of stderr and an
// empty stdout. The codes seen here are 2 for usage errors, 3 for a file that show cannot read,
// and 1 for factory-profile refusing or failing to write.
TEST_F(Ctl, BadArgumentsAndUnreadableFiles) {
    // The file only has to exist, so that factory-profile without --force refuses to overwrite it.
    std::ofstream(docs("existing.PFX")) << "x";
    std::ofstream(docs("huge.PFX")).close();
    // 64u << 20 is 67,108,864 bytes, so show has to refuse the file by its size.
    fs::resize_file(docs("huge.PFX"), 64u << 20); // sparse: no disk space used
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"show", "9"}, 2, "profile number 9 is out of range"},
        {{"show", "0"}, 2, "out of range"},
        {{"show"}, 2, "PROFILE is required"},
        {{"frobnicate"}, 2, ""},
        {{"show", docs("missing.PFX")}, 3, "no such file"},
        {{"show", tmp.path().string()}, 3, "Is a directory"},
        {{"show", docs("huge.PFX")}, 3, "far too large"},
        {{"factory-profile", docs("existing.PFX")}, 1, "use --force"},
        {{"factory-profile", docs("no/such/folder.PFX")}, 1, "cannot write"},
        {{"factory-profile", tmp.path().string()}, 2, "is a folder"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        // The first argument is printed only when there is one, because the show and frobnicate
        // cases pass a single argument.
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        // An empty expected message always matches, since std::string::find of "" returns 0; the
        // frobnicate case therefore checks only the code and stdout.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// On an empty root, status must create the five default profile files and report them. It should
// read them from file rather than the registry and leave no notes.
TEST_F(Ctl, StatusJsonOnAFreshRoot) {
    const Result r = run({"status", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["activeMode"]["name"], "Mode1");
    ASSERT_EQ(j["modes"].size(), 2u);
    EXPECT_EQ(j["modes"][1]["profile"], 2);
    ASSERT_EQ(j["profiles"].size(), 5u);
    const auto& third = j["profiles"][2];
    EXPECT_EQ(third["fileName"], "VrokProfile3.PFX");
    EXPECT_EQ(third["fileSize"], 109792);
    EXPECT_TRUE(third["registryValue"].is_null());
    EXPECT_EQ(third["loadedFrom"], "file");
    EXPECT_TRUE(j["notes"].empty());
    // Profile 5 is the last one created, so its file is checked on disk.
    EXPECT_TRUE(fs::exists(tmp.locations().documents / "VelkoranGamingMouse/VrokProfile5.PFX"));

    // The text form names each mode with its label and assigned profile.
    const Result text = run({"status"});
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("Mode2 (Office): Profile-2"), std::string::npos) << text.out;
}

// factory-profile must write exactly FactoryProfileBytes, and show must then decode that file.
TEST_F(Ctl, FactoryProfileAndShow) {
    ASSERT_EQ(run({"factory-profile", docs("f.PFX")}).code, 0);
    std::error_code ec;
    EXPECT_EQ(velkoran::platform::readFile(docs("f.PFX"), ec), FactoryProfileBytes());

    const Result r = run({"show", docs("f.PFX"), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["buttons"].size(), 11u);
    EXPECT_EQ(j["buttons"][8]["caption"], "Show Desktop");
    EXPECT_EQ(j["buttons"][8]["functionId"], 150205);
    EXPECT_EQ(j["buttons"][3]["functionId"], 6); // the row's, FunctionID being 0
    EXPECT_EQ(j["cpi"]["levels"].size(), 4u);
    EXPECT_EQ(j["cpi"]["levels"][3]["x"], 5000);
    EXPECT_EQ(j["pollingRate"], 500);
    EXPECT_EQ(j["light"]["breathing"], "low");
    EXPECT_TRUE(j["macros"].empty());

    // A stored profile by number, and a file of another size.
    EXPECT_EQ(run({"show", "2", "--json"}).code, 0);
    { std::ofstream(docs("short.PFX")) << std::string(100, '\0'); }
    // A 100-byte file still exits 0. Its JSON reports the real size, and the missing bytes are
    // filled from the factory profile, with a warning on stderr.
    const Result shortFile = run({"show", docs("short.PFX"), "--json"});
    EXPECT_EQ(shortFile.code, 0);
    const auto shortJson = nlohmann::json::parse(shortFile.out);
    EXPECT_EQ(shortJson["size"], 100);
    EXPECT_EQ(shortJson["buttons"][8]["caption"], "Show Desktop"); // from the factory profile
    EXPECT_NE(shortFile.err.find("holds 100 bytes"), std::string::npos);
    EXPECT_NE(shortFile.err.find("the rest comes from the factory profile"), std::string::npos);
}

// A new user's machine has no Documents folder yet: status makes it and the
// five profile files, and later tells about a short profile file.
TEST_F(Ctl, StatusOnAMachineWithoutDocuments) {
    // Without a Documents folder, status has to create the whole folder tree as well as the files.
    fs::remove_all(tmp.locations().documents);
    const Result r = run({"status", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["notes"].empty()) << j["notes"];
    for (const auto& p : j["profiles"])
        EXPECT_EQ(p["fileSize"], 109792) << p["file"];

    // Profile 2's file is then cut to 500 bytes of zeros, so the next status must report the
    // shortfall.
    const fs::path second = tmp.locations().documents / "VelkoranGamingMouse/VrokProfile2.PFX";
    { std::ofstream(second, std::ios::trunc) << std::string(500, '\0'); }
    // The short file is reported in the text output, and status still exits 0.
    const Result text = run({"status"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("profile 2: its file holds 500 bytes, not 109792; the rest comes "
                            "from the factory profile"),
              std::string::npos)
        << text.out;
}
