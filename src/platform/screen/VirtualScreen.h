#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QImage>
#include <QPointer>

#include "platform/screen/ScreenGrabber.h"

// A synthetic screen for the tests and the headless client: it starts black, shows what is drawn
// into it and reports every drawn rectangle to the grabbers that asked for change reports. Any
// thread may draw.
class TVirtualScreen {
public:
    explicit TVirtualScreen(QSize size);

    QSize Size() const { return FSize; }
    void Fill(const QRect &area, uint32_t rgb);
    // Draws image with its top-left corner at position (clipped to the screen).
    void Draw(const QPoint &position, const QImage &image);
    void SetCursorPos(const QPoint &position);
    QPoint CursorPos() const;
    // Called on the grabbing thread right after each grab has copied its pixels (tests use it to
    // change the screen between a grab and what follows it); empty to remove.
    void SetGrabHook(std::function<void()> hook);

    // Used by the virtual grabbers.
    bool Copy(const QRect &area, TScreenBuffer &buffer);
    int Subscribe(QObject *context, TScreenChangeHandler handler);
    void Unsubscribe(int id);

private:
    struct TListener {
        int Id = 0;
        QPointer<QObject> Context;
        std::shared_ptr<TScreenChangeHandler> Handler;
    };
    void Report(const QRect &changed);

    const QSize FSize;
    mutable std::mutex FLock;
    std::vector<uint32_t> FPixels;
    QPoint FCursor;
    std::function<void()> FGrabHook;
    std::vector<TListener> FListeners;
    int FNextId = 1;
};

// A grabber of a virtual screen.
class TVirtualScreenGrabber final : public IScreenGrabber {
public:
    explicit TVirtualScreenGrabber(std::shared_ptr<TVirtualScreen> screen);
    ~TVirtualScreenGrabber() override;

    QString DisplayName() const override;
    QRect ScreenGeometry() const override;
    QRect PrimaryGeometry() const override;
    bool Grab(const QRect &area, TScreenBuffer &buffer, QString &error) override;
    bool StartChangeReports(QObject *context, TScreenChangeHandler handler, QString &error) override;
    void StopChangeReports() override;
    QPoint CursorPos() override;

private:
    std::shared_ptr<TVirtualScreen> FScreen;
    int FSubscription = 0;
};
