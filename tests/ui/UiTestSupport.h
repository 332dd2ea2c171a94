#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "tests/support/TestMain.h"
#include "tests/support/WaitUntil.h"

#include "collab/WhiteboardPainter.h"

class QWidget;
class TWBPage;

// Answers the modal windows that come up while a test runs, as a user would. A rule gets the modal
// window and returns true when it has dealt with it; message boxes nobody handles are answered with
// their escape button. Every message box text seen is kept.
class TModalResponder : public QObject {
public:
    TModalResponder();
    using TRule = std::function<bool(QWidget *modal)>;
    void Add(TRule rule) { FRules.append(std::move(rule)); }
    // Answers the first modal window whose object name is name.
    void On(const QString &name, std::function<void(QWidget *)> action);
    QStringList Seen;     // object names (or class names) of the modal windows, in order
    QStringList BoxTexts; // texts of the message boxes

private:
    void Check();
    QTimer FTimer;
    QList<TRule> FRules;
    QWidget *FLast = nullptr;
};

// The message box buttons by role.
void ClickBoxButton(QWidget *box, int standardButton);

// On a whiteboard page: the tool chosen by its button in the tool window (directly while the page
// has none), then a drag with the left button from one point to the other.
void DrawOnWhiteBoard(TWBPage &page, TWBTool tool, QPoint from, QPoint to);
