/*
 * Milliseconds elapsed on a monotonic timer that starts the first time MonotonicMs is called.
 */
#include "server/ServerClock.h"

#include <QElapsedTimer>

namespace server {

qint64 MonotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace server
