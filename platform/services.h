// The service control manager: the service database in
// HKLM\SYSTEM\CurrentControlSet\Services of the registry layer, and the
// running services of a state root.
//
// An own-process service is started as a detached process (its own session,
// no controlling terminal) with the service's name in its environment, so
// that the program knows it runs as that service. The running service holds
// <root>/run/service-<name>.lock for its whole life, with its state written
// into it, and takes control requests on <root>/run/service-<name>.control,
// a local socket that serves only root and the user the service runs as.
// One lock per service name: however a service is started, one copy runs.
#pragma once

#include "platform/registry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace velkoran::platform {

inline constexpr std::u16string_view kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";

enum : uint32_t {
    // Service types, start types, error control.
    kServiceKernelDriver = 0x00000001,
    kServiceWin32OwnProcess = 0x00000010,
    kServiceInteractiveProcess = 0x00000100,
    kServiceAutoStart = 2,
    kServiceDemandStart = 3,
    kServiceDisabled = 4,
    kServiceErrorNormal = 1,
    // Current states, as QueryServiceStatus reports them.
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
    // Errors of the service control manager.
    kErrorNotSupported = 50,
    kErrorInvalidServiceControl = 1052,
    kErrorServiceRequestTimeout = 1053,
    kErrorServiceAlreadyRunning = 1056,
    kErrorServiceDisabled = 1058,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceCannotAcceptCtrl = 1061,
    kErrorServiceNotActive = 1062,
    kErrorProcessAborted = 1067,
    kErrorServiceExists = 1073,
};

struct ServiceConfig {
    uint32_t serviceType = kServiceWin32OwnProcess;
    uint32_t startType = kServiceDemandStart;
    uint32_t errorControl = kServiceErrorNormal;
    std::u16string binaryPath; // a program, quoted or not, without arguments
    std::u16string displayName;
    std::u16string group;
    std::u16string account; // empty: the local system account
};

// Names of the variables that tell a started program which service it is.
inline constexpr char kServiceNameVariable[] = "VELKORAN_SERVICE_NAME";
inline constexpr char kServiceReadyFdVariable[] = "VELKORAN_SERVICE_READY_FD";

// Whether a peer may control a service: root or the service's own user.
bool servicePeerAllowed(uid_t peer, uid_t serviceUser);

// The program of a binary path: the quoted part of "\"prog\"", else all of it.
std::filesystem::path serviceProgram(std::u16string_view binaryPath);

class ServiceManager {
public:
    // `registry` (of `stateRoot`) must outlive the manager.
    ServiceManager(Registry& registry, std::filesystem::path stateRoot);

    // OpenServiceW: 0 when the service is registered (and its configuration
    // read into `config` when given), else 1060.
    uint32_t open(std::u16string_view name, ServiceConfig* config = nullptr) const;
    // CreateServiceW; 1073 when it exists already.
    uint32_t create(std::u16string_view name, const ServiceConfig& config);
    // ChangeServiceConfigW with every field given.
    uint32_t changeConfig(std::u16string_view name, const ServiceConfig& config);
    // DeleteService. A running service keeps running until it stops.
    uint32_t remove(std::u16string_view name);

    // StartServiceW: starts an own-process service as a detached process and
    // waits, at most `timeLimit`, until it reports that it runs. 1056 when it
    // runs already, 1058 when disabled, 50 for a kernel driver (which is
    // loaded with the devices that name it).
    uint32_t start(std::u16string_view name,
                   std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
    // ControlService(SERVICE_CONTROL_STOP): the state after the request
    // (stop pending) in `state`. 1062 when it does not run, 5 when the
    // service refuses the caller.
    uint32_t stop(std::u16string_view name, uint32_t& state);
    // QueryServiceStatus: the current state in `state`.
    uint32_t query(std::u16string_view name, uint32_t& state) const;

    std::filesystem::path lockFile(std::u16string_view name) const;
    std::filesystem::path controlSocket(std::u16string_view name) const;

private:
    Registry& registry_;
    std::filesystem::path stateRoot_;
};

// The running side of an own-process service: holds the service's lock,
// serves its control socket and keeps its state.
class ServiceControlServer {
public:
    enum class Control { Stop, Shutdown };

    // Takes the lock (1056 when another copy holds it) and listens on the
    // control socket; the state is start pending until reportRunning.
    static std::unique_ptr<ServiceControlServer> open(const std::filesystem::path& stateRoot,
                                                      std::u16string_view name, uint32_t& error);
    ~ServiceControlServer();
    ServiceControlServer(const ServiceControlServer&) = delete;
    ServiceControlServer& operator=(const ServiceControlServer&) = delete;

    // The service runs: state running, and the starter (if it waits) is told.
    void reportRunning();
    void setState(uint32_t state);
    uint32_t state() const { return state_; }

    // Waits for and processes control requests until one needs the
    // service's action: Stop (state already stop pending), or Shutdown when
    // shutdown() was called. Requests of other users are refused unread.
    Control waitForControl();
    // Wakes waitForControl from another thread.
    void shutdown();

private:
    ServiceControlServer() = default;
    void writeState();

    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int readyFd_ = -1;
    std::atomic<uint32_t> state_{kServiceStartPending};
};

} // namespace velkoran::platform
