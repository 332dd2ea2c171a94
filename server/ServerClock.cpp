#include "ServerClock.h"

#include <QElapsedTimer>

qint64 MonotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}
