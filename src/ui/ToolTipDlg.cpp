/*
 * Builds a frameless, stay-on-top window with one label, sized to its text, that closes after
 * timeoutMs or on any mouse press, and is deleted when closed. The placement methods use the size
 * that adjustSize gave in the constructor. resizeEvent clips the window to a rounded rectangle
 * whenever its size changes.
 */
#include "ui/ToolTipDlg.h"

#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

TToolTipDlg::TToolTipDlg(const QString &text, int timeoutMs, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Showing the tip does not take activation or focus from the window underneath.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    FText = new QLabel(text, this);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    FText->setFont(font);
    FText->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(FText);
    // Fixes the size now, so that PlaceLeftOf and PlaceAbove can be called before show.
    adjustSize();
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &QWidget::close);
    FTimer.start(timeoutMs);
}

void TToolTipDlg::PlaceLeftOf(const QWidget &list)
{
    const QPoint topLeft = list.mapToGlobal(QPoint(0, 0));
    // Example: a list at x=500 and a tip 200 wide give x = 500 - 10 - 200 = 290.
    move(topLeft.x() - 10 - width(), topLeft.y() + (list.height() - height()) / 2);
}

void TToolTipDlg::PlaceAbove(const QRect &globalSpan)
{
    move(globalSpan.center().x() - width() / 2, globalSpan.top() - 20 - height());
}

void TToolTipDlg::mousePressEvent(QMouseEvent *) { close(); }

void TToolTipDlg::mouseDoubleClickEvent(QMouseEvent *) { close(); }

void TToolTipDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    path.addRoundedRect(rect(), CornerDiameter / 2.0, CornerDiameter / 2.0);
    // The rounded path is flattened to a polygon, because the mask is a pixel region.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
