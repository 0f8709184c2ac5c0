// Runs one of our programs as a child process on a test's own state root and
// Documents folder, and collects its exit code and output.
#pragma once

#include "testing/temp_root.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velkoran::testing {

struct ProgramRun {
    int code = -1; // exit code, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` to its end with VELKORAN_ROOT and VELKORAN_DOCUMENTS pointing
// into `tmp`. Output goes through files in the test folder, so a program that
// leaves a daemon behind holding its output never blocks the test.
inline ProgramRun runProgram(const char* program, const std::vector<std::string>& args,
                             const TempRoot& tmp) {
    const std::filesystem::path outFile = tmp.path() / "stdout", errFile = tmp.path() / "stderr";
    const auto loc = tmp.locations();
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VELKORAN_ROOT", loc.stateRoot.c_str(), 1);
        ::setenv("VELKORAN_DOCUMENTS", loc.documents.c_str(), 1);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWholeFile(outFile),
            readWholeFile(errFile)};
}

} // namespace velkoran::testing
