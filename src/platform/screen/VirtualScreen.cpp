/*
 * Implements the synthetic screen and its grabber. TVirtualScreen keeps a pixel array, the cursor,
 * a grab hook and a listener list under one mutex. Fill and Draw change pixels and then call
 * Report, which delivers the clipped rectangle to each subscribed handler on its context's thread.
 * TVirtualScreenGrabber forwards the IScreenGrabber calls to a shared screen and holds at most one
 * subscription id. It drops that id on StopChangeReports and on destruction.
 */
#include "platform/screen/VirtualScreen.h"

#include <algorithm>
#include <cstring>

#include <QThread>

// Every pixel starts as opaque black, with the alpha byte set as Format_RGB32 has it.
TVirtualScreen::TVirtualScreen(QSize size)
    : FSize(size), FPixels(size_t(size.width()) * size_t(size.height()), 0xFF000000u)
{
}

void TVirtualScreen::Fill(const QRect &area, uint32_t rgb)
{
    const QRect clipped = area & QRect(QPoint(0, 0), FSize);
    if (clipped.isEmpty())
        return;
    {
        std::lock_guard lock(FLock);
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            uint32_t *line = FPixels.data() + size_t(y) * size_t(FSize.width());
            // OR-ing with 0xFF000000 forces the alpha byte to 0xFF, so the caller passes 0xRRGGBB
            // and any high byte in rgb ends up as 0xFF.
            std::fill(line + clipped.left(), line + clipped.left() + clipped.width(), 0xFF000000u | rgb);
        }
    }
    // Reported after the lock is released. A handler called directly on this thread may grab, and
    // Copy takes the same non-recursive mutex.
    Report(clipped);
}

void TVirtualScreen::Draw(const QPoint &position, const QImage &image)
{
    // Converting first lets any QImage format be drawn, and each scan line can then be read as
    // 32-bit pixels.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const QRect clipped = QRect(position, source.size()) & QRect(QPoint(0, 0), FSize);
    if (clipped.isEmpty())
        return;
    {
        std::lock_guard lock(FLock);
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            // The offsets map screen coordinates back into the image. For example, a 30x20 image
            // drawn at (-10, 5) clips to x 0..19 and y 5..24, so screen row 5 reads image row 0
            // starting at image column 10.
            const auto *from = reinterpret_cast<const uint32_t *>(source.constScanLine(y - position.y())) +
                               (clipped.left() - position.x());
            uint32_t *to = FPixels.data() + size_t(y) * size_t(FSize.width()) + clipped.left();
            std::memcpy(to, from, size_t(clipped.width()) * 4);
        }
    }
    Report(clipped);
}

void TVirtualScreen::SetCursorPos(const QPoint &position)
{
    std::lock_guard lock(FLock);
    FCursor = position;
}

QPoint TVirtualScreen::CursorPos() const
{
    std::lock_guard lock(FLock);
    return FCursor;
}

void TVirtualScreen::SetGrabHook(std::function<void()> hook)
{
    std::lock_guard lock(FLock);
    FGrabHook = std::move(hook);
}

bool TVirtualScreen::Copy(const QRect &area, TScreenBuffer &buffer)
{
    // Only an area lying wholly on the screen is copied. An empty or partly outside area fails and
    // leaves buffer untouched.
    if (area.isEmpty() || !QRect(QPoint(0, 0), FSize).contains(area))
        return false;
    std::function<void()> hook;
    {
        std::lock_guard lock(FLock);
        buffer.Resize(area.width(), area.height());
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(buffer.Line(y), FPixels.data() + size_t(area.top() + y) * size_t(FSize.width()) + area.left(),
                        size_t(area.width()) * 4);
        // The hook is copied under the lock and called after the lock is released, so the hook may
        // itself Fill or Draw on this screen.
        hook = FGrabHook;
    }
    if (hook)
        hook();
    return true;
}

int TVirtualScreen::Subscribe(QObject *context, TScreenChangeHandler handler)
{
    std::lock_guard lock(FLock);
    // Ids start at 1, so the grabber can use 0 to mean no subscription.
    const int id = FNextId++;
    FListeners.push_back({id, context, std::make_shared<TScreenChangeHandler>(std::move(handler))});
    return id;
}

void TVirtualScreen::Unsubscribe(int id)
{
    std::lock_guard lock(FLock);
    std::erase_if(FListeners, [id](const TListener &l) { return l.Id == id; });
}

void TVirtualScreen::Report(const QRect &changed)
{
    std::vector<TListener> listeners;
    {
        std::lock_guard lock(FLock);
        // Delivering from a copy lets a handler subscribe or unsubscribe while reports go out. It
        // also keeps the lock free for handlers that grab.
        listeners = FListeners;
    }
    for (const TListener &l : listeners) {
        QObject *context = l.Context.data();
        if (!context)
            continue;
        // The weak handler lets a queued report that arrives after Unsubscribe do nothing.
        std::weak_ptr<TScreenChangeHandler> weak = l.Handler;
        auto deliver = [weak, changed] {
            if (auto handler = weak.lock())
                (*handler)(changed);
        };
        // On the context's own thread the handler runs at once. Otherwise a queued call posted to
        // context runs it there later, and Qt drops that call if context is destroyed first.
        if (context->thread() == QThread::currentThread())
            (*l.Handler)(changed);
        else
            QMetaObject::invokeMethod(context, deliver, Qt::QueuedConnection);
    }
}

TVirtualScreenGrabber::TVirtualScreenGrabber(std::shared_ptr<TVirtualScreen> screen) : FScreen(std::move(screen)) {}

TVirtualScreenGrabber::~TVirtualScreenGrabber() { StopChangeReports(); }

QString TVirtualScreenGrabber::DisplayName() const
{
    return QStringLiteral("virtual:%1x%2").arg(FScreen->Size().width()).arg(FScreen->Size().height());
}

QRect TVirtualScreenGrabber::ScreenGeometry() const { return QRect(QPoint(0, 0), FScreen->Size()); }

QRect TVirtualScreenGrabber::PrimaryGeometry() const { return ScreenGeometry(); }

bool TVirtualScreenGrabber::Grab(const QRect &area, TScreenBuffer &buffer, QString &error)
{
    if (!FScreen->Copy(area, buffer)) {
        error = QString::fromLatin1(ScreenText::OutsideScreen);
        return false;
    }
    return true;
}

bool TVirtualScreenGrabber::StartChangeReports(QObject *context, TScreenChangeHandler handler, QString &)
{
    // A grabber has one subscription at a time, so a new start replaces the old one. The error
    // sentence is never filled, because a virtual screen can always report changes.
    StopChangeReports();
    FSubscription = FScreen->Subscribe(context, std::move(handler));
    return true;
}

void TVirtualScreenGrabber::StopChangeReports()
{
    if (FSubscription)
        FScreen->Unsubscribe(FSubscription);
    FSubscription = 0;
}

QPoint TVirtualScreenGrabber::CursorPos() { return FScreen->CursorPos(); }
