/*
 * Draws the whiteboard by having the gestures paint into a kept image, and forwards the left
 * button, mouse moves, leaving and the Delete key to the gestures unless read-only. FButtonDown
 * pairs each MouseDown with at most one MouseUp. Turning read-only in the middle of a drag ends it
 * with MouseLeave. The right button opens a context menu built anew each time; its actions call
 * the gestures.
 */
#include "ui/WBSurface.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "collab/WhiteboardGestures.h"
#include "ui/Retranslate.h"

namespace {

// A small pen pointing to the bottom-left, its tip the hot spot.
QCursor PenCursor()
{
    // Transparent 20x20 pixmap; the outline runs from the tip at (1, 19) up to the far end between
    // (15, 1) and (19, 5) and back, and the hot spot (1, 19) is that tip.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    QPainterPath body;
    body.moveTo(1, 19);
    body.lineTo(4, 12);
    body.lineTo(15, 1);
    body.lineTo(19, 5);
    body.lineTo(8, 16);
    body.closeSubpath();
    p.drawPath(body);
    p.end();
    return QCursor(pixmap, 1, 19);
}

} // namespace

TWBSurface::TWBSurface(TWBGestures &gestures, QWidget *parent) : QWidget(parent), FGestures(gestures)
{
    setObjectName(QStringLiteral("WBSurface"));
    setMouseTracking(true); // the type tool's preview follows the mouse with the button up
    setFocusPolicy(Qt::ClickFocus);
    // The frame covers the whole widget, so Qt does not erase the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TWBSurface::SetReadOnly(bool readOnly)
{
    // A drag in progress when the right is lost is ended through MouseLeave, because the later
    // release is ignored while read-only.
    if (readOnly && FButtonDown) {
        FButtonDown = false;
        FGestures.MouseLeave();
    }
    FReadOnly = readOnly;
    RefreshCursor();
}

void TWBSurface::RefreshCursor()
{
    if (FReadOnly) {
        unsetCursor();
        return;
    }
    switch (FGestures.Tool()) {
    case wtCursor:
        unsetCursor();
        break;
    case wtPen:
        setCursor(PenCursor());
        break;
    case wtLine:
    case wtRectangle:
    case wtDisc:
        setCursor(Qt::CrossCursor);
        break;
    case wtType:
        setCursor(Qt::IBeamCursor);
        break;
    // The picture tool keeps whatever cursor was set before.
    case wtPicture:
        break;
    }
}

void TWBSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A failed repaint is logged by the painter; the frame is dropped.
    if (FGestures.Paint(size(), FFrame))
        p.drawImage(0, 0, FFrame);
}

void TWBSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The next paint asks the gestures for a frame of the new size.
    update();
}

void TWBSurface::mousePressEvent(QMouseEvent *event)
{
    if (FReadOnly)
        return;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        FButtonDown = true;
        // Shift is passed with the press as the gestures' modifier.
        FGestures.MouseDown(p, event->modifiers().testFlag(Qt::ShiftModifier));
    } else if (event->button() == Qt::RightButton && FGestures.ContextMenuAvailable()) {
        ShowContextMenu(event->globalPosition().toPoint());
    }
}

void TWBSurface::mouseMoveEvent(QMouseEvent *event)
{
    // Moves reach the gestures with no button down as well, through mouse tracking.
    if (!FReadOnly)
        FGestures.MouseMove(event->position().toPoint());
}

void TWBSurface::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a matching left press on this surface is ignored, such as one whose press
    // came while read-only.
    if (FReadOnly || event->button() != Qt::LeftButton || !FButtonDown)
        return;
    FButtonDown = false;
    FGestures.MouseUp(event->position().toPoint());
}

void TWBSurface::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!FReadOnly)
        FGestures.MouseLeave();
}

void TWBSurface::keyPressEvent(QKeyEvent *event)
{
    if (!FReadOnly && event->key() == Qt::Key_Delete) {
        // The key is consumed here even when DeleteKey does nothing, and is not passed on to the
        // base class.
        FGestures.DeleteKey(FToolWindowVisible);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TWBSurface::ShowContextMenu(const QPoint &globalPos)
{
    // The previous menu is deleted; the destroyed handler nulls FMenu, so a menu deleted on close
    // leaves no dangling pointer.
    delete FMenu;
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("WBContextMenu"));
    FMenu->setAttribute(Qt::WA_DeleteOnClose);
    connect(FMenu, &QObject::destroyed, this, [this] { FMenu = nullptr; });
    // Gives each action its translated text, an object name and its triggered handler.
    const auto add = [this](QMenu *menu, const char *name, const char *source, auto action) {
        QAction *a = TrText<TWBSurface>(menu->addAction(QString()), source);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    add(FMenu, "WBBringToFront", QT_TR_NOOP("Bring to Front"), [this] { FGestures.BringToFront(); });
    add(FMenu, "WBSendToBack", QT_TR_NOOP("Send to Back"), [this] { FGestures.SendToBack(); });
    add(FMenu, "WBDelete", QT_TR_NOOP("Delete"), [this] { FGestures.Delete(); });
    QMenu *alpha = TrText<TWBSurface>(FMenu->addMenu(QString()), QT_TR_NOOP("Alpha"));
    alpha->setObjectName(QStringLiteral("WBAlpha"));
    // Tags 1 to 10 give 10% to 100%; for example, tag 3 is shown as "30%" and calls Alpha(3).
    for (int tag = 1; tag <= 10; ++tag) {
        QAction *a = alpha->addAction(QStringLiteral("%1%").arg(tag * 10));
        a->setObjectName(QStringLiteral("WBAlpha%1").arg(tag));
        connect(a, &QAction::triggered, this, [this, tag] { FGestures.Alpha(tag); });
    }
    QMenu *ratio = TrText<TWBSurface>(FMenu->addMenu(QString()), QT_TR_NOOP("Ratio"));
    ratio->setObjectName(QStringLiteral("WBRatio"));
    // The Ratio submenu is always built but shown only when the gestures allow a ratio.
    ratio->menuAction()->setVisible(FGestures.RatioAvailable());
    add(ratio, "WBRatioWidth", QT_TR_NOOP("Width"), [this] { FGestures.RatioWidth(); });
    add(ratio, "WBRatioHeight", QT_TR_NOOP("Height"), [this] { FGestures.RatioHeight(); });
    // Texts are set in the current interface language before the menu pops up.
    Retranslate(*FMenu);
    FMenu->popup(globalPos);
}
