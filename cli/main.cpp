// velkoranctl: the command-line companion of the configuration suite.
#include "cli/commands.h"

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Inspect and edit the mouse profiles of the configuration suite", "velkoranctl"};
    app.require_subcommand(1);
    velkoran::cli::registerProfileCommands(app);
    velkoran::cli::registerDeviceCommands(app);
    velkoran::cli::registerMacroCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : velkoran::cli::ExitBadArguments;
    } catch (const velkoran::cli::CommandError& e) {
        if (*e.what())
            std::cerr << "velkoranctl: " << e.what() << "\n";
        return e.code;
    } catch (const std::exception& e) {
        // Anything else a command did not expect still ends with a message.
        std::cerr << "velkoranctl: " << e.what() << "\n";
        return velkoran::cli::ExitFailure;
    }
    return velkoran::cli::ExitOk;
}
