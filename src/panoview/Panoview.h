#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QTimer>

#include "base/VeltariError.h"
#include "panoview/BmpMemoryStream.h"
#include "panoview/TileEncoder.h"
#include "platform/screen/ScreenGrabber.h"

VELTARI_DECLARE_ERROR(EPanoview);

namespace PanoviewText {
inline constexpr const char *CannotInitializeHook = "Cannot initialize hook";
inline constexpr const char *OtherBroadcast = "another desktop broadcast runs on this display";
inline constexpr const char *BadTileSize = "Invalid tile size";
inline constexpr const char *BadEncoding = "Invalid encoding";
inline constexpr const char *AreaOutsideScreen = "The capture area lies outside the screen";
} // namespace PanoviewText

// The capture side of a desktop broadcast: the capture area divided into tiles, change reports
// from the screen service, capture scans that re-encode only changed tiles and keep the newest
// picture of every tile, and send scans that hand changed tiles to the sender thread one at a time.
//
// Threads: the owner thread creates it and runs setup, start, stop, change reports and capture
// scans (from its timers); the sender thread calls TakeNextTile. The tile list lock guards the
// list and the swapping of tiles; each tile's flags change only under its own lock, taken inside
// the list lock.
//
// A capture pass is one round of the grid from where it began. The area of the dirty tiles is
// grabbed once when a pass begins (and not at all when nothing is dirty); the pass's scans cut
// their tiles from that grab in memory.
class TPanoview : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultTileWidth = 256;
    static constexpr int DefaultTileHeight = 32;
    static constexpr int FastScanMs = 1;
    static constexpr int IdleScanMs = 100;

    // Takes the grabber to capture with; null opens one on the process's screen backend. Holds
    // the per-display broadcast lock (see HookActive) until destroyed.
    explicit TPanoview(std::unique_ptr<IScreenGrabber> grabber = nullptr, QObject *parent = nullptr);
    ~TPanoview() override;

    // Divides the capture area (clamped to the screen) into tiles and creates the encoder;
    // returns the size of one full tile saved as a Windows bitmap.
    int Setup(int tileWidth, int tileHeight, int encoding, int left, int top, int width, int height,
              TGifMode gifMode = TGifMode::Lzw);
    // With useHook, subscribes to the screen's change reports (EPanoview when it cannot); then
    // starts the capture timer.
    void Start(bool useHook);
    void Stop();
    // The send scan: the next tile whose picture has not been handed out yet, with its offsets
    // in the capture area and a copy of its bytes. Any thread.
    bool TakeNextTile(int &x, int &y, QByteArray &bytes);

    // One capture scan; true when it stored a changed tile.
    bool CaptureScan();
    // A changed screen rectangle (screen pixels).
    void ChangeReport(const QRect &changed);
    // Scans now, and again at once after each scan that found a change.
    void PostScan();

    // Whether a broadcast holds the lock of this display (another TPanoview, in any process of
    // this user).
    static bool HookActive(const QString &displayName);
    static QString HookLockPath(const QString &displayName);

    QRect CaptureArea() const { return FArea; }
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    bool FullCompare() const { return FFullCompare; }
    bool Running() const { return FRunning; }
    struct TTileState {
        bool Clean = false, Capturing = false, Sent = false;
        QByteArray Data;
    };
    TTileState TileState(int index);
    IScreenGrabber *Grabber() const { return FGrabber.get(); }

private:
    struct TPosition {
        int Row = 0, Column = 0;
        bool operator==(const TPosition &) const = default;
    };
    void Advance(TPosition &position) const;
    int IndexOf(const TPosition &position) const { return position.Row * FColumns + position.Column; }
    QRect TileRect(int row, int column) const; // in the capture area
    bool BeginPass();
    void OnTimer();
    void StopHook();
    [[noreturn]] void RaiseHook(const QString &reason);

    std::unique_ptr<IScreenGrabber> FGrabber;
    QString FGrabberError;
    int FLockFd = -1;

    std::mutex FListLock;
    std::vector<std::unique_ptr<TBmpMemoryStream>> FTiles;
    std::unique_ptr<TBmpMemoryStream> FScratch;
    std::unique_ptr<ITileEncoder> FEncoder;
    int FEncoding = pveGif;
    QRect FArea;
    int FTileWidth = DefaultTileWidth;
    int FTileHeight = DefaultTileHeight;
    int FColumns = 0;
    int FRows = 0;
    TPosition FCapturePos; // written under the list lock
    TPosition FSendPos;    // the sender's

    bool FFullCompare = true;
    bool FRunning = false;
    bool FPassActive = false;
    TPosition FPassStart;
    QRect FGrabRect; // in the capture area
    TScreenBuffer FGrab;

    QTimer FFastTimer;
    QTimer FIdleTimer;
    bool FScanPosted = false;
};
