// A small program the session tests start as a child; it reports on its
// standard output, one line per event:
//   mutex ROOT NAME            takes the mutex ("created" or "exists"), then
//                              holds it until killed
//   window ROOT CLASS CAPTION  registers a window ("handle <hex>"), prints
//                              "msg <message> <wParam> <lParam> <sent>" for
//                              each message and "activate" for each request
//                              to come forward; answers message + wParam +
//                              lParam; message 99 hangs it; 16 ends it
//   args FILE ARG...           writes its working folder and each ARG on a
//                              line of FILE (whole, through a rename)
#include "platform/session.h"
#include "platform/text.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace velkoran::platform;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        const std::string file = argv[2];
        {
            std::ofstream out(file + ".part");
            out << std::filesystem::current_path().string() << "\n";
            for (int i = 3; i < argc; ++i)
                out << argv[i] << "\n";
        }
        std::filesystem::rename(file + ".part", file);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "mutex") == 0) {
        NamedMutex::Outcome outcome;
        const auto mutex = NamedMutex::create(argv[2], fromUtf8(argv[3]), outcome);
        if (!mutex) {
            say(outcome == NamedMutex::Outcome::AlreadyExists ? "exists" : "failed");
            return 3;
        }
        say("created");
        while (true)
            ::pause();
    }
    if (argc == 5 && std::strcmp(argv[1], "window") == 0) {
        QCoreApplication app(argc, argv);
        Session session(argv[2], {});
        const auto window = session.registerWindow(fromUtf8(argv[3]), fromUtf8(argv[4]));
        if (!window->isRegistered()) {
            say("failed");
            return 3;
        }
        char text[32];
        std::snprintf(text, sizeof text, "handle %llx",
                      static_cast<unsigned long long>(window->handle()));
        say(text);
        window->setMessageHandler([](const WindowMessage& m) -> int64_t {
            say("msg " + std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                std::to_string(m.lParam) + " " + (m.sent ? "1" : "0"));
            if (m.message == 99)
                while (true)
                    ::pause();
            if (m.message == 16)
                QCoreApplication::quit();
            return static_cast<int64_t>(m.message + m.wParam) + m.lParam;
        });
        QObject::connect(window.get(), &SessionWindow::activationRequested,
                         [] { say("activate"); });
        return app.exec();
    }
    return 2;
}
