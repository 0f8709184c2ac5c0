// A one-shot worker: runs one call off the calling thread with a private
// copy of a data block. Used to push the pointer settings to the system
// without holding up the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Called on the worker with the worker's own copy of the block.
using TThreadCallFunction = std::function<void(void* Buffer, uint32_t BufferSize)>;

class TuiThread {
public:
    // Copies BufferSize bytes of Buffer and runs Func(copy, BufferSize) on a
    // new worker thread; returns at once. A size of 0 does nothing. The
    // worker frees its copy and ends after the call; nobody waits for it. An
    // exception that escapes Func is reported to the error handler below and
    // ends only that worker.
    static void ThreadCallFunction(TThreadCallFunction Func, const void* Buffer,
                                   uint32_t BufferSize);

    // Where the workers report an escaped exception; by default it is
    // written to stderr. Set once at start-up, before any worker runs.
    static void SetErrorHandler(std::function<void(const std::string& Message)> Handler);

private:
    static void Execute(const TThreadCallFunction& Func, void* Buffer, uint32_t BufferSize);
};
