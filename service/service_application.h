// Our small service application framework over the service control manager:
// installs and uninstalls the program as a service from its command line,
// and, when the manager started it, connects to it: the service thread
// takes control requests while the main thread runs the event loop.
#pragma once

#include "platform/registry.h"
#include "platform/services.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The registration of a service, with the framework's defaults: an
// own-process service, started automatically, not interactive, normal error
// severity, no dependencies and no account (the local system account).
struct TServiceDefinition {
    std::u16string Name;
    std::u16string DisplayName;
    uint32_t StartType = velkoran::platform::kServiceAutoStart;
    uint32_t ErrorSeverity = velkoran::platform::kServiceErrorNormal;
    bool Interactive = false;
};

// The framework's switches: "INSTALL", "UNINSTALL" and "SILENT", anywhere on
// the command line, led by '/' or '-', in any case.
struct TServiceSwitches {
    bool Install = false;
    bool Uninstall = false;
    bool Silent = false;
};
TServiceSwitches ParseServiceSwitches(const std::vector<std::string>& Arguments);

class TServiceApplication {
public:
    TServiceApplication(TServiceDefinition Definition, std::filesystem::path StateRoot,
                        std::filesystem::path ProgramPath);

    // Called before the service is removed from the service control manager.
    std::function<void()> BeforeUninstall;
    // Messages for the user: confirmations (suppressed by SILENT) and errors.
    std::function<void(const std::string& Message, bool IsError)> OnMessage;

    // Installs or uninstalls as the switches say; 0 on success.
    int Register(const TServiceSwitches& Switches);

    // Whether the service control manager started this process as our service.
    bool StartedAsService() const;

    // Runs the service: takes the service's lock and control socket, runs
    // ServiceExecute on the service thread and the Qt event loop on this
    // one until the service is told to stop. 0 after a normal stop.
    int Run(const std::function<void()>& Started = {});

private:
    TServiceDefinition FDefinition;
    std::filesystem::path FStateRoot;
    std::filesystem::path FProgramPath;
};
