#pragma once

#include <QImage>
#include <QWidget>

class QMenu;
class TWBGestures;

// The drawing surface of the whiteboard page: hands mouse and keys to the gestures and shows the
// page that they paint. Without the White Board right it only shows.
class TWBSurface : public QWidget {
    Q_OBJECT
public:
    TWBSurface(TWBGestures &gestures, QWidget *parent = nullptr);

    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return FReadOnly; }
    // The Delete key acts only while the tool window shows; the page tells.
    void SetToolWindowVisible(bool visible) { FToolWindowVisible = visible; }
    // The cursor of the current tool.
    void RefreshCursor();
    // The context menu while it is open (the tests pick its actions).
    QMenu *ContextMenu() const { return FMenu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowContextMenu(const QPoint &globalPos);

    TWBGestures &FGestures;
    // The page as last painted; kept so that frames of one size reuse it.
    QImage FFrame;
    QMenu *FMenu = nullptr;
    bool FReadOnly = false;
    bool FToolWindowVisible = false;
    bool FButtonDown = false;
};
