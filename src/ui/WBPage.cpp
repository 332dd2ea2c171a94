/*
 * Hosts one conference window's whiteboard and ties its board and gestures to that conference. A
 * non-spontaneous show opens the board at the surface's size and sends the opened notice; a hide
 * sends the hidden notice and closes it. Outgoing board commands, notices and canvas colours go
 * through the conference protocol only while logged in. Incoming whiteboard and colour packages
 * are handed to the board. ApplyRights runs after every change of rights, connection, user list or
 * open state, and sets the surface read-only and creates, shows or hides the tool window.
 */
#include "ui/WBPage.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "base/LogFile.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "client/Users.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "ui/MessageBoxes.h"
#include "ui/Retranslate.h"
#include "ui/WBSurface.h"
#include "ui/WBTools.h"

TWBPage::TWBPage(TConference &conference, TParticipants &people, QWidget *parent)
    : QWidget(parent), FConference(&conference), FPeople(&people)
{
    setObjectName(QStringLiteral("WhiteBoardPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Surface = new TWBSurface(FGestures, this);
    layout->addWidget(Surface);

    // The conference id is read at each send, so a changed WindowConfID is followed; with no
    // conference it is 0, and the payload is then dropped anyway by the logged-in check.
    FBoard.OnSendCommand = WBConferenceSender([this] { return FConference ? FConference->WindowConfID : 0; },
                                              [this](int32_t confID, uint32_t cmdID, const QByteArray &payload) {
                                                  if (FConference && FConference->IsLoggedIn)
                                                      FConference->Protocol().SendPackage(
                                                          confID, cmdID, payload.constData(), size_t(payload.size()));
                                              });
    FBoard.OnRepaint = [this] { Surface->update(); };
    FBoard.OnCanvasColor = [this](uint32_t color) { SendCanvasColor(color); };
    FGestures.OnRepaint = [this] { Surface->update(); };
    FGestures.OnStyleControls = [this](const TWBStyleControls &) {
        if (FTools)
            FTools->RefreshColors();
    };
    FGestures.OnMessage = [this](const QString &text) { MessageDlg(this, text, TMsgDlgType::Warning); };

    // Both handlers capture this; the destructor clears them, so the conference does not call into
    // a deleted page.
    conference.SetHandler(cmdWhiteboard, [this](TConference &, int32_t, int32_t, QByteArrayView p) { Received(p); });
    conference.SetHandler(cmdWhiteboardColor,
                          [this](TConference &, int32_t, int32_t, QByteArrayView p) { ColorReceived(p); });
    // A new connection starts from the server's page.
    connect(&conference, &TConference::SessionCleared, this, [this] {
        // Only an open board is emptied and reopened; a closed one gets the page when it is next
        // shown.
        if (FBoard.IsOpen()) {
            FGestures.Reset();
            FBoard.Close();
            FBoard.Open();
        }
        ApplyRights();
    });
    connect(&conference, &TConference::Connected, this, [this] {
        // An open page announces itself again on each connection, so the server sends the page to
        // it.
        if (FBoard.IsOpen())
            SendNotice(WBConferencePageOpened);
        ApplyRights();
    });
    connect(&people, &TParticipants::RightsReceived, this, &TWBPage::ApplyRights);
    connect(&people, &TParticipants::IndividualRightsReceived, this, &TWBPage::ApplyRights);
    connect(&people, &TParticipants::UserListApplied, this, &TWBPage::ListApplied);
    ApplyRights();
}

TWBPage::~TWBPage()
{
    // The tool window's parent is the top-level window, not the page, so it would outlive the page
    // without this delete; a null FTools makes it a no-op.
    delete FTools;
    if (FConference) {
        FConference->SetHandler(cmdWhiteboard, nullptr);
        FConference->SetHandler(cmdWhiteboardColor, nullptr);
    }
}

void TWBPage::RememberCaption()
{
    RetranslateDetail::Remember(this, "tab", staticMetaObject.className(), QT_TR_NOOP("White Board"));
}

TfmWBTools *TWBPage::Tools() const { return FTools; }

bool TWBPage::Writable() const { return FPeople && FPeople->HasRight(riWhiteBoard); }

void TWBPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new showing of the page.
    if (!event->spontaneous() && !FBoard.IsOpen())
        OpenPage();
}

void TWBPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide, such as minimising, keeps the board open and sends no notice.
    if (!event->spontaneous() && FBoard.IsOpen())
        ClosePage();
}

void TWBPage::OpenPage()
{
    FGestures.Reset();
    // The board takes the surface's size only at opening; resizes after that do not reach it here.
    FBoard.Width = Surface->width();
    FBoard.Height = Surface->height();
    FBoard.Open();
    SendNotice(WBConferencePageOpened);
    ApplyRights();
}

void TWBPage::ClosePage()
{
    SendNotice(WBConferencePageHidden);
    FGestures.Reset();
    FBoard.Close();
    ApplyRights();
}

void TWBPage::SendNotice(uint8_t notice)
{
    if (FConference && FConference->IsLoggedIn)
        FConference->Protocol().SendPackage(FConference->WindowConfID, cmdWhiteboard, &notice, 1);
}

void TWBPage::Received(QByteArrayView payload)
{
    // A payload that does not unwrap to a command is dropped silently.
    const std::optional<QByteArray> command = WBCommandFromConferencePayload(payload.toByteArray());
    if (!command)
        return;
    LogFmt(QStringLiteral("WB Received: %d"), int(uint8_t(command->at(2))));
    // Commands arriving while the page is closed are dropped; opening the page asks the server for
    // the page again.
    if (FBoard.IsOpen())
        FBoard.Receive(*command);
}

void TWBPage::ColorReceived(QByteArrayView payload)
{
    // The colour is applied to the board even while it is closed, so reopening shows it.
    if (const std::optional<uint32_t> color = WBCanvasColorFromPayload(payload.toByteArray())) {
        FBoard.SetCanvasColor(*color);
        if (FTools)
            FTools->RefreshColors();
    }
}

void TWBPage::SendCanvasColor(uint32_t color)
{
    if (!FConference || !FConference->IsLoggedIn)
        return;
    const QByteArray payload = WBCanvasColorPayload(color);
    FConference->Protocol().SendPackage(FConference->WindowConfID, cmdWhiteboardColor, payload.constData(),
                                        size_t(payload.size()));
}

void TWBPage::ListApplied()
{
    // A newcomer learns the canvas colour from those who draw.
    if (FBoard.IsOpen() && Writable())
        SendCanvasColor(FBoard.CanvasColor());
    ApplyRights();
}

void TWBPage::ApplyRights()
{
    const bool writable = Writable();
    Surface->SetReadOnly(!writable);
    // The tool window is wanted only when the user may write and the board is open; losing either
    // hides it but keeps it for reuse.
    const bool toolsWanted = writable && FBoard.IsOpen();
    if (toolsWanted && !FTools) {
        // Made once, floating over the top-level window and placed at the surface's top-left
        // corner in screen coordinates; later calls only show or hide it.
        FTools = new TfmWBTools(FBoard, FGestures, window());
        connect(FTools, &TfmWBTools::ToolChanged, Surface, &TWBSurface::RefreshCursor);
        FTools->move(Surface->mapToGlobal(QPoint(0, 0)));
    }
    if (FTools) {
        // The check is resynced with the gestures, whose tool may have been reset by OpenPage or
        // SessionCleared.
        if (toolsWanted)
            FTools->RefreshTool();
        FTools->setVisible(toolsWanted);
    }
    // The surface needs this so that Delete acts only while the tools show.
    Surface->SetToolWindowVisible(toolsWanted);
    Surface->RefreshCursor();
}
