// Requests through the device socket of a running virtual mouse, and a whole
// Apply by velkoranctl against it.
//
//   RequestOwnHandle     open, one request, close: what the host does per request
//   RequestSameHandle    requests one after another on one open handle
//   ApplyWallTime        velkoranctl apply of the factory profiles; the counter
//                        "vs_pauses" is wall time over the pauses the Apply
//                        sequence mandates (100 ms before each slot, 50 ms after
//                        each slot write, three 50 ms pauses at the end)
#include "requests.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace velkoran::standins;
using namespace velkoran::standins::test;

std::unique_ptr<velkoran::testing::TempRoot> gRoot;

int runProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connectMouse() {
    const fs::path path = gRoot->locations().stateRoot / "devices" / "usbqvrt00001";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool roundTrip(int fd, const std::vector<uint8_t>& frame) {
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
        return false;
    uint8_t reply[kReplyHeaderSize + kRequestSize];
    std::size_t want = kReplyHeaderSize, got = 0;
    while (got < want) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
        if (got >= kReplyHeaderSize) {
            uint32_t returned = 0;
            std::memcpy(&returned, reply + 4, 4);
            want = kReplyHeaderSize + returned;
        }
    }
    uint32_t error = 0;
    std::memcpy(&error, reply, 4);
    return error == 0;
}

// Writes go into an open write session, as during Apply, so that the
// memory is stored once at its end and not after every request.
void openSession() {
    const int fd = connectMouse();
    roundTrip(fd, wireFrame(sessionRequest(0)));
    ::close(fd);
}

void RequestOwnHandle(benchmark::State& state) {
    openSession();
    const auto frame = wireFrame(writeRequest(144, std::vector<uint8_t>(81, 7)));
    for (auto _ : state) {
        const int fd = connectMouse();
        if (fd < 0 || !roundTrip(fd, frame)) {
            state.SkipWithError("the virtual mouse did not answer");
            break;
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestOwnHandle)->UseRealTime();

void RequestSameHandle(benchmark::State& state) {
    openSession();
    const auto frame = wireFrame(writeRequest(209, std::vector<uint8_t>(384, 9)));
    const int fd = connectMouse();
    for (auto _ : state) {
        if (fd < 0 || !roundTrip(fd, frame)) {
            state.SkipWithError("the virtual mouse did not answer");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestSameHandle)->UseRealTime();

#ifdef VELKORANCTL
void ApplyWallTime(benchmark::State& state) {
    std::string plan;
    if (runProgram({VELKORANCTL, "apply", "--dry-run", "--json"}, &plan) != 0) {
        state.SkipWithError("velkoranctl apply --dry-run failed");
        return;
    }
    const std::size_t requests = nlohmann::json::parse(plan).size();
    // Session open, CPI and report rate, active slot, session close and the
    // take-over command are outside the slots; every other request is a slot
    // write followed by its pause.
    const double pausesMs = 2 * 100.0 + 50.0 * double(requests - 6) + 3 * 50.0;
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (runProgram({VELKORANCTL, "apply"}) != 0) {
            state.SkipWithError("velkoranctl apply failed");
            break;
        }
        wallMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    state.counters["requests"] = double(requests);
    state.counters["pauses_ms"] = pausesMs;
    state.counters["vs_pauses"] = wallMs / double(state.iterations()) / pausesMs;
}
BENCHMARK(ApplyWallTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif

} // namespace

int main(int argc, char** argv) {
    gRoot = std::make_unique<velkoran::testing::TempRoot>();
    const auto locations = gRoot->locations();
    ::setenv("VELKORAN_ROOT", locations.stateRoot.c_str(), 1);
    ::setenv("VELKORAN_DOCUMENTS", locations.documents.c_str(), 1);
    if (runProgram({VIRTUAL_MOUSE, "plug", "--daemon", "--serve-always"}) != 0) {
        std::fprintf(stderr, "cannot plug the virtual mouse\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runProgram({VIRTUAL_MOUSE, "unplug"});
    gRoot.reset();
    return 0;
}
