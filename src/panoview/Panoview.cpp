/*
 * Keeps the capture area as a grid of tiles; each tile holds its newest encoded picture and the
 * flags Clean, Capturing and Sent. Change reports clear Clean. A capture pass grabs the dirty area
 * once in BeginPass. CaptureScan then walks the grid from FCapturePos, re-encoding tiles whose
 * pixels differ and swapping in new pictures marked unsent; each scan stops at the first stored
 * change. TakeNextTile, on the sender thread, walks from FSendPos toward FCapturePos. A
 * per-display flock file marks a running broadcast.
 */
#include "panoview/Panoview.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "base/LogFile.h"
#include "panoview/BmpTileEncoder.h"

namespace {

// Returns -1 when the file cannot be opened or another open description holds the lock. With keep,
// it returns the descriptor, which holds the lock until closed. Without keep, it releases the lock
// at once and returns 0, so it serves as a probe.
int TakeLock(const QString &path, bool keep)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    if (!keep) {
        ::close(fd);
        return 0;
    }
    return fd;
}

} // namespace

TPanoview::TPanoview(std::unique_ptr<IScreenGrabber> grabber, QObject *parent)
    : QObject(parent), FGrabber(std::move(grabber)), FScratch(std::make_unique<TBmpMemoryStream>())
{
    if (!FGrabber)
        FGrabber = OpenScreenGrabber(ScreenBackend(), FGrabberError);
    // When another broadcast holds the lock, FLockFd stays -1 and Start with the hook fails.
    if (FGrabber)
        FLockFd = TakeLock(HookLockPath(FGrabber->DisplayName()), true);
    // Both timers are single-shot; OnTimer re-arms one of them after each scan.
    FFastTimer.setSingleShot(true);
    FFastTimer.setInterval(FastScanMs);
    FIdleTimer.setSingleShot(true);
    FIdleTimer.setInterval(IdleScanMs);
    connect(&FFastTimer, &QTimer::timeout, this, &TPanoview::OnTimer);
    connect(&FIdleTimer, &QTimer::timeout, this, &TPanoview::OnTimer);
}

TPanoview::~TPanoview()
{
    Stop();
    if (FLockFd >= 0)
        ::close(FLockFd);
}

QString TPanoview::HookLockPath(const QString &displayName)
{
    QString safe;
    for (const QChar c : displayName)
        safe += c.isLetterOrNumber() ? c : QLatin1Char('_');
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/veltari-panoview-%1.lock").arg(safe.left(64));
}

// flock locks belong to the open file description, so this also reports true while this process's
// own TPanoview holds the lock.
bool TPanoview::HookActive(const QString &displayName) { return TakeLock(HookLockPath(displayName), false) < 0; }

int TPanoview::Setup(int tileWidth, int tileHeight, int encoding, int left, int top, int width, int height,
                     TGifMode gifMode)
{
    if (tileWidth < 1 || tileHeight < 1 || tileWidth > MaxTileWidth || tileHeight > MaxTileHeight)
        throw EPanoview(PanoviewText::BadTileSize);
    if (encoding < pveBitmap || encoding > pveGif)
        throw EPanoview(PanoviewText::BadEncoding);
    // Negative sizes become 0, and the area is clipped to the screen; nothing is changed before
    // all checks pass.
    QRect area(left, top, std::max(width, 0), std::max(height, 0));
    if (FGrabber)
        area &= FGrabber->ScreenGeometry();
    if (area.isEmpty())
        throw EPanoview(PanoviewText::AreaOutsideScreen);

    auto encoder = MakeTileEncoder(encoding, gifMode);
    std::lock_guard lock(FListLock);
    FEncoder = std::move(encoder);
    FEncoding = encoding;
    FArea = area;
    FTileWidth = tileWidth;
    FTileHeight = tileHeight;
    // Area 1000×70 with 256×32 tiles gives 4 columns and 3 rows; the last column is 232 wide and
    // the last row 6 tall.
    FColumns = (area.width() + tileWidth - 1) / tileWidth;
    FRows = (area.height() + tileHeight - 1) / tileHeight;
    const size_t count = size_t(FColumns) * size_t(FRows);
    while (FTiles.size() < count)
        FTiles.push_back(std::make_unique<TBmpMemoryStream>());
    FTiles.resize(count);
    // Both scans and any pass restart from tile (0,0).
    FCapturePos = FSendPos = FPassStart = TPosition();
    FPassActive = false;
    return int(TBmpTileEncoder::FileSize(tileWidth, tileHeight));
}

void TPanoview::RaiseHook(const QString &reason)
{
    // Ends any partial subscription and returns to full compare before throwing.
    StopHook();
    throw EPanoview(QStringLiteral("%1: %2").arg(QLatin1String(PanoviewText::CannotInitializeHook), reason));
}

void TPanoview::Start(bool useHook)
{
    if (!FGrabber)
        RaiseHook(FGrabberError);
    if (useHook) {
        if (FLockFd < 0)
            RaiseHook(QString::fromLatin1(PanoviewText::OtherBroadcast));
        QString error;
        if (!FGrabber->StartChangeReports(
                this, [this](const QRect &changed) { ChangeReport(changed); }, error))
            RaiseHook(error);
        // Without the hook FFullCompare keeps its value, which is true after construction or
        // StopHook, so every scan compares every tile.
        FFullCompare = false;
    }
    FRunning = true;
    FIdleTimer.stop();
    FFastTimer.start();
}

void TPanoview::Stop()
{
    FRunning = false;
    FFastTimer.stop();
    FIdleTimer.stop();
    StopHook();
}

void TPanoview::StopHook()
{
    FFullCompare = true;
    if (FGrabber)
        FGrabber->StopChangeReports();
}

void TPanoview::OnTimer()
{
    FFastTimer.stop();
    FIdleTimer.stop();
    const bool found = CaptureScan();
    // A scan that stored a change re-arms the 1 ms timer; otherwise the 100 ms timer. Nothing is
    // re-armed once stopped.
    if (FRunning)
        (found ? FFastTimer : FIdleTimer).start();
}

void TPanoview::PostScan()
{
    // Repeated calls while one scan is queued collapse into that one.
    if (FScanPosted)
        return;
    FScanPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FScanPosted = false;
            if (CaptureScan())
                PostScan();
        },
        Qt::QueuedConnection);
}

void TPanoview::Advance(TPosition &position) const
{
    // Row-major order, wrapping from the last tile back to (0,0).
    if (++position.Column >= FColumns) {
        position.Column = 0;
        if (++position.Row >= FRows)
            position.Row = 0;
    }
}

QRect TPanoview::TileRect(int row, int column) const
{
    const int x = column * FTileWidth;
    const int y = row * FTileHeight;
    // The last column and row are clipped to the area's edge.
    return QRect(x, y, std::min(FTileWidth, FArea.width() - x), std::min(FTileHeight, FArea.height() - y));
}

void TPanoview::ChangeReport(const QRect &changed)
{
    if (FColumns == 0 || changed.isEmpty())
        return;
    const QRect r = changed.translated(-FArea.left(), -FArea.top());
    const int right = r.x() + r.width(); // exclusive
    const int bottom = r.y() + r.height();
    // A report lying wholly outside the area is ignored; one partly outside is clamped below.
    if (right <= 0 || bottom <= 0 || r.x() >= FArea.width() || r.y() >= FArea.height())
        return;
    // Only the tiles the rectangle touches.
    const int firstColumn = std::max(r.x(), 0) / FTileWidth;
    const int lastColumn = std::min((right - 1) / FTileWidth, FColumns - 1);
    const int firstRow = std::max(r.y(), 0) / FTileHeight;
    const int lastRow = std::min((bottom - 1) / FTileHeight, FRows - 1);
    std::lock_guard lock(FListLock);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const size_t index = size_t(row) * size_t(FColumns) + size_t(column);
            if (index >= FTiles.size())
                continue;
            TBmpMemoryStream &tile = *FTiles[index];
            std::lock_guard tileLock(tile.Lock);
            tile.Clean = false;
            // Clearing Capturing as well keeps a capture already in progress from marking the tile
            // clean.
            tile.Capturing = false;
        }
}

bool TPanoview::BeginPass()
{
    QRect dirty;
    {
        std::lock_guard lock(FListLock);
        for (int row = 0; row < FRows; ++row)
            for (int column = 0; column < FColumns; ++column) {
                const size_t index = size_t(row) * size_t(FColumns) + size_t(column);
                if (index >= FTiles.size())
                    continue;
                if (FFullCompare) {
                    // QRect's |= gives the bounding rectangle, so the grab can include tiles that
                    // are not dirty.
                    dirty |= TileRect(row, column);
                    continue;
                }
                TBmpMemoryStream &tile = *FTiles[index];
                std::lock_guard tileLock(tile.Lock);
                // Set before the grab: a change reported from now on clears it and keeps the
                // tile dirty, since the grab may already miss that change.
                if (!tile.Clean) {
                    tile.Capturing = true;
                    dirty |= TileRect(row, column);
                }
            }
    }
    if (dirty.isEmpty())
        return false;
    QString error;
    // On a failed grab no pass begins, and the next scan tries again.
    if (!FGrabber || !FGrabber->Grab(dirty.translated(FArea.topLeft()), FGrab, error)) {
        LogMsg(QStringLiteral("102"));
        return false;
    }
    FGrabRect = dirty;
    FPassActive = true;
    // The pass ends when the capture position comes round to here.
    FPassStart = FCapturePos;
    return true;
}

bool TPanoview::CaptureScan()
{
    if (FColumns == 0 || !FEncoder)
        return false;
    if (!FPassActive && !BeginPass())
        return false;

    TPosition position = FCapturePos;
    bool changed = false;
    for (;;) {
        const int index = IndexOf(position);
        const QRect rect = TileRect(position.Row, position.Column);
        if (size_t(index) >= FTiles.size()) {
            LogMsg(QStringLiteral("101"));
        } else {
            // Only this thread changes the list, so reading it here needs no lock.
            TBmpMemoryStream *tile = FTiles[size_t(index)].get();
            bool take = FFullCompare;
            if (!take) {
                std::lock_guard tileLock(tile->Lock);
                take = !tile->Clean && tile->Capturing;
            }
            // A tile not covered by this pass's grab is skipped until a later pass.
            if (take && FGrabRect.contains(rect)) {
                TTilePixels cut;
                cut.Stride = FGrab.Width;
                cut.Pixels = FGrab.Pixels.data() + size_t(rect.y() - FGrabRect.y()) * size_t(FGrab.Width) +
                             size_t(rect.x() - FGrabRect.x());
                cut.Width = rect.width();
                cut.Height = rect.height();
                // Pixels are compared first, and encoding happens only when they differ. Equal
                // encoded bytes just refresh the stored pixels and leave Sent as it was.
                if (tile->Data.empty() || !tile->SamePixels(cut)) {
                    FEncoder->Encode(cut, FScratch->Data);
                    if (!FScratch->SameBytes(*tile)) {
                        FScratch->StorePixels(cut);
                        std::lock_guard lock(FListLock);
                        {
                            std::scoped_lock flags(tile->Lock, FScratch->Lock);
                            // The new picture takes over what the old one knew of changes
                            // reported since the grab.
                            FScratch->Capturing = tile->Capturing;
                            FScratch->Clean = false;
                            FScratch->Sent = false;
                        }
                        // Swapped under the list lock so that the sender sees either the old
                        // picture or the new one. The old stream becomes the scratch and is
                        // cleared.
                        std::swap(FTiles[size_t(index)], FScratch);
                        tile = FTiles[size_t(index)].get();
                        changed = true;
                    } else {
                        tile->StorePixels(cut);
                    }
                    FScratch->Clear();
                }
                if (!FFullCompare) {
                    std::lock_guard lock(FListLock);
                    std::lock_guard tileLock(tile->Lock);
                    // Marked clean only if no change report arrived after BeginPass, since a
                    // report clears Capturing.
                    if (tile->Capturing)
                        tile->Clean = true;
                    tile->Capturing = false;
                }
            }
        }
        Advance(position);
        if (position == FPassStart)
            FPassActive = false;
        // Each scan stores at most one changed tile, or ends at the end of the pass.
        if (changed || !FPassActive)
            break;
    }
    std::lock_guard lock(FListLock);
    // Written under the list lock because TakeNextTile compares against it.
    FCapturePos = position;
    return changed;
}

bool TPanoview::TakeNextTile(int &x, int &y, QByteArray &bytes)
{
    std::lock_guard lock(FListLock);
    if (FColumns == 0)
        return false;
    bool found = false;
    for (;;) {
        const int index = IndexOf(FSendPos);
        if (size_t(index) >= FTiles.size()) {
            LogMsg(QStringLiteral("103"));
        } else {
            TBmpMemoryStream &tile = *FTiles[size_t(index)];
            std::lock_guard tileLock(tile.Lock);
            // Sent is set, so each picture is handed out once; a newly swapped-in picture starts
            // unsent.
            if (!tile.Sent && !tile.Data.empty()) {
                // Into the caller's room: a sender that reuses its buffer allocates nothing here.
                bytes.resize(qsizetype(tile.Data.size()));
                std::memcpy(bytes.data(), tile.Data.data(), tile.Data.size());
                tile.Sent = true;
                x = FSendPos.Column * FTileWidth;
                y = FSendPos.Row * FTileHeight;
                found = true;
            }
        }
        Advance(FSendPos);
        // Starting at FCapturePos, the walk covers the whole grid once before giving up.
        if (found || FSendPos == FCapturePos)
            return found;
    }
}

TPanoview::TTileState TPanoview::TileState(int index)
{
    std::lock_guard lock(FListLock);
    TTileState state;
    // An out-of-range index gives a default state with empty data.
    if (index < 0 || size_t(index) >= FTiles.size())
        return state;
    TBmpMemoryStream &tile = *FTiles[size_t(index)];
    std::lock_guard tileLock(tile.Lock);
    state.Clean = tile.Clean;
    state.Capturing = tile.Capturing;
    state.Sent = tile.Sent;
    state.Data = QByteArray(reinterpret_cast<const char *>(tile.Data.data()), qsizetype(tile.Data.size()));
    return state;
}
