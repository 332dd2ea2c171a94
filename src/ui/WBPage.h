#pragma once

#include <QPointer>
#include <QWidget>

#include "collab/WhiteboardGestures.h"
#include "collab/wbcomp.h"

class TConference;
class TParticipants;
class TWBSurface;
class TfmWBTools;

// The "White Board" page of a conference window. The page's whiteboard talks to the window's own
// conference: showing the page opens it and tells the conference (command 15 with byte 1, to which
// the server answers with the page so far), hiding it tells so (byte 2) and closes it. Without the
// White Board right the page only shows what the others draw.
class TWBPage : public QWidget {
    Q_OBJECT
public:
    TWBPage(TConference &conference, TParticipants &people, QWidget *parent = nullptr);
    ~TWBPage() override;

    // The caption of the page's tab in the interface language; call once the page is in its page control.
    void RememberCaption();

    TWhiteBoard &Board() { return FBoard; }
    TWBGestures &Gestures() { return FGestures; }
    TWBSurface *Surface = nullptr;
    // While the page is open and the user holds the right; null otherwise.
    TfmWBTools *Tools() const;
    bool Writable() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void OpenPage();
    void ClosePage();
    void Received(QByteArrayView payload);
    void ColorReceived(QByteArrayView payload);
    void SendCanvasColor(uint32_t color);
    void SendNotice(uint8_t notice);
    // Read-only surface and tool window after the rights.
    void ApplyRights();
    void ListApplied();

    TWhiteBoard FBoard;
    TWBGestures FGestures{FBoard};
    QPointer<TConference> FConference;
    QPointer<TParticipants> FPeople;
    QPointer<TfmWBTools> FTools;
};
