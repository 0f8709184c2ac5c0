/*
 * Keeps one process-wide error handler and turns the exception in flight into a message for it,
 * falling back to a log warning.
 */
#include "device/application_errors.h"

#include <QDebug>

#include <exception>

namespace {

TApplicationErrorHandler& handler() {
    static TApplicationErrorHandler h;
    return h;
}

} // namespace

void SetApplicationErrorHandler(TApplicationErrorHandler Handler) {
    handler() = std::move(Handler);
}

void HandleCurrentException() {
    QString message;
    try {
        // Rethrows the active exception so its text can be read; called outside a catch block this
        // would terminate the program.
        throw;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    try {
        if (handler())
            handler()(message);
        else
            qWarning().noquote() << "Error in an event handler:" << message;
    } catch (...) {
        qWarning().noquote() << "Error in an event handler:" << message;
    }
}
