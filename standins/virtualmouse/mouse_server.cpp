#include "standins/virtualmouse/mouse_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>

namespace velkoran::standins {

namespace {
// A host that sends without reading the answers is held up by the socket
// instead of growing the mouse's buffers: at most this much is read ahead
// or waiting to be written per handle.
constexpr qint64 kReadAhead = 128 * 1024;
constexpr qint64 kMaxUnsentAnswers = 256 * 1024;
} // namespace

struct MouseServer::Connection {
    QLocalSocket* socket = nullptr;
    FrameDecoder decoder;
    bool busy = false;    // an answer is being held back (delay fault)
    bool closing = false; // garbage was answered; nothing more is read
};

MouseServer::MouseServer(MousePaths paths, const MouseState& state, ServeOptions options,
                         QObject* parent)
    : QObject(parent), paths_(std::move(paths)), device_(state), options_(options) {
    device_.setRefuseAll(options_.refuse);
    device_.setRefuseRequest(options_.refuseRequest, DeviceError(options_.refuseError));
}

MouseServer::~MouseServer() {
    stop();
}

bool MouseServer::start(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(paths_.devices, ec);
    QLocalServer::removeServer(QString::fromStdString(paths_.socket.string()));
    server_ = new QLocalServer(this);
    // The device name is the user's own, as the rest of the state root.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &MouseServer::onNewConnection);
    if (!server_->listen(QString::fromStdString(paths_.socket.string()))) {
        error =
            "cannot serve " + paths_.socket.string() + ": " + server_->errorString().toStdString();
        return false;
    }
    return true;
}

void MouseServer::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    if (server_) {
        server_->close();
        QLocalServer::removeServer(QString::fromStdString(paths_.socket.string()));
    }
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [socket, connection] : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    persistIfDue(true);
}

void MouseServer::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (stopped_ || unplugSignalled_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connections_[socket] = std::move(connection);
        socket->setReadBufferSize(kReadAhead);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void MouseServer::onReadyRead(QLocalSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->second->closing)
        return;
    if (socket->bytesToWrite() > kMaxUnsentAnswers)
        return; // resumed by bytesWritten
    const QByteArray bytes = socket->read(kReadAhead);
    it->second->decoder.feed(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
    pump(*it->second);
}

void MouseServer::pump(Connection& connection) {
    Frame frame;
    while (!connection.busy && !connection.closing && !stopped_ && !unplugSignalled_ &&
           connection.socket->bytesToWrite() <= kMaxUnsentAnswers) {
        switch (connection.decoder.next(frame)) {
        case FrameDecoder::Result::NeedMore:
            return;
        case FrameDecoder::Result::Oversized: {
            // Nothing after such a header can be trusted to be a frame.
            connection.closing = true;
            const auto reply = encodeReply({platform::kErrorInvalidParameter, {}});
            QLocalSocket* socket = connection.socket;
            socket->write(reinterpret_cast<const char*>(reply.data()),
                          static_cast<qint64>(reply.size()));
            socket->flush();
            socket->disconnectFromServer();
            return;
        }
        case FrameDecoder::Result::Frame:
            if (options_.delayMs > 0) {
                connection.busy = true;
                QLocalSocket* socket = connection.socket;
                QTimer::singleShot(options_.delayMs, socket, [this, socket, frame] {
                    const auto it = connections_.find(socket);
                    if (it == connections_.end() || stopped_ || unplugSignalled_)
                        return;
                    it->second->busy = false;
                    answer(*it->second, frame);
                    if (connections_.count(socket))
                        pump(*connections_[socket]);
                });
                return;
            }
            answer(connection, frame);
            break;
        }
    }
}

void MouseServer::answer(Connection& connection, const Frame& frame) {
    Reply reply = device_.handle(frame);
    // Stored before the host hears of it, so that what the host was told is
    // done is on disk. A write that could not be stored is not reported as
    // done; the memory stays dirty and the next store takes it along.
    if (!persistIfDue(false) && reply.error == platform::kErrorSuccess)
        reply = Reply{platform::kErrorGenFailure, {}};
    const auto bytes = encodeReply(reply);
    connection.socket->write(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qint64>(bytes.size()));
    connection.socket->flush();
    if (options_.unplugAfter > 0 && device_.requestsAnswered() >= options_.unplugAfter &&
        !unplugSignalled_) {
        // Answer nothing more: the mouse is as good as pulled out.
        unplugSignalled_ = true;
        if (server_)
            server_->close();
        emit unplugDue();
    }
}

bool MouseServer::persistIfDue(bool force) {
    if (!(force ? device_.dirty() : device_.persistDue()))
        return true;
    std::string error;
    if (saveMemory(paths_, device_.state(), error)) {
        device_.markPersisted();
        return true;
    }
    std::fprintf(stderr, "velkoran-virtual-mouse: %s\n", error.c_str());
    return false;
}

} // namespace velkoran::standins
