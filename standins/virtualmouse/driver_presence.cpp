#include "standins/virtualmouse/driver_presence.h"

#include "platform/device_database.h"
#include "platform/device_io.h"
#include "platform/services.h"
#include "platform/text.h"

#include <QFileSystemWatcher>

namespace velkoran::standins {

namespace {

bool names(const std::vector<std::u16string>& list, std::u16string_view service) {
    const std::u16string wanted = platform::foldCase(service);
    for (const auto& entry : list)
        if (platform::foldCase(entry) == wanted)
            return true;
    return false;
}

} // namespace

bool filterDriverLoaded(platform::Registry& registry, const std::filesystem::path& stateRoot,
                        std::u16string_view instancePath, std::u16string_view serviceName,
                        std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    platform::DeviceDatabase database(registry, stateRoot);
    const auto node = database.readNode(instancePath);
    if (!node.ok())
        return fail("the device node is missing");
    if (!node.value.enabled)
        return fail("the device is disabled");
    if (!names(node.value.lowerFilters, serviceName) &&
        !names(node.value.upperFilters, serviceName))
        return fail("no filter list of the device names the driver's service");
    platform::ServiceManager services(registry, stateRoot);
    platform::ServiceConfig config;
    if (services.open(serviceName, &config) != platform::kErrorSuccess ||
        config.serviceType != platform::kServiceKernelDriver)
        return fail("the driver's service is not registered as a kernel driver");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::serviceProgram(config.binaryPath), ec))
        return fail("the driver file is not installed");
    return true;
}

DriverPresenceWatch::DriverPresenceWatch(platform::Registry& registry,
                                         std::filesystem::path stateRoot,
                                         std::u16string instancePath, std::u16string serviceName,
                                         QObject* parent)
    : QObject(parent), registry_(registry), stateRoot_(std::move(stateRoot)),
      instancePath_(std::move(instancePath)), serviceName_(std::move(serviceName)) {
    watcher_ = new QFileSystemWatcher(this);
    const auto events = platform::deviceEventsFile(stateRoot_);
    // Plugging wrote a line, so the file exists; a file replaced meanwhile
    // is watched again.
    watcher_->addPath(QString::fromStdString(events.string()));
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this, events] {
        if (!watcher_->files().contains(QString::fromStdString(events.string())))
            watcher_->addPath(QString::fromStdString(events.string()));
        check();
    });
    loaded_ = filterDriverLoaded(registry_, stateRoot_, instancePath_, serviceName_);
}

void DriverPresenceWatch::check() {
    const bool now = filterDriverLoaded(registry_, stateRoot_, instancePath_, serviceName_);
    if (now == loaded_)
        return;
    loaded_ = now;
    emit changed(now);
}

} // namespace velkoran::standins
