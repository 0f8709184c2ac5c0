// The Qt side of our test binaries: one application object per binary, made
// by a GoogleTest environment, and waits that run the event loop until a
// signal arrives (never a fixed sleep).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velkoran::testing {

// A generous limit: a slow, shared machine must never fail a test that
// would pass given time.
inline constexpr int kSignalWaitMs = 20000;

// Registers the application of a test binary: QCoreApplication for tests of
// the event loop, QApplication for widget tests. Call it once, at static
// initialisation, e.g.
//   static const auto* app = velkoran::testing::addQtEnvironment<QApplication>();
template <typename App> class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velkoran_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<App> app_;
};

template <typename App = QCoreApplication>::testing::Environment* addQtEnvironment() {
    return ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<App>);
}

// Runs the event loop until `spy` has recorded at least `count` signals;
// false when it has not within `limitMs`.
inline bool waitForCount(QSignalSpy& spy, int count, int limitMs = kSignalWaitMs) {
    while (spy.count() < count) {
        if (!spy.wait(limitMs))
            return spy.count() >= count;
    }
    return true;
}

// Runs the event loop until `done` holds, checking it again at each signal
// `spy` records; false when it still does not hold after `limitMs`.
inline bool waitUntil(QSignalSpy& spy, const std::function<bool()>& done,
                      int limitMs = kSignalWaitMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        const auto left = deadline.remainingTime();
        if (left <= 0 || !spy.wait(int(left)))
            return done();
    }
    return true;
}

// For checks that something does NOT happen: runs the event loop for `ms`
// and tells whether `spy` recorded anything more in that time.
inline bool staysQuiet(QSignalSpy& spy, int ms) {
    const auto before = spy.count();
    spy.wait(ms);
    return spy.count() == before;
}

// Turns a callback of a component (a std::function event) into a signal a
// QSignalSpy can wait on. Safe to call from any thread: from another thread
// the signal is queued to the event loop of the test.
class CallbackSignal : public QObject {
    Q_OBJECT
public:
    void fire();
    // A function object for the component's event.
    auto callback() {
        return [this](auto&&...) { fire(); };
    }

signals:
    void fired();
};

} // namespace velkoran::testing
