// Where an error raised inside an event handler goes: the application's
// default error handler, which a GUI program sets to show a message box. It
// is reported and the program carries on; no error crosses the event loop.
#pragma once

#include <QString>

#include <functional>

using TApplicationErrorHandler = std::function<void(const QString& Message)>;

// Set once at start-up; the default writes a warning to the log.
void SetApplicationErrorHandler(TApplicationErrorHandler Handler);

// Reports the exception being handled (call it inside a catch block).
void HandleCurrentException();

// Runs Handler, reporting anything it raises.
template <typename F> void RunEventHandler(F&& Handler) {
    try {
        Handler();
    } catch (...) {
        HandleCurrentException();
    }
}
