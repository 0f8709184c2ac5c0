#include "cli/commands.h"

namespace velkoran::cli {

void registerProfileCommands(CLI::App& app) {
    (void)app;
}

} // namespace velkoran::cli
