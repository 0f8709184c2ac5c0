/*
 * Parses the framework's command-line switches, installs or removes the program with the service
 * manager, and runs the program as a service. Register opens its own Registry and ServiceManager
 * over the state root for each call. Run needs the service's control server before it does
 * anything else, then calls the Started callback and reports running. After that, one thread waits
 * for a control request while the main thread runs the Qt event loop. A stop request posts a quit
 * to that loop, after which the server is shut down and the thread joined.
 */
#include "service/service_application.h"

#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace velkoran::platform;

// Unknown words are ignored, and a later switch never clears an earlier one; for example
// {"-INSTALL", "/Silent"} gives the words "INSTALL" and "SILENT", so Install and Silent are set.
TServiceSwitches ParseServiceSwitches(const std::vector<std::string>& Arguments) {
    TServiceSwitches switches;
    for (const std::string& argument : Arguments) {
        // Skips a bare "/" or "-" and any argument not led by one of them, such as "install".
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-'))
            continue;
        std::string word = argument.substr(1);
        // Upper-cased, then compared whole, so "/silent" and "-Silent" match while "/installer"
        // and "/START" set nothing.
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (word == "INSTALL")
            switches.Install = true;
        else if (word == "UNINSTALL")
            switches.Uninstall = true;
        else if (word == "SILENT")
            switches.Silent = true;
    }
    return switches;
}

TServiceApplication::TServiceApplication(TServiceDefinition Definition,
                                         std::filesystem::path StateRoot,
                                         std::filesystem::path ProgramPath)
    : FDefinition(std::move(Definition)), FStateRoot(std::move(StateRoot)),
      FProgramPath(std::move(ProgramPath)) {}

int TServiceApplication::Register(const TServiceSwitches& Switches) {
    Registry registry(FStateRoot);
    ServiceManager services(registry, FStateRoot);
    // Errors always reach OnMessage; confirmations only when Silent is off.
    auto say = [&](const std::string& message, bool isError) {
        if (OnMessage && (isError || !Switches.Silent))
            OnMessage(message, isError);
    };
    const std::string name = toUtf8(FDefinition.Name);
    // Install is checked first, so with both switches set only the install runs; with neither set,
    // the uninstall path runs.
    if (Switches.Install) {
        ServiceConfig config;
        // The interactive flag is added only when the definition asks for it.
        config.serviceType = kServiceWin32OwnProcess |
                             (FDefinition.Interactive ? uint32_t(kServiceInteractiveProcess) : 0u);
        config.startType = FDefinition.StartType;
        config.errorControl = FDefinition.ErrorSeverity;
        // Quoted, so that a folder with spaces never names another program.
        config.binaryPath = u"\"" + fromPath(FProgramPath) + u"\"";
        config.displayName = FDefinition.DisplayName;
        const uint32_t error = services.create(FDefinition.Name, config);
        if (error != kErrorSuccess) {
            // The manager's error code goes into the message in decimal.
            say("Service " + name + " could not be installed (error " + std::to_string(error) + ")",
                true);
            return 1;
        }
        say("Service installed successfully", false);
        return 0;
    }
    // The service has to exist before BeforeUninstall runs, so the hook never runs for a service
    // that is not installed.
    const uint32_t existing = services.open(FDefinition.Name);
    if (existing != kErrorSuccess) {
        say("Service " + name + " could not be uninstalled (error " + std::to_string(existing) +
                ")",
            true);
        return 1;
    }
    // Runs before remove, while the service is still registered.
    if (BeforeUninstall)
        BeforeUninstall();
    const uint32_t error = services.remove(FDefinition.Name);
    if (error != kErrorSuccess) {
        say("Service " + name + " could not be uninstalled (error " + std::to_string(error) + ")",
            true);
        return 1;
    }
    say("Service uninstalled successfully", false);
    return 0;
}

bool TServiceApplication::StartedAsService() const {
    const char* name = std::getenv(kServiceNameVariable);
    // False when the variable is unset; otherwise the names are compared case-folded.
    return name && foldCase(fromUtf8(name)) == foldCase(FDefinition.Name);
}

int TServiceApplication::Run(const std::function<void()>& Started) {
    uint32_t error = kErrorSuccess;
    auto server = ServiceControlServer::open(FStateRoot, FDefinition.Name, error);
    // This fails when another copy already holds the server; that case gets its own "running
    // already" message.
    if (!server) {
        if (OnMessage)
            OnMessage(error == kErrorServiceAlreadyRunning
                          ? "Service " + toUtf8(FDefinition.Name) + " is running already"
                          : "Service " + toUtf8(FDefinition.Name) +
                                " cannot take its control channel (error " + std::to_string(error) +
                                ")",
                      true);
        return 1;
    }
    // Started runs before reportRunning, so the manager sees the service as running only after the
    // caller has set it up.
    if (Started)
        Started();
    server->reportRunning();
    // The service thread does nothing but wait for and process control
    // requests; a stop ends the main thread's event loop.
    std::thread serviceThread([&] {
        // Any request other than Stop ends the thread without quitting the loop.
        if (server->waitForControl() == ServiceControlServer::Control::Stop)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    // The server is shut down before the thread that uses it is joined.
    server->shutdown();
    serviceThread.join();
    return code;
}
