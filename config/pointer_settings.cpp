/*
 * Hands pointer settings to the system, either directly or on a TuiThread worker, and counts the
 * running workers so that shutdown can wait for them. The count rises under the mutex before a
 * worker is handed over, and falls with a notify when the worker leaves; WaitForPointerSettings
 * sleeps until the count reaches zero.
 */
#include "config/pointer_settings.h"

#include "device/tui_thread.h"
#include "platform/system_settings.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace velkoran::config {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

Running& running() {
    static Running r;
    return r;
}

} // namespace

void ApplyPointerSettings(platform::SystemSettings& Settings, const TPointerParams& Params) {
    const auto triple = AccelerationTriple(Params.AccelerationLevel);
    Settings.setMouseAcceleration({triple[0], triple[1], triple[2]});
    Settings.setMouseSpeed(Params.Speed);
    // A negative WheelLines leaves the system's wheel setting as it is.
    if (Params.WheelLines >= 0)
        Settings.setWheelScrollLines(uint32_t(Params.WheelLines));
}

void StartApplyPointerSettings(std::shared_ptr<platform::SystemSettings> Settings,
                               const TPointerParams& Params, std::function<void()> Done) {
    {
        const std::lock_guard lock(running().mutex);
        // The count is raised before the worker is scheduled, so a wait that starts right after
        // this call already counts it.
        ++running().count;
    }
    TuiThread::ThreadCallFunction(
        [Settings = std::move(Settings), Done = std::move(Done)](void* Buffer,
                                                                 uint32_t BufferSize) {
            // The destructor lowers the count and wakes the waiters on every way out of the
            // worker, including a skipped copy or a Done that throws.
            struct Leave {
                ~Leave() {
                    const std::lock_guard lock(running().mutex);
                    --running().count;
                    running().changed.notify_all();
                }
            } leave;
            TPointerParams copy;
            // Only a buffer of exactly twelve bytes is copied and applied; Done runs either way.
            if (BufferSize == sizeof copy) {
                std::memcpy(&copy, Buffer, sizeof copy);
                ApplyPointerSettings(*Settings, copy);
            }
            if (Done)
                Done();
        },
        &Params, sizeof Params);
}

bool WaitForPointerSettings(int LimitMs) {
    std::unique_lock lock(running().mutex);
    return running().changed.wait_for(lock, std::chrono::milliseconds(LimitMs),
                                      [] { return running().count == 0; });
}

} // namespace velkoran::config
