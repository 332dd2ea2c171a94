#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// 32-bit pixels (0xAARRGGBB in a uint32_t, as QImage::Format_RGB32), rows packed without padding.
// Grabbing into it again keeps its room, so a caller that reuses one buffer allocates once.
struct TScreenBuffer {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;

    void Resize(int width, int height)
    {
        Width = width;
        Height = height;
        Pixels.resize(size_t(width) * size_t(height));
    }
    const uint32_t *Line(int y) const { return Pixels.data() + size_t(y) * size_t(Width); }
    uint32_t *Line(int y) { return Pixels.data() + size_t(y) * size_t(Width); }
};

// One changed screen rectangle, in screen pixels.
using TScreenChangeHandler = std::function<void(const QRect &changed)>;

// A view of the screen: its geometry, copies of its pixels, reports of the rectangles that change
// and the cursor position.
//
// Threading: a grabber holds its own display connection and is used by one thread at a time, so a
// recorder grabs with a grabber of its own on its own thread. Change reports are delivered on the
// thread that called StartChangeReports (the owner thread, whose event loop must run), directly
// when the change is made on that thread and by queued calls otherwise; none arrives after
// StopChangeReports or after the grabber is destroyed.
class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;
    // ":0", "virtual:800x600": names the screen, e.g. for a per-display lock.
    virtual QString DisplayName() const = 0;
    virtual QRect ScreenGeometry() const = 0;
    virtual QRect PrimaryGeometry() const = 0;
    // Copies area (which must lie on the screen) into buffer, one request per call. On failure
    // returns false with a sentence in error and leaves buffer as it was.
    virtual bool Grab(const QRect &area, TScreenBuffer &buffer, QString &error) = 0;
    // Reports changed rectangles to handler until StopChangeReports. context is an object of the
    // owner thread; it must outlive the reports. Refuses with a sentence when the display cannot.
    virtual bool StartChangeReports(QObject *context, TScreenChangeHandler handler, QString &error) = 0;
    virtual void StopChangeReports() = 0;
    virtual QPoint CursorPos() = 0;
};

// Sentences with which capture refuses (the reason after "Cannot initialize hook: ").
namespace ScreenText {
inline constexpr const char *NoDisplay = "there is no X display (DISPLAY is not set)";
inline constexpr const char *Wayland = "screen capture on a Wayland session is not supported yet";
inline constexpr const char *NoShm = "the X server has no MIT-SHM extension";
inline constexpr const char *NoDamage = "the X server has no DAMAGE extension";
inline constexpr const char *OutsideScreen = "the area lies outside the screen";
} // namespace ScreenText

// --- the backend chosen at start-up ---

class TVirtualScreen;

enum class TScreenBackendKind { X11, Virtual, None };

struct TScreenBackend {
    TScreenBackendKind Kind = TScreenBackendKind::None;
    QString Display;                        // X11: the display name
    std::shared_ptr<TVirtualScreen> Screen; // Virtual: the synthetic screen every grabber shows
    QString Status;                         // one line for windows and the headless client
    QString Refusal;                        // None: why there is no screen to capture
};

// Reads "virtual:WxH" (1..8192 each); false with a sentence in error otherwise.
bool ParseScreenOption(const QString &option, QSize &size, QString &error);
// option "virtual:WxH" forces a virtual screen of that size; empty: the X display named by
// DISPLAY, unless there is none or the session is Wayland (then Kind None with a Refusal).
TScreenBackend ChooseScreenBackend(const QString &option = {});
// The process's backend: the one set, else ChooseScreenBackend() on first use.
TScreenBackend ScreenBackend();
void SetScreenBackend(TScreenBackend backend);
// A grabber with its own connection; null with the refusal sentence in error when capture cannot
// work (no display, no MIT-SHM, an unsupported depth).
std::unique_ptr<IScreenGrabber> OpenScreenGrabber(const TScreenBackend &backend, QString &error);
