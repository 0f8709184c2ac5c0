/*
 * Tests the service manager against a temporary state root: creating, reading, changing and
 * removing service entries, starting and stopping an own-process helper, the one-copy rule, and
 * the control socket's peer check. Each test body runs after SetUp has pointed VELKORAN_ROOT at
 * the root, but registry_ and manager_ are built earlier, in member order, from root() directly.
 * TearDown stops "TestSrv" if a test left it running and waits for it to report stopped. The last
 * test checks the peer rule and quoted-path parsing without any process.
 */
#include "platform/services.h"

#include "platform/device_io.h"
#include "platform/files.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkoran::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempRoot;

// Wraps the program in double quotes in the binary path, the quoted form that serviceProgram is
// shown stripping in the last test.
ServiceConfig ownProcess(std::u16string program) {
    ServiceConfig config;
    config.serviceType = kServiceWin32OwnProcess;
    config.startType = kServiceAutoStart;
    config.binaryPath = u"\"" + program + u"\"";
    config.displayName = u"Test Service";
    return config;
}

class ServicesTest : public ::testing::Test {
protected:
    // The last argument 1 overwrites any inherited VELKORAN_ROOT; this runs after the members
    // below are already constructed.
    void SetUp() override { ::setenv("VELKORAN_ROOT", root().c_str(), 1); }
    void TearDown() override {
        uint32_t state = 0;
        // Only a service that exists (query returns 0) and is not already stopped gets stopped;
        // the state stop reports is ignored here.
        if (manager_.query(u"TestSrv", state) == 0 && state != kServiceStopped) {
            manager_.stop(u"TestSrv", state);
            waitFor(kServiceStopped);
        }
    }
    // Used in the member initializers below, which works because temp_ is declared first and so is
    // constructed before them.
    std::filesystem::path root() const { return temp_.locations().stateRoot; }
    // The state a service reaches within a few seconds.
    uint32_t waitFor(uint32_t wanted) {
        uint32_t state = 0;
        // At most 500 polls 10 ms apart, about five seconds; on timeout the last state seen is
        // returned, so callers must compare it.
        for (int i = 0; i < 500; ++i) {
            manager_.query(u"TestSrv", state);
            if (state == wanted)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return state;
    }

    TempRoot temp_;
    Registry registry_{root()};
    ServiceManager manager_{registry_, root()};
};

TEST_F(ServicesTest, TheDatabaseCreatesChangesAndDeletesServices) {
    EXPECT_EQ(manager_.open(u"TestSrv"), uint32_t(kErrorServiceDoesNotExist));
    ServiceConfig driver;
    driver.serviceType = kServiceKernelDriver;
    driver.binaryPath = u"/x/usbqvrt.sys";
    driver.displayName = u"usbqvrt_Display";
    ASSERT_EQ(manager_.create(u"TestSrv", driver), 0u);
    // Names compare without case: "testsrv" collides with "TestSrv", and "TESTSRV" below opens the
    // same entry.
    EXPECT_EQ(manager_.create(u"testsrv", driver), uint32_t(kErrorServiceExists));

    ServiceConfig read;
    ASSERT_EQ(manager_.open(u"TESTSRV", &read), 0u);
    EXPECT_EQ(read.serviceType, uint32_t(kServiceKernelDriver));
    // driver never set startType or errorControl, so demand start and normal error control are the
    // defaults read back.
    EXPECT_EQ(read.startType, uint32_t(kServiceDemandStart));
    EXPECT_EQ(read.errorControl, uint32_t(kServiceErrorNormal));
    EXPECT_EQ(read.binaryPath, u"/x/usbqvrt.sys");
    EXPECT_EQ(read.displayName, u"usbqvrt_Display");

    driver.displayName = u"usbqvrt_DisplayChange";
    ASSERT_EQ(manager_.changeConfig(u"TestSrv", driver), 0u);
    ASSERT_EQ(manager_.open(u"TestSrv", &read), 0u);
    EXPECT_EQ(read.displayName, u"usbqvrt_DisplayChange");
    // A kernel-driver entry cannot be started; only the config is stored.
    EXPECT_EQ(manager_.start(u"TestSrv"), uint32_t(kErrorNotSupported));

    EXPECT_EQ(manager_.remove(u"TestSrv"), 0u);
    EXPECT_EQ(manager_.remove(u"TestSrv"), uint32_t(kErrorServiceDoesNotExist));
    // Empty names, backslashes, parent-directory parts and newlines must each be rejected; only a
    // nonzero code is checked.
    for (const auto* bad : {u"", u"a\\b", u"../x", u"a\nb"})
        EXPECT_NE(manager_.create(bad, driver), 0u) << "name accepted";
}

TEST_F(ServicesTest, AnOwnProcessServiceStartsDetachedRunsOnceAndStops) {
    ASSERT_EQ(manager_.create(u"TestSrv", ownProcess(fromPath(TEST_HELPER))), 0u);
    uint32_t state = 0;
    EXPECT_EQ(manager_.stop(u"TestSrv", state), uint32_t(kErrorServiceNotActive));
    ASSERT_EQ(manager_.query(u"TestSrv", state), 0u);
    EXPECT_EQ(state, uint32_t(kServiceStopped));

    // The query right after needs running already, so start returns only once the service has got
    // there.
    ASSERT_EQ(manager_.start(u"TestSrv"), 0u);
    ASSERT_EQ(manager_.query(u"TestSrv", state), 0u);
    EXPECT_EQ(state, uint32_t(kServiceRunning));
    // One copy per service, however it is started.
    EXPECT_EQ(manager_.start(u"TestSrv"), uint32_t(kErrorServiceAlreadyRunning));
    uint32_t error = 0;
    // A second control server for the service, even under another case of its name, is refused
    // with null and the already-running code.
    EXPECT_EQ(ServiceControlServer::open(root(), u"testsrv", error), nullptr);
    EXPECT_EQ(error, uint32_t(kErrorServiceAlreadyRunning));
    ASSERT_EQ(manager_.query(u"TestSrv", state), 0u);
    EXPECT_EQ(state, uint32_t(kServiceRunning)); // the refused copy changed nothing

    // stop answers with stop-pending, not stopped; the final state comes later, hence waitFor.
    ASSERT_EQ(manager_.stop(u"TestSrv", state), 0u);
    EXPECT_EQ(state, uint32_t(kServiceStopPending));
    EXPECT_EQ(waitFor(kServiceStopped), uint32_t(kServiceStopped));
    EXPECT_EQ(manager_.start(u"TestSrv"), 0u); // and again
}

TEST_F(ServicesTest, AServiceThatEndsAtOnceOrIsMissingFailsToStart) {
    ASSERT_EQ(manager_.create(u"TestSrv", ownProcess(u"/bin/true")), 0u);
    // /bin/true exits at once, so a start allowed 5 s reports the process aborted.
    EXPECT_EQ(manager_.start(u"TestSrv", 5s), uint32_t(kErrorProcessAborted));
    ASSERT_EQ(manager_.changeConfig(u"TestSrv", ownProcess(fromPath(root() / "missing"))), 0u);
    EXPECT_EQ(manager_.start(u"TestSrv", 5s), uint32_t(kErrorFileNotFound));
    ServiceConfig disabled = ownProcess(fromPath(TEST_HELPER));
    disabled.startType = kServiceDisabled;
    ASSERT_EQ(manager_.changeConfig(u"TestSrv", disabled), 0u);
    EXPECT_EQ(manager_.start(u"TestSrv"), uint32_t(kErrorServiceDisabled));
}

TEST_F(ServicesTest, TheControlSocketRefusesAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(manager_.create(u"TestSrv", ownProcess(fromPath(TEST_HELPER))), 0u);
    ASSERT_EQ(manager_.start(u"TestSrv"), 0u);
    // Let the other user reach the socket, so that the service's own check
    // is what refuses it.
    for (auto path = manager_.controlSocket(u"TestSrv"); path != temp_.path().parent_path();
         path = path.parent_path())
        ::chmod(path.c_str(), 0777);

    const std::string socketPath = manager_.controlSocket(u"TestSrv").string();
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit codes 90 to 92 tell the parent which step failed; 90, a failed switch of user,
        // becomes a skip.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        // The hive files are not readable for this user: talk to the
        // socket directly, as a client of its own would.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most size minus one leaves the last byte of the zeroed address as the
        // terminator, even if the path is cut short.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(91);
        // The service may close the connection before the request is
        // written: that refusal shows as a broken pipe, not a signal.
        ::signal(SIGPIPE, SIG_IGN);
        // Both a write failing with broken pipe or reset and a read that returns end or error
        // count as refusal and exit 0.
        const char stop = 's';
        if (::write(fd, &stop, 1) != 1)
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 92);
        char reply[8];
        // Closed unanswered (with the request unread: possibly reset).
        ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90)
        GTEST_SKIP() << "cannot switch to another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    uint32_t state = 0;
    ASSERT_EQ(manager_.query(u"TestSrv", state), 0u);
    // The service still runs, so the other user's request stopped nothing.
    EXPECT_EQ(state, uint32_t(kServiceRunning));
}

TEST(ServicePeer, RootAndTheServiceUserOnly) {
    // Root (uid 0) and the service's own uid are allowed; any other uid is refused.
    EXPECT_TRUE(servicePeerAllowed(0, 1000));
    EXPECT_TRUE(servicePeerAllowed(1000, 1000));
    EXPECT_FALSE(servicePeerAllowed(1001, 1000));
    // Surrounding quotes are stripped, and an unquoted path with a space is kept whole.
    EXPECT_EQ(serviceProgram(u"\"/a b/srv\""), std::filesystem::path("/a b/srv"));
    EXPECT_EQ(serviceProgram(u"/a b/srv"), std::filesystem::path("/a b/srv"));
}

} // namespace
} // namespace velkoran::platform
