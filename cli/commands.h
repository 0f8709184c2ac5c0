// Sub-commands of velkoranctl. Each group of commands registers itself on the
// application; they share the exit codes and the output helpers below.
#pragma once

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

namespace velkoran::cli {

// Exit codes of velkoranctl.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1, // the operation failed (device, storage)
    ExitBadArguments = 2,
    ExitUnreadable = 3, // a file or stored record cannot be read
};

// Raised by a command to end with a message (what(), may be empty) and an
// exit code.
class CommandError : public std::runtime_error {
public:
    CommandError(int exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
    int code;
};

void registerProfileCommands(CLI::App& app);
void registerDeviceCommands(CLI::App& app);
void registerMacroCommands(CLI::App& app);

} // namespace velkoran::cli
