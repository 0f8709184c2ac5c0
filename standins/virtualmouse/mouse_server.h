// Serves the device name of the virtual mouse: a local socket under the state
// root on which each connection is one open handle of the device.
#pragma once

#include "standins/virtualmouse/mouse_device.h"
#include "standins/virtualmouse/mouse_files.h"

#include <QObject>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace velkoran::standins {

struct ServeOptions {
    bool refuse = false;        // answer every request with ERROR_GEN_FAILURE
    int delayMs = 0;            // hold each answer this long
    uint64_t unplugAfter = 0;   // unplug after this many answered requests (0: never)
    uint64_t refuseRequest = 0; // refuse only this request, counted from 1 (0: none)
    uint32_t refuseError = 31;  // the error it gets: 31 refused, 87 malformed
};

class MouseServer : public QObject {
    Q_OBJECT
public:
    MouseServer(MousePaths paths, const MouseState& state, ServeOptions options,
                QObject* parent = nullptr);
    ~MouseServer() override;

    // Starts listening on the device name; a stale socket file is replaced
    // (the caller holds the plug lock, so no other mouse serves it).
    bool start(std::string& error);
    // Stops serving: no new connections, open ones are closed, the socket
    // file is removed, and the memory is stored if it changed.
    void stop();

    const MouseDevice& device() const { return device_; }

signals:
    // The fault "unplug after N requests" has come due.
    void unplugDue();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void pump(Connection& connection);
    void answer(Connection& connection, const Frame& frame);
    // False when the memory was due to be stored and could not be.
    bool persistIfDue(bool force);

    MousePaths paths_;
    MouseDevice device_;
    ServeOptions options_;
    QLocalServer* server_ = nullptr;
    std::map<QLocalSocket*, std::unique_ptr<Connection>> connections_;
    bool stopped_ = false;
    bool unplugSignalled_ = false;
};

} // namespace velkoran::standins
