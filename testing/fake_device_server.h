// A driver stand-in for tests of the device I/O and the channel: serves a
// device name on <root>/devices/NAME with the framing of the device sockets
// and answers each request through a handler on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velkoran::testing {

// Holds the three 32-bit header fields of one frame, with the input bytes that followed.
struct FakeRequest {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputLength = 0;
};

struct FakeReply {
    uint32_t error = 0;
    std::vector<uint8_t> output;
    bool hangUp = false; // close the connection instead of answering
    // Announce this many bytes returned instead of output.size() (a driver
    // that breaks the framing); -1 = the real size.
    int64_t claimedCount = -1;
};

class FakeDeviceServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    // Binding fails, and the constructor throws, if the socket path cannot be bound, for example
    // when it already exists. The serving thread starts only after the listener is ready.
    FakeDeviceServer(const std::filesystem::path& stateRoot, const std::string& name,
                     Handler handler)
        : handler_(std::move(handler)) {
        std::filesystem::create_directories(stateRoot / "devices");
        path_ = stateRoot / "devices" / name;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("cannot serve " + path_.string());
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeDeviceServer() { stop(); }

    // Unplugs: no new connection opens, open ones are dropped.
    void stop() {
        // exchange makes stop run once, so the destructor after an explicit stop returns at once.
        if (stopped_.exchange(true))
            return;
        ::shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            for (const int fd : clients_)
                ::shutdown(fd, SHUT_RDWR);
            released_ = true;
        }
        held_.notify_all();
        // The accept thread is joined first, so no thread is appended to connections_ while they
        // are joined.
        if (thread_.joinable())
            thread_.join();
        for (std::thread& t : connections_)
            t.join();
        ::close(listener_);
        // Removing the socket file lets a later server bind the same name.
        std::filesystem::remove(path_);
    }

    // While held, requests are taken but answered only after release().
    void hold() {
        std::lock_guard lock(mutex_);
        released_ = false;
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
            holding_ = false;
        }
        held_.notify_all();
    }

    std::vector<FakeRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Counts every accepted connection, including ones already closed.
    int connections() const { return connectionCount_; }

private:
    static bool readAll(int fd, void* data, std::size_t size) {
        auto* p = static_cast<uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::recv(fd, p, size, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }

    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // A connection accepted after stop began is closed unanswered, and the loop ends.
            if (fd < 0 || stopped_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            ++connectionCount_;
            // mutex_ guards clients_ and connections_ against stop reading them at the same time.
            std::lock_guard lock(mutex_);
            clients_.push_back(fd);
            connections_.emplace_back([this, fd] { connection(fd); });
        }
    }

    void connection(int fd) {
        for (;;) {
            // The three header words are read in host byte order: code, input length and output
            // length.
            uint32_t header[3];
            if (!readAll(fd, header, sizeof header))
                break;
            FakeRequest request{header[0], std::vector<uint8_t>(header[1]), header[2]};
            if (!readAll(fd, request.input.data(), request.input.size()))
                break;
            {
                std::unique_lock lock(mutex_);
                requests_.push_back(request);
                // The thread waits only while holding_ is set and released_ is not. stop sets
                // released_, and the stopped_ check then drops the request unanswered.
                held_.wait(lock, [this] { return released_ || !holding_; });
                if (stopped_)
                    break;
            }
            // The handler runs outside the lock, so a slow handler does not stop other connections
            // from recording requests. Handlers for different connections may run at the same
            // time.
            const FakeReply reply = handler_(request);
            if (reply.hangUp)
                break;
            // A non-negative claimedCount announces that count while only the bytes of output are
            // sent.
            const uint32_t count = reply.claimedCount >= 0 ? uint32_t(reply.claimedCount)
                                                           : uint32_t(reply.output.size());
            std::vector<uint8_t> bytes(8);
            std::memcpy(bytes.data(), &reply.error, 4);
            std::memcpy(bytes.data() + 4, &count, 4);
            bytes.insert(bytes.end(), reply.output.begin(), reply.output.end());
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        std::erase(clients_, fd);
        ::close(fd);
    }

    Handler handler_;
    std::filesystem::path path_;
    int listener_ = -1;
    std::thread thread_;
    std::vector<std::thread> connections_;
    mutable std::mutex mutex_;
    std::condition_variable held_;
    std::vector<int> clients_;
    std::vector<FakeRequest> requests_;
    bool holding_ = false;
    bool released_ = true;
    std::atomic<bool> stopped_{false};
    std::atomic<int> connectionCount_{0};
};

// Answers every request with success and the input echoed back.
inline FakeReply echoReply(const FakeRequest& request) {
    FakeReply reply;
    reply.output = request.input;
    // The echo is cut to the requested output length, so 64 input bytes with outputLength 8 return
    // the first 8.
    reply.output.resize(std::min<std::size_t>(reply.output.size(), request.outputLength));
    return reply;
}

} // namespace velkoran::testing
