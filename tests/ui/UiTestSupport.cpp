/*
 * Helpers for driving the UI in tests. A responder polls every 20 ms for the active modal window
 * and answers it with the first rule that matches. It records each newly opened modal window once.
 * Separate helpers press a message-box button by its role and drag a tool over a whiteboard page.
 */
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "ui/WBPage.h"
#include "ui/WBSurface.h"
#include "ui/WBTools.h"

TModalResponder::TModalResponder()
{
    FTimer.setInterval(20);
    connect(&FTimer, &QTimer::timeout, this, &TModalResponder::Check);
    FTimer.start();
}

void TModalResponder::On(const QString &name, std::function<void(QWidget *)> action)
{
    // The rule returns false for other names, so the rules after it still get a chance at the
    // window.
    Add([name, action](QWidget *modal) {
        if (modal->objectName() != name)
            return false;
        action(modal);
        return true;
    });
}

void TModalResponder::Check()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // FLast keeps Seen and BoxTexts from gaining one entry per tick while the same window stays
    // open.
    if (modal != FLast) {
        FLast = modal;
        Seen << (modal->objectName().isEmpty() ? QString::fromLatin1(modal->metaObject()->className())
                                               : modal->objectName());
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            BoxTexts << box->text();
    }
    // One answer per tick: the rule may open the next modal window.
    FTimer.stop();
    // With the timer stopped, Check is not entered again while a rule is acting. Rules are tried
    // in the order they were added.
    bool handled = false;
    for (const TRule &rule : std::as_const(FRules))
        if (rule(modal)) {
            handled = true;
            break;
        }
    // Escape triggers a message box's escape button. Any other modal window that no rule handles
    // stays open and is tried again on the next tick.
    if (!handled)
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            QTest::keyClick(box, Qt::Key_Escape);
    // If the window is still active it keeps counting as seen; once it has closed, the next window
    // is recorded even if it reuses the same address.
    FLast = QApplication::activeModalWidget() == modal ? modal : nullptr;
    FTimer.start();
}

void ClickBoxButton(QWidget *box, int standardButton)
{
    auto *b = qobject_cast<QMessageBox *>(box);
    // Nothing happens when box is not a message box or lacks the button. standardButton is a
    // QMessageBox::StandardButton value.
    if (b && b->button(QMessageBox::StandardButton(standardButton)))
        b->button(QMessageBox::StandardButton(standardButton))->click();
}

void DrawOnWhiteBoard(TWBPage &page, TWBTool tool, QPoint from, QPoint to)
{
    if (TfmWBTools *tools = page.Tools())
        tools->ToolButton(tool)->click();
    else
        page.Gestures().SelectTool(tool);
    QTest::mousePress(page.Surface, Qt::LeftButton, {}, from);
    // A drag from (10,10) to (50,30) passes through (30,20), so the surface gets a move before the
    // end point.
    QTest::mouseMove(page.Surface, (from + to) / 2);
    QTest::mouseMove(page.Surface, to);
    QTest::mouseRelease(page.Surface, Qt::LeftButton, {}, to);
}
