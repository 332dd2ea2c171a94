#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

// A borderless stay-on-top tip: one text in a rounded window that closes itself on a click and
// after its time, and is freed when closed.
class TToolTipDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int Margin = 15;
    static constexpr int CornerDiameter = 48;
    static constexpr int DefaultTimeoutMs = 20000;
    static constexpr int HelpTimeoutMs = 5000;

    explicit TToolTipDlg(const QString &text, int timeoutMs = DefaultTimeoutMs, QWidget *parent = nullptr);

    // The rights tip: right edge 10 pixels left of the list, centred on it vertically.
    void PlaceLeftOf(const QWidget &list);
    // The voice and help tips: centred over the span, bottom 20 pixels above its top.
    void PlaceAbove(const QRect &globalSpan);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *FText;
    QTimer FTimer;
};
