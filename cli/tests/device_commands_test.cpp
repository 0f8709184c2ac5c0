// velkoranctl image and apply run as a child process on a scratch state root.
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using velkoran::testing::TempRoot;

namespace {

using CtlRun = velkoran::testing::ProgramRun;

// Same child-process setup as the other CLI tests, with a fresh scratch root per test.
class DeviceCtl : public ::testing::Test {
protected:
    TempRoot tmp;

    CtlRun run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VELKORANCTL, args, tmp);
    }

    // Splits stdout into lines; std::getline drops the final newline, so a trailing newline adds
    // no empty element.
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
};

} // namespace

// A dry run prints the planned requests without opening a device. The factory profiles give 12
// requests, opening with the session request and ending with the apply command.
TEST_F(DeviceCtl, ApplyDryRunListsEveryRequestOfTheFactoryProfiles) {
    const CtlRun r = run({"apply", "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 12u) << r.out; // no macros on the factory buttons
    EXPECT_EQ(out.front(), "6     -    - 00000000000000  # open write session");
    EXPECT_EQ(out[2], "2    69    1 02  # report rate"); // 500 Hz
    EXPECT_EQ(out[4], "2  2177    6 00ffff010105  # Mode1 light block");
    EXPECT_EQ(out[9], "2    64    1 00  # active slot");
    EXPECT_EQ(out.back(), "1     -    - 01000000000000  # apply command");

    // With --polling-rate-changed there are still 12 requests, but the last one's parameters
    // become all zeros instead of the 01000000000000 in the plain dry run. Request 3 is Mode1's
    // 81-byte button block at address 144.
    const CtlRun changed = run({"apply", "--dry-run", "--polling-rate-changed", "--json"});
    ASSERT_EQ(changed.code, 0) << changed.err;
    const auto json = nlohmann::json::parse(changed.out);
    ASSERT_EQ(json.size(), 12u);
    EXPECT_EQ(json[3]["address"], 144);
    EXPECT_EQ(json[3]["length"], 81);
    EXPECT_EQ(json[3]["what"], "Mode1 button block");
    EXPECT_EQ(json[11]["parameters"], "00000000000000");
}

// With no mouse, apply exits 1 with only a stderr message. device exits 1 too but still prints its
// JSON report.
TEST_F(DeviceCtl, WithoutAMouseApplyFailsAndDeviceSaysSo) {
    const CtlRun r = run({"apply"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the mouse is not connected: its device name \\\\.\\usbqvrt00001 "
                         "does not open"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());

    const CtlRun device = run({"device", "--json"});
    EXPECT_EQ(device.code, 1);
    const auto json = nlohmann::json::parse(device.out);
    EXPECT_EQ(json["devicePath"], "\\\\.\\usbqvrt00001");
    EXPECT_EQ(json["opens"], false);
    EXPECT_EQ(json["error"], 2);
}

// image builds the device blocks of a stored profile or a file and prints them as hex strings.
TEST_F(DeviceCtl, ImageOfAStoredProfileAndOfAFile) {
    const CtlRun r = run({"image", "1", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // Profile 1's light block matches the dry run's Mode1 light block bytes.
    EXPECT_EQ(json["light"], "00ffff010105");
    EXPECT_EQ(json["cpi"].get<std::string>().substr(0, 28), "0400010808011111011b1b013737");
    // 162 hex digits are 81 bytes, the same length as the button block request in the dry run.
    EXPECT_EQ(json["buttons"].get<std::string>().size(), 162u);
    EXPECT_EQ(json["macroAreas"].size(), 5u);
    EXPECT_EQ(json["reportRateCode"], 2);

    // A file whose CPI level does not fit the device byte: a clear error.
    const fs::path file = tmp.locations().documents / "bad.PFX";
    // A zero-filled file of full profile size, in which only the first CPI level's X is set.
    std::vector<char> bytes(109792, 0);
    // Little-endian: 0x30 is the low byte and 0x75 the high byte, giving 0x7530 = 30000. That is
    // too large for a single device byte, and the error counts levels from 1.
    bytes[72580] = static_cast<char>(0x30); // CPIState[0].X = 30000
    bytes[72581] = static_cast<char>(0x75);
    std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
    const CtlRun bad = run({"image", file.string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("CPI level 1"), std::string::npos) << bad.err;

    // The text form prints each block as a hex dump with offsets; profile 2's light block is the
    // same as profile 1's.
    const CtlRun text = run({"image", "2"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("Light block (6 bytes):\n00000000  00 ff ff 01 01 05"),
              std::string::npos)
        << text.out;
}
