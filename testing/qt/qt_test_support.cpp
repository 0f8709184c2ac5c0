/*
 * Emits fired() directly when called on the object's own thread; otherwise queues the emission to
 * that thread's event loop.
 */
#include "testing/qt/qt_test_support.h"

namespace velkoran::testing {

void CallbackSignal::fire() {
    if (QThread::currentThread() == thread()) {
        emit fired();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit fired(); }, Qt::QueuedConnection);
}

} // namespace velkoran::testing
