#pragma once

#include <memory>

#include <QProcess>
#include <QRect>
#include <QString>

// The scene program (screen_scene) as a real X client: one window at a place on a display,
// filled with a colour on request.
class TScreenScene {
public:
    TScreenScene(const QString &display, const QRect &window);
    ~TScreenScene();
    // Fills the window with rgb (0xRRGGBB) and returns once the X server has drawn it.
    bool Fill(uint32_t rgb);

private:
    QProcess FProcess;
};
