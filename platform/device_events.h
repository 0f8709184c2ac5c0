// Device interface arrivals and removals of the HID class, delivered on the
// Qt event loop in the shape of WM_DEVICECHANGE: an event code and the
// device type of the broadcast header.
//
// Two sources feed it: real HID devices through a udev monitor (silent on a
// machine without udev events), and the virtual devices of the device
// database, whose events file is watched; on every change the present HID
// nodes are read again and compared with what was known, so a burst of
// lines, a lost line or a restarted writer never yields a wrong event.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace velkoran::platform {

class Registry;

// Event codes (wParam of WM_DEVICECHANGE) and the device type of a device
// interface broadcast.
enum : uint32_t {
    kDbtDevNodesChanged = 0x0007,
    kDbtDeviceArrival = 0x8000,
    kDbtDeviceRemoveComplete = 0x8004,
    kDbtDevTypDeviceInterface = 5,
};

// The HID device interface class, as GUID text.
inline constexpr char16_t kHidInterfaceClassGuid[] = u"{4d1e55b2-f16f-11cf-88cb-001111000030}";

class DeviceEventMonitor : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool udev = true;           // watch real HID devices
        bool virtualDevices = true; // watch the device database
    };

    // `registry` (the registry of `stateRoot`) must outlive the monitor.
    DeviceEventMonitor(Registry& registry, std::filesystem::path stateRoot, QObject* parent,
                       Options options);
    DeviceEventMonitor(Registry& registry, std::filesystem::path stateRoot,
                       QObject* parent = nullptr);
    ~DeviceEventMonitor() override;

    // Whether real HID devices are watched (udev is reachable).
    bool watchesRealDevices() const { return udevMonitor_ != nullptr; }

    // Reads the device database now instead of waiting for the watcher
    // (tests, and after a folder the watcher could not watch appears).
    void rescan();

signals:
    // One WM_DEVICECHANGE: event code, device type (5 for a device interface,
    // 0 for kDbtDevNodesChanged, which has no header), and the instance path
    // or system path of the device for whoever wants to tell devices apart.
    void deviceChange(quint32 event, quint32 deviceType, const QString& device);

private:
    void setUpUdev();
    void readUdev();
    void watchEventsFile();
    void scheduleRescan();

    Registry& registry_;
    std::filesystem::path stateRoot_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* rescanTimer_ = nullptr;
    QSet<QString> present_;
    void* udev_ = nullptr;
    void* udevMonitor_ = nullptr;
    QSocketNotifier* udevNotifier_ = nullptr;
};

} // namespace velkoran::platform
