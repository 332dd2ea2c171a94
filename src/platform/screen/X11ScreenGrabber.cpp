/*
 * Captures an X11 screen over xcb behind IScreenGrabber. Open connects, finds the screen named by
 * the display and requires a 24- or 32-bit root depth and MIT-SHM. It then shares one memory
 * segment, sized for the whole screen, with the server. Each Grab asks the server to write the
 * area into that segment and copies it out. StartChangeReports creates a DAMAGE object on the root
 * window and watches the connection's socket with a notifier owned by the caller's context object;
 * ReadEvents turns damage events into handler calls.
 */
#include "platform/screen/X11ScreenGrabber.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <QPointer>
#include <QSocketNotifier>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// xcb returns replies and errors in malloc'd memory, so they are released with free.
struct TFreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using TReply = std::unique_ptr<T, TFreeReply>;

class TX11ScreenGrabber final : public IScreenGrabber {
public:
    // The damage object and the segment are released on the connection before it is closed, and
    // the local mapping is detached last.
    ~TX11ScreenGrabber() override
    {
        StopChangeReports();
        if (FConnection) {
            if (FShmSeg)
                xcb_shm_detach(FConnection, FShmSeg);
            xcb_disconnect(FConnection);
        }
        if (FShmData)
            shmdt(FShmData);
    }

    bool Open(const QString &display, QString &error)
    {
        const QByteArray name = display.toLocal8Bit();
        int screenNumber = 0;
        // An empty name makes xcb use DISPLAY. screenNumber receives the screen part of the name,
        // for example 1 for ":0.1".
        FConnection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
        // xcb_connect returns a connection object even when it fails, so the error flag is what
        // tells. The destructor still disconnects that object.
        if (xcb_connection_has_error(FConnection)) {
            error = QStringLiteral("cannot connect to the X display %1").arg(display);
            return false;
        }
        FDisplay = display;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
        // Steps to the chosen screen. A number beyond the display's screens leaves the iterator
        // empty.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            error = QStringLiteral("the X display %1 has no screen %2").arg(display).arg(screenNumber);
            return false;
        }
        xcb_screen_t *screen = it.data;
        FRoot = screen->root;
        FSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
        // Only 24- and 32-bit root depths pass, and Grab copies 4 bytes per pixel.
        if (screen->root_depth != 24 && screen->root_depth != 32) {
            error = QStringLiteral("the X screen's depth of %1 bits is not supported (24 or 32 needed)")
                        .arg(screen->root_depth);
            return false;
        }

        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(FConnection, &xcb_shm_id);
        if (!shm || !shm->present) {
            error = QString::fromLatin1(ScreenText::NoShm);
            return false;
        }
        // The segment holds the whole screen at 4 bytes a pixel, so any area Grab accepts fits in
        // it. For example, 1920 x 1080 gives 8294400 bytes.
        const size_t bytes = size_t(FSize.width()) * size_t(FSize.height()) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            error = QStringLiteral("cannot create a shared memory segment for the screen: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Mapped read-only here, since only the server writes into it.
        void *data = shmat(id, nullptr, SHM_RDONLY);
        if (data == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            error = QStringLiteral("cannot attach the screen's shared memory segment");
            return false;
        }
        FShmData = static_cast<const uint8_t *>(data);
        FShmSeg = xcb_generate_id(FConnection);
        // A checked request waits for the server's answer, so a server that cannot reach the
        // segment is found here rather than at the first grab.
        xcb_generic_error_t *attachError =
            xcb_request_check(FConnection, xcb_shm_attach_checked(FConnection, FShmSeg, uint32_t(id), 0));
        // Marked for removal now that both sides hold it: it goes away with the last of them.
        shmctl(id, IPC_RMID, nullptr);
        if (attachError) {
            std::free(attachError);
            // Cleared so that the destructor does not detach a segment the server never attached.
            FShmSeg = 0;
            error = QString::fromLatin1(ScreenText::NoShm);
            return false;
        }

        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(FConnection, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            // XFIXES needs its version queried before other requests. The cursor request is used
            // only when the server reports major version 1 or later.
            TReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
                FConnection, xcb_xfixes_query_version(FConnection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                nullptr));
            FHasXFixes = version && version->major_version >= 1;
        }
        return true;
    }

    QString DisplayName() const override { return FDisplay; }
    QRect ScreenGeometry() const override { return QRect(QPoint(0, 0), FSize); }
    // Without RandR the whole screen is the primary monitor.
    QRect PrimaryGeometry() const override { return ScreenGeometry(); }

    bool Grab(const QRect &area, TScreenBuffer &buffer, QString &error) override
    {
        // An empty area, or one partly off the screen, is refused before any request is sent, and
        // buffer is left as it was.
        if (area.isEmpty() || !ScreenGeometry().contains(area)) {
            error = QString::fromLatin1(ScreenText::OutsideScreen);
            return false;
        }
        xcb_generic_error_t *e = nullptr;
        // The reply arrives after the server has written the area from offset 0 of the segment.
        // The plane mask ~0 keeps every bit of each pixel.
        TReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            FConnection,
            xcb_shm_get_image(FConnection, FRoot, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                              uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, FShmSeg, 0),
            &e));
        if (!reply) {
            std::free(e);
            error = xcb_connection_has_error(FConnection) ? QStringLiteral("the X display %1 was closed").arg(FDisplay)
                                                          : QStringLiteral("the X server refused the screen copy");
            return false;
        }
        // The area lies at the segment's start, so width x height x 4 bytes are copied in one
        // block.
        buffer.Resize(area.width(), area.height());
        std::memcpy(buffer.Pixels.data(), FShmData, size_t(area.width()) * size_t(area.height()) * 4);
        // Damage events read while waiting for the reply sit in xcb's queue, where the socket
        // notifier does not see them.
        if (FNotifier)
            QMetaObject::invokeMethod(
                FNotifier, [this] { ReadEvents(); }, Qt::QueuedConnection);
        return true;
    }

    bool StartChangeReports(QObject *context, TScreenChangeHandler handler, QString &error) override
    {
        StopChangeReports();
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(FConnection, &xcb_damage_id);
        if (!damage || !damage->present) {
            error = QString::fromLatin1(ScreenText::NoDamage);
            return false;
        }
        // The version query must come before DAMAGE requests. A failed query is refused in the
        // same way as a missing extension.
        TReply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
            FConnection, xcb_damage_query_version(FConnection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        if (!version) {
            error = QString::fromLatin1(ScreenText::NoDamage);
            return false;
        }
        // The server assigns the extension its first event code, and DAMAGE notifications are
        // numbered from it.
        FDamageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        FDamage = xcb_generate_id(FConnection);
        // RAW_RECTANGLES reports each drawn rectangle as it happens, without the damage having to
        // be subtracted before further events arrive.
        xcb_damage_create(FConnection, FDamage, FRoot, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Flushed so the server creates the object now rather than along with some later request.
        xcb_flush(FConnection);
        FHandler = std::move(handler);
        // The notifier's parent is context, so it lives on context's thread, and its activations,
        // with the handler calls they make, happen there. Deleting context deletes the notifier
        // too, which the QPointer FNotifier then sees as null.
        FNotifier = new QSocketNotifier(xcb_get_file_descriptor(FConnection), QSocketNotifier::Read, context);
        // The notifier is the connection's context object, so the lambda goes away with it.
        QObject::connect(FNotifier, &QSocketNotifier::activated, FNotifier, [this] { ReadEvents(); });
        return true;
    }

    void StopChangeReports() override
    {
        // The notifier may already be gone with its context; deleting through the QPointer then
        // deletes nothing.
        delete FNotifier.data();
        FNotifier = nullptr;
        FHandler = nullptr;
        // Only a started grabber holds a damage object, so a repeated stop, or a stop that never
        // followed a start, sends no request.
        if (FDamage) {
            xcb_damage_destroy(FConnection, FDamage);
            xcb_flush(FConnection);
            FDamage = 0;
        }
    }

    QPoint CursorPos() override
    {
        // XFIXES reports the cursor position with the cursor image. When XFIXES is missing or its
        // request fails, the pointer query on the root window is used, and (0, 0) is returned if
        // that fails as well.
        if (FHasXFixes) {
            TReply<xcb_xfixes_get_cursor_image_reply_t> image(
                xcb_xfixes_get_cursor_image_reply(FConnection, xcb_xfixes_get_cursor_image(FConnection), nullptr));
            if (image)
                return QPoint(image->x, image->y);
        }
        TReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(FConnection, xcb_query_pointer(FConnection, FRoot), nullptr));
        return pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
    }

private:
    void ReadEvents()
    {
        // Drains every event that can be had without blocking, so one notifier activation or
        // queued call handles a whole burst.
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            // The high bit marks events another client sent with SendEvent, so it is masked off
            // before comparing with the DAMAGE code. All other events are discarded.
            if ((event->response_type & 0x7F) == FDamageEvent && FHandler) {
                const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
                const QRect changed(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                // The rectangle is copied out first, so the event is freed before the handler
                // runs.
                std::free(event);
                FHandler(changed);
                continue;
            }
            std::free(event);
        }
    }

    xcb_connection_t *FConnection = nullptr;
    QString FDisplay;
    xcb_window_t FRoot = 0;
    QSize FSize;
    const uint8_t *FShmData = nullptr;
    xcb_shm_seg_t FShmSeg = 0;
    bool FHasXFixes = false;
    xcb_damage_damage_t FDamage = 0;
    // The event code of DAMAGE notifications on this connection, set when reports start.
    uint8_t FDamageEvent = 0;
    TScreenChangeHandler FHandler;
    QPointer<QSocketNotifier> FNotifier;
};

} // namespace

// When Open fails, its sentence is left in error and the half-opened grabber is destroyed, which
// closes whatever it had set up.
std::unique_ptr<IScreenGrabber> OpenX11ScreenGrabber(const QString &display, QString &error)
{
    auto grabber = std::make_unique<TX11ScreenGrabber>();
    if (!grabber->Open(display, error))
        return nullptr;
    return grabber;
}
