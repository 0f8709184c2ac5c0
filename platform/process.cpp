/*
 * Starts a program with fork and execve and waits for it within a time limit. The parent builds
 * argv and the merged environment first, then forks. The child becomes a process group leader,
 * reads /dev/null, changes folder and execs, reporting any failure through a close-on-exec pipe.
 * The parent waits on a pidfd with poll, or polls waitid when no pidfd is available. On timeout it
 * kills the whole group, then reaps the child and turns its status into a ProcessResult.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velkoran::platform {

namespace {

// Returns -1 when pidfd_open fails, which sends the caller to its polling loop.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingFolder,
                         std::chrono::milliseconds timeLimit,
                         const std::map<std::string, std::string>& environment) {
    ProcessResult result;
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    const std::string programText = program.string();
    const std::string folderText = workingFolder.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envText;
    // Variables named in `environment` are dropped here and added back with their new values:
    // PATH=/bin and LANG=C with {LANG: en} give PATH=/bin and LANG=en.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos && environment.count(text.substr(0, equals)))
            continue;
        envText.push_back(text);
    }
    for (const auto& [name, value] : environment)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into envText, which stays alive through fork and execve.
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // A pipe closed on exec tells the parent whether exec worked.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        int code = 0;
        if (!folderText.empty() && ::chdir(folderText.c_str()) != 0) {
            code = errno;
        } else {
            ::execve(programText.c_str(), argv.data(), envp.data());
            code = errno;
        }
        // Reached only when chdir or execve failed: the errno goes to the parent, and the child
        // exits with 127.
        [[maybe_unused]] const auto written = ::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full errno means the program never ran and the outcome stays CannotStart; end of file
    // means exec closed the pipe, so it started.
    if (got == sizeof childError) {
        ::waitpid(pid, nullptr, 0);
        result.error = childError;
        return result;
    }

    const int pidfd = pidfdOpen(pid);
    bool timedOut = false;
    if (pidfd >= 0) {
        pollfd poller{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remaining time is worked out on each pass, so a poll cut short by a signal
            // resumes with only what is left.
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR)
                break;
        }
        ::close(pidfd);
    } else {
        // No process descriptors (an old kernel): look now and then.
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        while (true) {
            siginfo_t info{};
            // WNOWAIT leaves the child unreaped for the waitpid below; si_pid stays 0 while it has
            // not exited.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
                errno != EINTR)
                break;
            if (info.si_pid != 0)
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            ::usleep(20000);
        }
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Reaps the child and retries when a signal interrupts; a timed-out child is reported as
    // TimedOut whatever its status, and exitCode stays -1 unless it exited.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        result.outcome = ProcessResult::Outcome::TimedOut;
    } else if (WIFEXITED(status)) {
        result.outcome = ProcessResult::Outcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.outcome = ProcessResult::Outcome::Signalled;
    }
    return result;
}

} // namespace velkoran::platform
