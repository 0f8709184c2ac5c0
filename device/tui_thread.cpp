/*
 * Runs a caller's function on a detached thread with its own heap copy of a data block, and sends
 * any exception it throws to one process-wide error handler. The handler is held behind a mutex:
 * report copies it under the lock and calls it outside the lock, falling back to stderr when none
 * is set.
 */
#include "device/tui_thread.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex handlerMutex;
std::function<void(const std::string&)> errorHandler;

void report(const std::string& message) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = errorHandler;
    }
    if (handler)
        handler(message);
    else
        std::fprintf(stderr, "worker thread: %s\n", message.c_str());
}

} // namespace

void TuiThread::SetErrorHandler(std::function<void(const std::string& Message)> Handler) {
    std::lock_guard lock(handlerMutex);
    errorHandler = std::move(Handler);
}

void TuiThread::ThreadCallFunction(TThreadCallFunction Func, const void* Buffer,
                                   uint32_t BufferSize) {
    if (BufferSize == 0)
        return;
    // The lambda owns this copy, so it is freed when the worker ends, whatever the caller does
    // with Buffer.
    auto copy = std::make_unique<uint8_t[]>(BufferSize);
    std::memcpy(copy.get(), Buffer, BufferSize);
    std::thread worker([func = std::move(Func), block = std::move(copy), BufferSize] {
        Execute(func, block.get(), BufferSize);
    });
    // Detached: nothing joins the worker, and ThreadCallFunction returns at once.
    worker.detach();
}

void TuiThread::Execute(const TThreadCallFunction& Func, void* Buffer, uint32_t BufferSize) {
    if (!Func)
        return;
    try {
        Func(Buffer, BufferSize);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown error");
    }
}
