// Sub-commands of velkoranctl. Each group of commands registers itself on the
// application; they share the exit codes and the output helpers below.
#pragma once

#include <CLI/CLI.hpp>

namespace velkoran::cli {

// Exit codes of velkoranctl.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1, // the operation failed (device, storage)
    ExitBadArguments = 2,
    ExitUnreadable = 3, // a file or stored record cannot be read
};

// Raised by a command to end with a message and an exit code.
struct CommandError {
    int code;
    std::string message;
};

void registerProfileCommands(CLI::App& app);
void registerDeviceCommands(CLI::App& app);
void registerMacroCommands(CLI::App& app);

} // namespace velkoran::cli
