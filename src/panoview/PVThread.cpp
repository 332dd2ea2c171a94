/*
 * Runs the sending loop of a desktop broadcast on its own thread. Each turn takes at most one
 * changed tile from the capture side and sends it to the conference. The message is the tile op
 * byte, then the decimal x and y offsets, each followed by the field separator, then the tile
 * bytes. The thread then sleeps SendIntervalMs, or until Stop wakes it.
 */
#include "panoview/PVThread.h"

#include <chrono>
#include <cstdio>

#include "base/LogFile.h"
#include "panoview/Panoview.h"
#include "protocol/Commands.h"
#include "protocol/SubCodes.h"
#include "protocol/VeskProtocol.h"

namespace {
// Decimal digits of a tile offset and its separator: offsets are below 8192.
constexpr qsizetype HeaderRoom = 1 + 2 * 12;
} // namespace

TPVThread::TPVThread(TVeskProtocol &protocol, int32_t confID, TPanoview &capture, QObject *context,
                     std::function<void()> onFirstSend)
    : FProtocol(protocol), FConfID(confID), FCapture(capture), FContext(context), FOnFirstSend(std::move(onFirstSend))
{
}

TPVThread::~TPVThread() { Stop(); }

void TPVThread::Stop()
{
    {
        // Set under the lock so that the wait predicate in run cannot miss it; wait() then joins
        // the thread.
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    wait();
}

void TPVThread::run()
{
    // Kept across tiles so that, once grown to a tile's size, sending allocates nothing.
    QByteArray tile;
    QByteArray payload;
    char digits[16];
    bool firstSent = false;
    for (;;) {
        int x = 0, y = 0;
        if (FCapture.TakeNextTile(x, y, tile)) {
            payload.resize(0);
            payload.reserve(tile.size() + HeaderRoom);
            payload.append(OpByte(TDesktopOp::Tile));
            payload.append(digits, std::snprintf(digits, sizeof digits, "%d", x));
            payload.append(FieldSeparator);
            payload.append(digits, std::snprintf(digits, sizeof digits, "%d", y));
            payload.append(FieldSeparator);
            payload.append(tile);
            LogMsg(QStringLiteral("Sending PV pic........"));
            FProtocol.SendPackage(FConfID, cmdDesktop, payload.constData(), size_t(payload.size()));
            // The callback is queued only after the first tile actually sent, and at most once per
            // thread run.
            if (!firstSent) {
                firstSent = true;
                if (FOnFirstSend)
                    QMetaObject::invokeMethod(FContext, FOnFirstSend, Qt::QueuedConnection);
            }
        }
        std::unique_lock lock(FLock);
        // The predicate is checked before sleeping, so a Stop that came during the send ends the
        // loop without waiting out the interval.
        if (FWake.wait_for(lock, std::chrono::milliseconds(SendIntervalMs), [this] { return FStopping; }))
            return;
    }
}
