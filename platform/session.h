// The desktop session of one user: named mutexes, top-level windows found by
// caption or class name, messages between the windows of our programs,
// bringing a window to the front, and starting a program of the program
// folder or opening a web address.
//
// On Linux everything lives in <root>/run (mode 0700, owned by the user):
//   mutex-<name>.lock        a named mutex: held with flock while it is owned,
//                            so the lock ends with the process, however it
//                            ends, and never blocks the next start
//   window-<handle>.info     a registered window: its class name, caption and
//                            process, held with flock while the window lives
//   window-<handle>.sock     the window's endpoint (a local socket, mode
//                            0600) that answers only peers of the same user
// Entries of windows whose process died are removed by the next lookup and
// are never found.
//
// Messages are frames on the window's socket; the receiving window delivers
// them on its Qt event loop. A posted message does not wait for the
// receiver; a sent message waits for the receiver's answer, at most its time
// limit, so a hung receiver never hangs the sender.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace velkoran::platform {

// A top-level window of the session, as HWND is one: an opaque number that
// is unique for the life of the window (and in practice beyond it); 0 is
// no window. It travels in message parameters (wParam of message 8624).
using WindowHandle = uint64_t;
inline constexpr WindowHandle kNoWindow = 0;

// A named mutex of the session (CreateMutexW / OpenMutexW in one step).
// Names compare exactly, as the system's object names do.
class NamedMutex {
public:
    enum class Outcome {
        Created,       // this process owns the mutex now
        AlreadyExists, // another process owns it (a second copy runs)
        Failed,        // the run folder or the lock file cannot be used
    };

    // Takes the mutex `name` of the session under `stateRoot`. Holding and
    // taking are one step (no gap between looking and creating), so of two
    // copies started at once exactly one gets Created. Nothing is returned
    // unless the outcome is Created; `error` tells why on Failed.
    static std::unique_ptr<NamedMutex> create(const std::filesystem::path& stateRoot,
                                              std::u16string_view name, Outcome& outcome,
                                              std::error_code* error = nullptr);
    // Whether some process owns the mutex `name` now (OpenMutexW). Looks
    // only; takes nothing.
    static bool exists(const std::filesystem::path& stateRoot, std::u16string_view name);

    // Releases the mutex (ReleaseMutex + CloseHandle). A process that ends
    // in any way, a crash included, releases it too.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    explicit NamedMutex(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A message as the receiving window sees it.
struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    bool sent = false; // sent (the sender waits for the answer) or posted
};

class Session;

// A top-level window of ours, registered in the session so that other
// programs find it by class name or caption and reach it with messages.
// Created through Session::registerWindow; lives on the thread that created
// it, whose Qt event loop delivers its messages. Destroying it unregisters
// the window.
//
// A window of the GUI layer wires it like this:
//   window_ = session.registerWindow(u"TVelkoranGMMonitorMain", u"VELKORANGM_MONITOR", this);
//   window_->setMessageHandler([this](const WindowMessage& m) { ...; return 0; });
//   connect(window_.get(), &SessionWindow::activationRequested, this, [this] {
//       showNormal(); raise(); activateWindow(); });
class SessionWindow : public QObject {
    Q_OBJECT
public:
    // The answer of the window to one message: the LRESULT of a sent one
    // (ignored for a posted one). Without a handler every message gets 0,
    // as default window processing gives.
    using MessageHandler = std::function<int64_t(const WindowMessage&)>;

    ~SessionWindow() override;

    WindowHandle handle() const { return handle_; }
    const std::u16string& className() const { return className_; }
    const std::u16string& caption() const { return caption_; }
    // Whether the window is registered and its endpoint listens. A window
    // whose registration failed is never found; `registrationError` says why.
    bool isRegistered() const { return registered_; }
    std::error_code registrationError() const { return error_; }

    // Changes the caption others find the window by (SetWindowTextW).
    bool setCaption(std::u16string_view caption);

    // Called on the window's thread for every message, sent or posted, after
    // messageReceived has been emitted.
    void setMessageHandler(MessageHandler handler);

signals:
    // Every message, on the window's thread, before the handler answers.
    void messageReceived(quint32 message, quint64 wParam, qint64 lParam, bool sent);
    // Another program asked to bring this window to the foreground
    // (SetForegroundWindow); the GUI layer shows, raises and activates it.
    void activationRequested();

private:
    friend class Session;
    SessionWindow(Session& session, WindowHandle handle, std::u16string className,
                  std::u16string caption, QObject* parent);
    void start();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    int64_t deliver(const WindowMessage& message);
    bool publish();

    Session& session_;
    WindowHandle handle_;
    std::u16string className_;
    std::u16string caption_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1; // held while the window lives
    bool registered_ = false;
    std::error_code error_;
    MessageHandler handler_;
};

// What became of a message given to postMessage, sendMessage or bringToFront.
enum class MessageStatus {
    Ok,
    NoWindow, // no live window with that handle
    TimedOut, // sent: the receiver did not answer within the time limit
    Failed,   // the endpoint broke off, answered wrongly, or belongs to another user
};

struct SendResult {
    MessageStatus status = MessageStatus::NoWindow;
    int64_t result = 0; // the receiver's answer when status is Ok
    bool ok() const { return status == MessageStatus::Ok; }
};

// The session as the programs of one user see it. Programs create one in
// main (from Locations) and hand it to the parts that need it; tests give
// each case its own state root and program folder. The session must outlive
// the windows registered through it. Lookups and messages may be used from
// any thread.
class Session {
public:
    // Opens a web address for the user. Returns whether it was handed on.
    using UrlOpener = std::function<bool(const std::string& url)>;

    Session(std::filesystem::path stateRoot, std::filesystem::path programFolder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& stateRoot() const { return stateRoot_; }
    const std::filesystem::path& programFolder() const { return programFolder_; }
    std::filesystem::path runFolder() const;

    // Registers a top-level window with its class name and caption. The
    // result is owned by the caller (Qt parent `parent` may own it instead);
    // check isRegistered() to learn whether others can reach it.
    std::unique_ptr<SessionWindow> registerWindow(std::u16string_view className,
                                                  std::u16string_view caption,
                                                  QObject* parent = nullptr);

    // FindWindowW: a live top-level window whose class name is `className`
    // and whose caption is `caption`; an empty argument matches any (as a
    // null argument does). Both compare without case. kNoWindow when there
    // is none; with several, the one registered last. Entries left by
    // processes that died are removed on the way.
    WindowHandle findWindow(std::u16string_view className, std::u16string_view caption) const;
    // Whether `window` is a live window of the session (IsWindow).
    bool isWindow(WindowHandle window) const;

    // PostMessageW: hands the message to the window and returns without
    // waiting for it to be handled.
    MessageStatus postMessage(WindowHandle window, uint32_t message, uint64_t wParam = 0,
                              int64_t lParam = 0) const;
    // SendMessageW with a time limit (SendMessageTimeoutW): waits until the
    // window has handled the message and returns its answer, or TimedOut
    // once `timeLimit` has passed. A window of this process on the calling
    // thread is called directly, as the system does.
    SendResult sendMessage(WindowHandle window, uint32_t message, uint64_t wParam = 0,
                           int64_t lParam = 0,
                           std::chrono::milliseconds timeLimit = kDefaultSendLimit) const;
    static constexpr std::chrono::milliseconds kDefaultSendLimit{5000};

    // SetForegroundWindow: asks the process owning `window` to show, raise
    // and activate it (its activationRequested signal). Does not wait.
    MessageStatus bringToFront(WindowHandle window) const;

    // ShellExecuteW "open" of a program of the program folder: starts
    // `fileName` (a bare file name; "X.exe", as the system writes it, starts
    // our program "X") with `args` as separate arguments (never through a
    // shell, so no argument is ever read as a command), in `workingFolder`
    // (default the program folder), detached: it outlives us and is never
    // our zombie. A name with a folder part, "..", or a program that does
    // not exist or cannot be run is refused with an error.
    std::error_code startProgram(std::u16string_view fileName,
                                 const std::vector<std::u16string>& args = {},
                                 const std::filesystem::path& workingFolder = {}) const;

    // ShellExecuteW "open" of a web address: only http:// and https://
    // addresses are opened (anything else would run whatever the desktop
    // associates with it). By default through xdg-open, started without a
    // shell; the GUI layer may set its own opener (e.g. QDesktopServices),
    // and tests a recording one. Returns whether the address was handed on.
    bool openUrl(std::u16string_view url) const;
    void setUrlOpener(UrlOpener opener);

private:
    friend class SessionWindow;
    // Windows of this process, so that a message to one of them from its own
    // thread is delivered directly instead of through its socket.
    SessionWindow* localWindow(WindowHandle window) const;
    // Writes one request of `kind` that wants no answer.
    MessageStatus postFrame(WindowHandle window, uint32_t kind, uint32_t message, uint64_t wParam,
                            int64_t lParam) const;
    void addLocal(SessionWindow* window);
    void removeLocal(SessionWindow* window);

    std::filesystem::path stateRoot_;
    std::filesystem::path programFolder_;
    UrlOpener urlOpener_;
    mutable std::mutex localMutex_;
    std::vector<SessionWindow*> local_;
};

// Whether a peer of a window endpoint may be answered: only a process of the
// same user.
bool sessionPeerAllowed(uint32_t peerUid, uint32_t ownUid);

// Well-known messages between our programs.
inline constexpr uint32_t kMessageCloseConfig = 7036;     // monitor -> configuration window
inline constexpr uint32_t kMessageSettingsApplied = 8624; // configuration window -> monitor

} // namespace velkoran::platform
