// A small program the platform tests start as a child:
//   args FILE ARG...   writes each ARG on a line of FILE
//   hang               sleeps until killed
//   (no arguments)     runs as the service named in its environment until
//                      told to stop
#include "platform/services.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace velkoran::platform;
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << "\n";
        return 7;
    }
    if (argc == 2 && std::strcmp(argv[1], "hang") == 0) {
        while (true)
            ::pause();
    }
    const char* name = std::getenv(kServiceNameVariable);
    const char* root = std::getenv("VELKORAN_ROOT");
    if (!name || !root)
        return 2;
    uint32_t error = 0;
    std::u16string serviceName(name, name + std::strlen(name));
    auto server = ServiceControlServer::open(root, serviceName, error);
    if (!server)
        return 3;
    server->reportRunning();
    server->waitForControl();
    return 0;
}
