/*
 * Picks the process's screen capture backend, keeps it and opens grabbers for it.
 * ChooseScreenBackend turns an option or the session's environment into a TScreenBackend.
 * ScreenBackend keeps one backend per process behind a mutex, choosing it on first use unless
 * SetScreenBackend came first. OpenScreenGrabber builds a virtual or X11 grabber from whichever
 * backend it is given.
 */
#include "platform/screen/ScreenGrabber.h"

#include <mutex>

#include <QRegularExpression>

#include "platform/screen/VirtualScreen.h"
#include "platform/screen/X11ScreenGrabber.h"

namespace {
constexpr int MaxVirtualSide = 8192;
}

bool ParseScreenOption(const QString &option, QSize &size, QString &error)
{
    // The digit limit keeps toInt from overflowing. A string that does not match leaves both sides
    // at 0, so it fails the range test below with the same sentence. For example,
    // "virtual:800x600" gives 800 x 600, and "virtual:9000x10" is refused.
    static const QRegularExpression form(QStringLiteral("^virtual:([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(option);
    const int width = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int height = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > MaxVirtualSide || height > MaxVirtualSide) {
        error = QStringLiteral("--screen takes virtual:WIDTHxHEIGHT, each 1..%1").arg(MaxVirtualSide);
        return false;
    }
    size = QSize(width, height);
    return true;
}

TScreenBackend ChooseScreenBackend(const QString &option)
{
    TScreenBackend backend;
    // A non-empty option decides alone. A bad one gives Kind None with the parse sentence rather
    // than falling back to the X display.
    if (!option.isEmpty()) {
        QSize size;
        QString error;
        if (!ParseScreenOption(option, size, error)) {
            backend.Refusal = error;
            backend.Status = QStringLiteral("Screen: none (%1)").arg(error);
            return backend;
        }
        backend.Kind = TScreenBackendKind::Virtual;
        backend.Screen = std::make_shared<TVirtualScreen>(size);
        backend.Status = QStringLiteral("Screen: virtual screen of %1 x %2").arg(size.width()).arg(size.height());
        return backend;
    }
    // Under Wayland an X display shows only the X clients, so grabbing it would show holes.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        backend.Refusal = QString::fromLatin1(ScreenText::Wayland);
    } else if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        backend.Refusal = QString::fromLatin1(ScreenText::NoDisplay);
    } else {
        backend.Kind = TScreenBackendKind::X11;
        backend.Display = qEnvironmentVariable("DISPLAY");
        backend.Status = QStringLiteral("Screen: X display %1").arg(backend.Display);
        return backend;
    }
    // Both refusal branches reach here with Kind still None and the reason in Refusal.
    backend.Status = QStringLiteral("Screen: none (%1)").arg(backend.Refusal);
    return backend;
}

namespace {
std::mutex BackendLock;
std::unique_ptr<TScreenBackend> CurrentBackend;
} // namespace

TScreenBackend ScreenBackend()
{
    // The lock also covers the lazy choice, so concurrent first calls choose only once.
    std::lock_guard lock(BackendLock);
    if (!CurrentBackend)
        CurrentBackend = std::make_unique<TScreenBackend>(ChooseScreenBackend());
    // Returns a copy, so a later SetScreenBackend does not change what a caller already holds. A
    // virtual Screen is still shared between copies, because only its pointer is copied.
    return *CurrentBackend;
}

void SetScreenBackend(TScreenBackend backend)
{
    std::lock_guard lock(BackendLock);
    CurrentBackend = std::make_unique<TScreenBackend>(std::move(backend));
}

std::unique_ptr<IScreenGrabber> OpenScreenGrabber(const TScreenBackend &backend, QString &error)
{
    switch (backend.Kind) {
    case TScreenBackendKind::Virtual:
        return std::make_unique<TVirtualScreenGrabber>(backend.Screen);
    case TScreenBackendKind::X11:
        return OpenX11ScreenGrabber(backend.Display, error);
    case TScreenBackendKind::None:
        break;
    }
    // A None backend without a Refusal, such as a default one passed to SetScreenBackend, is
    // reported as having no display.
    error = backend.Refusal.isEmpty() ? QString::fromLatin1(ScreenText::NoDisplay) : backend.Refusal;
    return nullptr;
}
