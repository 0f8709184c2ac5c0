/*
 * Tests runProcess with a helper program. Arguments must arrive as separate literal strings
 * without a shell, a program that never ends must be stopped at its time limit, and a missing
 * program or working folder must be reported as not started.
 */
#include "platform/process.h"

#include "testing/run_program.h"

#include <gtest/gtest.h>

namespace velkoran::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempRoot;

TEST(RunProcess, ArgumentsArriveLiterallyAndNoShellRunsThem) {
    TempRoot temp;
    const auto out = temp.path() / "args";
    const auto marker = temp.path() / "pwned";
    const std::vector<std::string> args{"args",
                                        out.string(),
                                        "x.inf; touch " + marker.string(),
                                        "$(touch " + marker.string() + ")",
                                        "two words",
                                        ""};
    // In this mode the helper writes each argument after the output path to that file, one per
    // line, and exits with 7; the trailing empty argument shows up as an empty last line.
    const ProcessResult result = runProcess(TEST_HELPER, args, temp.path(), 10s);
    ASSERT_EQ(result.outcome, ProcessResult::Outcome::Exited);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(velkoran::testing::readWholeFile(out),
              args[2] + "\n" + args[3] + "\n" + args[4] + "\n\n");
    // No shell ran, so neither the semicolon nor the command substitution created the marker.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunProcess, AHungProgramIsKilledAtTheTimeLimit) {
    TempRoot temp;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(TEST_HELPER, {"hang"}, temp.path(), 300ms);
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::TimedOut);
    // The 10 s bound only checks that the 300 ms limit ended the wait, not how precisely.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(RunProcess, AMissingProgramOrFolderDoesNotStart) {
    TempRoot temp;
    ProcessResult result = runProcess(temp.path() / "missing", {}, temp.path(), 1s);
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::CannotStart);
    EXPECT_EQ(result.error, ENOENT);
    // A missing working folder also prevents the start; its errno is not checked.
    result = runProcess(TEST_HELPER, {"args"}, temp.path() / "no-folder", 1s);
    EXPECT_EQ(result.outcome, ProcessResult::Outcome::CannotStart);
}

} // namespace
} // namespace velkoran::platform
