// velkoran-virtual-mouse run as a separate process on a scratch state root:
// plugging, the device socket, the faults, persistence and unplugging.
#include "platform/device_database.h"
#include "requests.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkoran::standins {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;
using velkoran::testing::TempRoot;
using RunResult = velkoran::testing::ProgramRun;
using velkoran::testing::readWholeFile;

// One open handle of the device name.
class Handle {
public:
    // If connect fails, fd_ becomes -1, so open() tells whether anything listens on the path.
    // strncpy copies at most sun_path size minus one bytes, keeping the zeroed last byte as
    // terminator.
    explicit Handle(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Handle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }

    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in the
    // test process. A short send counts as failure.
    bool sendRaw(const std::vector<uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The error code of the answer; nothing when the connection ended.
    std::optional<uint32_t> receive() {
        // The reply header is a 4-byte error code and a 4-byte count of returned bytes, in host
        // byte order. The returned bytes are read and dropped so the next reply starts at a
        // header.
        uint8_t header[8];
        if (!readAll(header, sizeof header))
            return std::nullopt;
        uint32_t error = 0, returned = 0;
        std::memcpy(&error, header, 4);
        std::memcpy(&returned, header + 4, 4);
        std::vector<uint8_t> output(returned);
        if (!readAll(output.data(), output.size()))
            return std::nullopt;
        return error;
    }
    // The input's own length is announced both as the input length and as the output length.
    // Failure to send or receive yields nullopt.
    std::optional<uint32_t> request(const std::vector<uint8_t>& input,
                                    uint32_t code = kMouseControlCode) {
        if (!sendRaw(wireFrame(input, code, static_cast<uint32_t>(input.size()))))
            return std::nullopt;
        return receive();
    }

private:
    // recv may deliver fewer bytes than asked, so this loops. A return of 0 (peer closed) or an
    // error yields false.
    bool readAll(uint8_t* data, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_, data + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd_ = -1;
};

class VirtualMouseProcess : public ::testing::Test {
protected:
    // A lock file means the mouse is still plugged at the end of the test, so it is unplugged to
    // keep the daemon from outliving the test.
    void TearDown() override {
        if (fs::exists(devices() / "usbqvrt00001.lock"))
            run({"unplug"});
    }

    RunResult run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VIRTUAL_MOUSE, args, temp_);
    }

    fs::path root() const { return temp_.locations().stateRoot; }
    fs::path devices() const { return root() / "devices"; }
    fs::path socketPath() const { return devices() / "usbqvrt00001"; }

    // The daemon's pid is parsed from stdout. atol gives 0 on output that isn't a number, which
    // PlugServeAndUnplug catches with ASSERT_GT.
    pid_t plug(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"plug", "--daemon", "--serve-always"});
        const RunResult result = run(options);
        EXPECT_EQ(result.code, 0) << result.err;
        return static_cast<pid_t>(std::atol(result.out.c_str()));
    }

    json dump() {
        const RunResult result = run({"dump", "--json"});
        EXPECT_EQ(result.code, 0) << result.err;
        return json::parse(result.out);
    }

    // The tests rely on each call returning only the event lines written since the previous call,
    // and call it with the result ignored to skip earlier lines.
    std::vector<platform::DeviceEventLine> events() {
        return platform::readDeviceEvents(platform::deviceEventsFile(root()), eventsOffset_);
    }

    // The node counts only if its hardware ids are exactly the mouse's two HID ids, in this order.
    bool hidNodePresent() {
        platform::Registry registry(root());
        platform::DeviceDatabase database(registry, root());
        const auto nodes = database.presentNodes(platform::kHidClassName);
        for (const auto& node : nodes.value)
            if (node.hardwareIds ==
                std::vector<std::u16string>{u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00",
                                            u"HID\\VID_2F1A&PID_0B07&MI_00"})
                return true;
        return false;
    }

    // Waits for a process that is not our child to end.
    static bool waitGone(pid_t pid) {
        // Polls kill(pid, 0) every 10 ms up to 500 times, about five seconds. kill is used because
        // waitpid works only on this process's children.
        for (int i = 0; i < 500; ++i) {
            if (::kill(pid, 0) != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempRoot temp_;
    uint64_t eventsOffset_ = 0;
};

TEST_F(VirtualMouseProcess, PlugServeAndUnplug) {
    EXPECT_FALSE(Handle(socketPath()).open());
    const pid_t pid = plug();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(hidNodePresent());
    auto lines = events();
    // Plugging writes two event lines, and the second is the arrival of the HID node.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].kind, platform::DeviceEventKind::Arrival);
    EXPECT_EQ(lines[1].instancePath, u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001");

    // A second plug fails with exit code 1 and names the pid of the running mouse.
    const RunResult second = run({"plug", "--daemon", "--serve-always"});
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(
        second.err.find("already plugged as usbqvrt00001 (process " + std::to_string(pid) + ")"),
        std::string::npos)
        << second.err;

    {
        // Several requests on one handle, and garbage between handles.
        Handle handle(socketPath());
        ASSERT_TRUE(handle.open());
        EXPECT_EQ(handle.request(sessionRequest(0)), 0u);
        EXPECT_EQ(handle.request(writeRequest(69, {2})), 0u);
        EXPECT_EQ(handle.request(writeRequest(64, {1})), 0u);
        // A frame with control code 0x22 is answered with 1. A 9-byte write at 4600 is answered
        // with 87, yet the handle still serves the session close and the apply that follow.
        EXPECT_EQ(handle.request({1, 2, 3}, 0x22), 1u);
        EXPECT_EQ(handle.request(writeRequest(4600, std::vector<uint8_t>(9, 1))), 87u);
        EXPECT_EQ(handle.request(sessionRequest(1)), 0u);
        EXPECT_EQ(handle.request(applyRequest(0, 0)), 0u);
    }
    {
        Handle garbage(socketPath());
        // The frame announces 0x7FFFFFFF input bytes and sends none. The mouse answers 87 and then
        // closes the handle, so the second receive gets nothing.
        ASSERT_TRUE(garbage.sendRaw(wireFrame({}, kMouseControlCode, 0, 0x7FFFFFFF)));
        EXPECT_EQ(garbage.receive(), 87u);
        EXPECT_FALSE(garbage.receive()); // and the handle is closed
    }
    {
        // Half a frame, then the handle is closed.
        Handle half(socketPath());
        // The half frame would write 0 to address 64. activeSlot still reads 1 in the dump below,
        // so an incomplete frame changes nothing.
        auto frame = wireFrame(writeRequest(64, {0}));
        frame.resize(frame.size() / 2);
        ASSERT_TRUE(half.sendRaw(frame));
    }
    // Stored as soon as it was answered, readable while plugged.
    json memory = dump();
    // The accepted writes of 2 to 69 and 1 to 64 appear as the report rate and active slot.
    // memoryWrites is 2 because the refused write and the half frame are not counted.
    EXPECT_EQ(memory["reportRate"]["hz"], 500);
    EXPECT_EQ(memory["activeSlot"], 1);
    EXPECT_EQ(memory["status"]["memoryWrites"], 2);
    EXPECT_EQ(memory["status"]["lastApply"], (json{0, 0}));

    const RunResult unplugged = run({"unplug"});
    EXPECT_EQ(unplugged.code, 0) << unplugged.err;
    // After unplug the daemon exits, its socket file is removed and the HID node is no longer
    // present.
    EXPECT_TRUE(waitGone(pid));
    EXPECT_FALSE(fs::exists(socketPath()));
    EXPECT_FALSE(hidNodePresent());
    lines = events();
    // Unplugging writes two new event lines, and the first is the removal of the HID node.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, platform::DeviceEventKind::Removal);
    EXPECT_EQ(lines[0].instancePath, u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001");

    const RunResult again = run({"unplug"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("no virtual mouse is plugged"), std::string::npos);
}

TEST_F(VirtualMouseProcess, MemorySurvivesRestartsAndResetClearsIt) {
    plug();
    {
        Handle handle(socketPath());
        // These six bytes are written outside any session, and the dump after unplug still shows
        // them, so a plain write is stored on its own. dump also works with no mouse plugged.
        EXPECT_EQ(handle.request(writeRequest(2177, {0x00, 0xFF, 0xFF, 1, 0, 5})), 0u);
    }
    ASSERT_EQ(run({"unplug"}).code, 0);
    EXPECT_EQ(dump()["slots"][0]["light"]["red"], 255);

    plug();
    EXPECT_EQ(dump()["slots"][0]["light"]["breathSeconds"], 5);
    // reset is refused while plugged. After unplug it succeeds, and the dump shows a stored memory
    // with breathSeconds back to 0.
    const RunResult refused = run({"reset"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("unplug it before resetting"), std::string::npos);
    ASSERT_EQ(run({"unplug"}).code, 0);
    ASSERT_EQ(run({"reset"}).code, 0);
    EXPECT_EQ(dump()["slots"][0]["light"]["breathSeconds"], 0);
    EXPECT_EQ(dump()["stored"], true);
}

TEST_F(VirtualMouseProcess, KilledMouseKeepsItsLastCompleteMemoryAndPlugsAgain) {
    const pid_t pid = plug();
    {
        Handle handle(socketPath());
        // The write to 64 stays after the kill, but the write to 69 inside the never-closed
        // session is lost, as the dump below shows.
        EXPECT_EQ(handle.request(writeRequest(64, {1})), 0u);
        EXPECT_EQ(handle.request(sessionRequest(0)), 0u);
        EXPECT_EQ(handle.request(writeRequest(69, {8})), 0u); // session never closed
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitGone(pid));
    json memory = dump();
    EXPECT_EQ(memory["activeSlot"], 1);
    EXPECT_EQ(memory["reportRate"]["code"], 0);

    // Skips the lines written so far. Plugging again must announce its nodes anew even though the
    // killed process left them present.
    events();
    const pid_t again = plug();
    EXPECT_NE(again, pid);
    EXPECT_TRUE(hidNodePresent());
    EXPECT_EQ(events().size(), 2u); // announced again though the nodes said present
    Handle handle(socketPath());
    EXPECT_EQ(handle.request(sessionRequest(1)), 0u);
}

TEST_F(VirtualMouseProcess, AWriteThatCannotBeStoredIsNotReportedAsDone) {
    plug();
    const fs::path memoryFile = devices() / "usbqvrt00001.memory";
    // A non-empty folder where the memory file goes: replacing it fails, even as root.
    fs::remove(memoryFile);
    fs::create_directories(memoryFile / "blocker");
    Handle handle(socketPath());
    EXPECT_EQ(handle.request(writeRequest(64, {1})), 31u);
    fs::remove_all(memoryFile);
    // Nothing was lost: the next store takes the earlier write along.
    EXPECT_EQ(handle.request(writeRequest(69, {2})), 0u);
    EXPECT_EQ(dump()["activeSlot"], 1);
}

TEST_F(VirtualMouseProcess, RefusingMouseChangesNothing) {
    // With --refuse, writes and applies are answered 31, and the dump reports no stored memory.
    plug({"--refuse"});
    Handle handle(socketPath());
    EXPECT_EQ(handle.request(writeRequest(64, {1})), 31u);
    EXPECT_EQ(handle.request(applyRequest(1, 1)), 31u);
    EXPECT_EQ(dump()["stored"], false);
}

TEST_F(VirtualMouseProcess, DelayedMouseStillAnswersInOrder) {
    // Each answer is held back 150 ms, so two requests take at least 300 ms. An activeSlot of 0
    // shows the second write landed after the first.
    plug({"--delay-ms", "150"});
    Handle handle(socketPath());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handle.request(writeRequest(64, {1})), 0u);
    EXPECT_EQ(handle.request(writeRequest(64, {0})), 0u);
    // A lower bound only: the answers were held back, not hurried.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(dump()["activeSlot"], 0);
}

TEST_F(VirtualMouseProcess, UnplugsItselfAfterTheGivenNumberOfRequests) {
    for (const int n : {1, 3, 5}) {
        SCOPED_TRACE(n);
        // Resetting before each plug makes memoryWrites start from zero for every n.
        ASSERT_EQ(run({"reset"}).code, 0);
        const pid_t pid = plug({"--unplug-after", std::to_string(n)});
        events();
        int answered = 0;
        // Trying n + 2 requests and stopping at the first refused connection or lost answer shows
        // the mouse answered exactly n before unplugging itself.
        for (int i = 0; i < n + 2; ++i) {
            // A new handle for each request, as the host opens one each time.
            Handle handle(socketPath());
            if (!handle.open())
                break;
            // Each request writes a different address, 300 + i.
            const auto error = handle.request(writeRequest(static_cast<uint16_t>(300 + i), {1}));
            if (!error)
                break;
            EXPECT_EQ(*error, 0u);
            ++answered;
        }
        EXPECT_EQ(answered, n);
        ASSERT_TRUE(waitGone(pid));
        EXPECT_FALSE(hidNodePresent());
        EXPECT_EQ(events().size(), 2u);
        EXPECT_EQ(dump()["status"]["memoryWrites"], n);
    }
}

TEST_F(VirtualMouseProcess, BadArgumentsAreRefusedClearly) {
    // A device name that leaves the folder fails with exit code 1, and a negative delay or an
    // empty command line fails as well.
    const RunResult badName = run({"plug", "--device-name", "../escape"});
    EXPECT_EQ(badName.code, 1);
    EXPECT_NE(badName.err.find("invalid device name"), std::string::npos);
    EXPECT_NE(run({"plug", "--delay-ms", "-5"}).code, 0);
    EXPECT_NE(run({}).code, 0);
    fs::create_directories(devices());
    { std::ofstream(devices() / "usbqvrt00001.memory") << "junk"; }
    const RunResult damaged = run({"plug", "--daemon", "--serve-always"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.err.find("not a memory file"), std::string::npos);
    EXPECT_EQ(readWholeFile(devices() / "usbqvrt00001.memory"), "junk");
}

} // namespace
} // namespace velkoran::standins
