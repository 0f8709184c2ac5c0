#include "platform/device_events.h"

#include "platform/device_database.h"
#include "platform/text.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

namespace velkoran::platform {

namespace {

QString qString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

DeviceEventMonitor::DeviceEventMonitor(Registry& registry, std::filesystem::path stateRoot,
                                       QObject* parent)
    : DeviceEventMonitor(registry, std::move(stateRoot), parent, Options{}) {}

DeviceEventMonitor::DeviceEventMonitor(Registry& registry, std::filesystem::path stateRoot,
                                       QObject* parent, Options options)
    : QObject(parent), registry_(registry), stateRoot_(std::move(stateRoot)) {
    if (options.virtualDevices) {
        // Lines come in bursts (a plug writes one, a test plugs several):
        // one scan per turn of the event loop covers them all.
        rescanTimer_ = new QTimer(this);
        rescanTimer_->setSingleShot(true);
        rescanTimer_->setInterval(0);
        connect(rescanTimer_, &QTimer::timeout, this, &DeviceEventMonitor::rescan);

        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this,
                &DeviceEventMonitor::scheduleRescan);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
                &DeviceEventMonitor::scheduleRescan);
        watchEventsFile();

        // What is present now is known, not newly arrived.
        DeviceDatabase database(registry_, stateRoot_);
        const auto nodes = database.presentNodes(kHidClassName);
        if (nodes.ok()) {
            for (const DeviceNode& node : nodes.value)
                if (node.enabled)
                    present_.insert(qString(node.instancePath));
        }
    }
    if (options.udev)
        setUpUdev();
}

DeviceEventMonitor::~DeviceEventMonitor() {
    delete udevNotifier_;
    if (udevMonitor_)
        udev_monitor_unref(static_cast<udev_monitor*>(udevMonitor_));
    if (udev_)
        udev_unref(static_cast<udev*>(udev_));
}

void DeviceEventMonitor::watchEventsFile() {
    // The file and its folder may not exist yet: watch the nearest folder
    // that does, and move closer as they appear.
    const std::filesystem::path file = deviceEventsFile(stateRoot_);
    const QStringList wanted = {qPath(file), qPath(file.parent_path()), qPath(stateRoot_)};
    QStringList watched = watcher_->files() + watcher_->directories();
    for (const QString& path : wanted) {
        if (!watched.contains(path) && std::filesystem::exists(path.toStdString()))
            watcher_->addPath(path);
    }
}

void DeviceEventMonitor::scheduleRescan() {
    if (rescanTimer_ && !rescanTimer_->isActive())
        rescanTimer_->start();
}

void DeviceEventMonitor::rescan() {
    if (watcher_ == nullptr)
        return;
    watchEventsFile();
    DeviceDatabase database(registry_, stateRoot_);
    const auto nodes = database.presentNodes(kHidClassName);
    if (!nodes.ok()) {
        // A busy hive (another process writes it) is read again shortly, so
        // that no plug is missed when no further line comes; a damaged one
        // waits for the next change.
        if (nodes.status == RegStatus::Busy)
            QTimer::singleShot(200, this, &DeviceEventMonitor::scheduleRescan);
        return;
    }
    // A disabled device has no interfaces: disabling it is a removal and
    // enabling it again an arrival, as when a device restarts.
    QSet<QString> now;
    for (const DeviceNode& node : nodes.value)
        if (node.enabled)
            now.insert(qString(node.instancePath));
    if (now == present_)
        return;
    const QSet<QString> gone = present_ - now;
    const QSet<QString> arrived = now - present_;
    present_ = now;
    // Sorted, so that several devices come in a stable order.
    QStringList goneList(gone.begin(), gone.end());
    QStringList arrivedList(arrived.begin(), arrived.end());
    goneList.sort();
    arrivedList.sort();
    emit deviceChange(kDbtDevNodesChanged, 0, QString());
    for (const QString& device : goneList)
        emit deviceChange(kDbtDeviceRemoveComplete, kDbtDevTypDeviceInterface, device);
    for (const QString& device : arrivedList)
        emit deviceChange(kDbtDeviceArrival, kDbtDevTypDeviceInterface, device);
}

void DeviceEventMonitor::setUpUdev() {
    udev* context = udev_new();
    if (context == nullptr)
        return;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return;
    }
    udev_ = context;
    udevMonitor_ = monitor;
    udevNotifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
    connect(udevNotifier_, &QSocketNotifier::activated, this, &DeviceEventMonitor::readUdev);
}

void DeviceEventMonitor::readUdev() {
    auto* monitor = static_cast<udev_monitor*>(udevMonitor_);
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        const char* action = udev_device_get_action(device);
        const char* path = udev_device_get_syspath(device);
        const QString name = path ? QString::fromLocal8Bit(path) : QString();
        const QByteArray what = action ? QByteArray(action) : QByteArray();
        udev_device_unref(device);
        if (what == "add") {
            emit deviceChange(kDbtDevNodesChanged, 0, QString());
            emit deviceChange(kDbtDeviceArrival, kDbtDevTypDeviceInterface, name);
        } else if (what == "remove") {
            emit deviceChange(kDbtDevNodesChanged, 0, QString());
            emit deviceChange(kDbtDeviceRemoveComplete, kDbtDevTypDeviceInterface, name);
        }
    }
}

} // namespace velkoran::platform
