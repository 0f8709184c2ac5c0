// Whether the filter driver is really on the mouse's device node: the node's
// filter list names the driver's service, the service is registered as a
// kernel driver whose image file is installed, and the node is enabled.
// Only then does the mouse serve its device name, as the real driver
// publishes it only once loaded into the device's stack.
#pragma once

#include "platform/registry.h"

#include <QObject>

#include <filesystem>
#include <string>

class QFileSystemWatcher;

namespace velkoran::standins {

inline constexpr const char16_t* kDefaultDriverService = u"usbqvrt00001";

// The check itself; `why` says what is missing when it fails.
bool filterDriverLoaded(platform::Registry& registry, const std::filesystem::path& stateRoot,
                        std::u16string_view instancePath, std::u16string_view serviceName,
                        std::string* why = nullptr);

// Checks again whenever the device events file changes (every plug, unplug
// and device restart writes a line), and tells when the answer changes.
class DriverPresenceWatch : public QObject {
    Q_OBJECT
public:
    DriverPresenceWatch(platform::Registry& registry, std::filesystem::path stateRoot,
                        std::u16string instancePath, std::u16string serviceName,
                        QObject* parent = nullptr);
    bool loaded() const { return loaded_; }
    // Checks now; emits changed when the answer differs from the last one.
    void check();

signals:
    void changed(bool loaded);

private:
    platform::Registry& registry_;
    std::filesystem::path stateRoot_;
    std::u16string instancePath_;
    std::u16string serviceName_;
    QFileSystemWatcher* watcher_ = nullptr;
    bool loaded_ = false;
};

} // namespace velkoran::standins
