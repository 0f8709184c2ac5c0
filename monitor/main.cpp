// VelkoranGMMonitor: the tray monitor of the suite.
#include "monitor/monitor_program.h"

int main(int argc, char** argv) {
    return velkoran::monitor::runMonitor(argc, argv);
}
