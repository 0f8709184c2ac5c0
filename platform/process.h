// Starting programs: always with an argument vector, never through a shell,
// so that no argument can become a command of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkoran::platform {

struct ProcessResult {
    enum class Outcome {
        Exited,     // ran to its end; exitCode holds its code
        Signalled,  // ended by a signal
        TimedOut,   // still running at the time limit: it was killed
        CannotStart // the program could not be started; error holds errno
    };
    Outcome outcome = Outcome::CannotStart;
    int exitCode = -1;
    int error = 0;
};

// Runs `program` with `args` in `workingFolder` and waits for it, at most
// `timeLimit`; a program still running then is killed (with everything it
// started in its process group) and reaped. `environment` adds to or
// replaces variables of our own environment. Its standard input is
// /dev/null; its output goes where ours goes.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingFolder,
                         std::chrono::milliseconds timeLimit,
                         const std::map<std::string, std::string>& environment = {});

} // namespace velkoran::platform
