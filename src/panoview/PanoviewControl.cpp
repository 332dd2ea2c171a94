/*
 * Drives one desktop broadcast from this client's side, as broadcaster or viewer, through a small
 * mode machine. Broadcast() or View() moves from None into a role and sends a Request or Join op.
 * The server's cmdDesktop payloads come back through Received(), which dispatches on their first
 * byte. A SetUp op either starts capture (StartCapture builds the TPanoview and its TPVThread
 * sender) or admits the viewer, while Refused and Ended ops, Close() and a lost session all return
 * to None. FBroadcastUp records whether the server confirmed the session, and StopSending() tears
 * down the thread, the capture and any grabber held between request and grant.
 */
#include "panoview/PanoviewControl.h"

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "client/Users.h"
#include "client/ViewSync.h"
#include "panoview/PVThread.h"
#include "panoview/Panoview.h"
#include "protocol/Commands.h"
#include "protocol/SubCodes.h"
#include "protocol/VeskProtocol.h"

// Registers the desktop command handler and the desktop tool sync; the destructor removes both
// again.
TPanoviewControl::TPanoviewControl(TConference &main, TParticipants &participants, TViewSync &viewSync)
    : FMain(main), FParticipants(participants), FViewSync(viewSync), FStatus(Msg(TMsg::sPVInit))
{
    // The default factory opens a grabber on the process's screen backend; SetGrabberFactory
    // replaces it for later broadcasts.
    FGrabberFactory = [](QString &error) { return OpenScreenGrabber(ScreenBackend(), error); };
    FMain.SetHandler(cmdDesktop,
                     [this](TConference &, int32_t, int32_t, QByteArrayView payload) { Received(payload); });
    // A tool-sync request for the desktop page calls View(), which acts only while idle.
    FViewSync.JoinToolSync(TToolSync::Desktop, [this] { View(); });
    connect(&FViewSync, &TViewSync::SessionStateArrived, this, &TPanoviewControl::SessionStateArrived);
    connect(&FMain, &TConference::SessionCleared, this, &TPanoviewControl::SessionLost);
    connect(&FViewer, &TPanoviewViewer::TileApplied, this, &TPanoviewControl::TileApplied);
}

TPanoviewControl::~TPanoviewControl()
{
    // Stops the sender thread and capture before the handlers go; unlike Close(), nothing is sent
    // to the server here.
    StopSending();
    FViewSync.LeaveToolSync(TToolSync::Desktop);
    FMain.SetHandler(cmdDesktop, nullptr);
}

// True only while idle and when the participants grant riPanoview.
bool TPanoviewControl::MayBroadcast() const { return FMode == TMode::None && FParticipants.HasRight(riPanoview); }

bool TPanoviewControl::Broadcast(const QRect &area, int encoding)
{
    if (FMode != TMode::None)
        return false;
    if (encoding != pveJpeg && encoding != pveGif)
        throw EPanoview(PanoviewText::BadEncoding);
    // Uses the same side limit as the viewer's Setup, so 9000x100 is refused here rather than by
    // every viewer.
    if (area.width() < 1 || area.height() < 1 || area.width() > TPanoviewViewer::MaxSide ||
        area.height() > TPanoviewViewer::MaxSide)
        throw EPanoview(PanoviewText::AreaOutsideScreen);
    // Checked before asking the server, so that a broadcast nobody can see is never announced.
    QString error;
    std::unique_ptr<IScreenGrabber> grabber = FGrabberFactory(error);
    if (!grabber)
        throw EPanoview(QStringLiteral("%1: %2").arg(QLatin1String(PanoviewText::CannotInitializeHook), error));
    if (TPanoview::HookActive(grabber->DisplayName()))
        throw EPanoview(Msg(TMsg::sPVAlreadyRunning));
    // An area wholly off the screen intersects to an invalid rect, e.g. (5000,0,100,100) on a
    // 1920x1080 screen.
    if (!(area & grabber->ScreenGeometry()).isValid())
        throw EPanoview(PanoviewText::AreaOutsideScreen);

    // The grabber opened for the checks is kept, and StartCapture reuses it after the grant
    // instead of opening another.
    FPendingGrabber = std::move(grabber);
    FRequestedArea = area;
    FEncoding = encoding;
    FBroadcastUp = false;
    // The mode changes before the request goes out, so a second Broadcast or View while the answer
    // is awaited returns false.
    SetMode(TMode::Broadcaster);
    SendOp(uint8_t(TDesktopOp::Request));
    return true;
}

bool TPanoviewControl::View()
{
    if (FMode != TMode::None)
        return false;
    FBroadcastUp = false;
    SetMode(TMode::Viewer);
    SendOp(uint8_t(TDesktopOp::Join));
    return true;
}

void TPanoviewControl::Close()
{
    if (FMode == TMode::None)
        return;
    if (FBroadcastUp)
        ChatBold(Msg(TMsg::sPVSessionClosedByTheUser));
    FBroadcastUp = false;
    StopSending();
    SendOp(uint8_t(TDesktopOp::Leave));
    FViewer.Clear();
    FCaptureArea = QRect();
    SetMode(TMode::None);
}

void TPanoviewControl::Received(QByteArrayView payload)
{
    if (payload.isEmpty() || (payload.size() == 1 && payload[0] == '\0'))
        return;
    // Everything after the op byte is copied once for the handlers; ops without a body ignore it.
    const QByteArray rest = payload.sliced(1).toByteArray();
    switch (TDesktopOp(uint8_t(payload[0]))) {
    case TDesktopOp::SetUp:
        return SetUp();
    case TDesktopOp::Refused:
        return RefusedReceived(rest);
    case TDesktopOp::Ended:
        return EndedReceived();
    case TDesktopOp::Area:
        // Grid and tile ops matter only to a viewer; in any other mode they are dropped.
        if (FMode == TMode::Viewer && FViewer.Setup(rest))
            emit SetupReceived(FViewer.Encoding(), FViewer.Picture().width(), FViewer.Picture().height());
        return;
    case TDesktopOp::ViewerTile:
        if (FMode == TMode::Viewer)
            FViewer.ApplyTile(rest);
        return;
    default: // 9 and anything unknown: no effect
        return;
    }
}

void TPanoviewControl::SetUp()
{
    if (FMode == TMode::Broadcaster) {
        // A repeated SetUp for a broadcaster is ignored once FBroadcastUp is set, so capture
        // starts once per grant.
        if (FBroadcastUp)
            return;
        FBroadcastUp = true;
        return StartCapture();
    }
    if (FMode != TMode::Viewer)
        return;
    FBroadcastUp = true;
    // The viewer now waits for a whole-area picture; ApplyTile clears that flag when one arrives.
    FViewer.ExpectFirstPicture();
    SetStatus(Msg(TMsg::sPVClientInitialized));
    ChatBold(FStatus);
    emit Admitted();
}

void TPanoviewControl::StartCapture()
{
    try {
        // Normally the grabber from Broadcast is here; a new one is opened only when it is gone.
        if (!FPendingGrabber) {
            QString error;
            FPendingGrabber = FGrabberFactory(error);
            if (!FPendingGrabber)
                throw EPanoview(QStringLiteral("%1: %2").arg(QLatin1String(PanoviewText::CannotInitializeHook), error));
        }
        FCapture = std::make_unique<TPanoview>(std::move(FPendingGrabber));
        FCapture->Setup(TPanoview::DefaultTileWidth, TPanoview::DefaultTileHeight, FEncoding, FRequestedArea.left(),
                        FRequestedArea.top(), FRequestedArea.width(), FRequestedArea.height());
        FCapture->Start(true);
    } catch (const EPanoview &e) {
        FCapture.reset();
        FPendingGrabber.reset();
        const QString message = e.Message();
        LogMsg(QStringLiteral("Panoview: ") + message);
        emit StartFailed(message);
        // As leaving the page: the server hears that the broadcast is over.
        FBroadcastUp = false;
        return Close();
    }
    // The size announced is the clamped area, so that the viewers' grid matches the tiles.
    FCaptureArea = FCapture->CaptureArea();
    // Body of the Area op: encoding, width and height as decimal text split by FieldSeparator,
    // e.g. JPEG at 800x540 gives 1, 800, 540.
    SendOp(uint8_t(TDesktopOp::Area), QByteArray::number(FEncoding) + FieldSeparator +
                                          QByteArray::number(FCaptureArea.width()) + FieldSeparator +
                                          QByteArray::number(FCaptureArea.height()));
    SetStatus(Msg(TMsg::sPVEmiterInitialized));
    // The sender thread gets the protocol, the conference id and the capture; its callback marks
    // the desktop page shown in the tool sync.
    FThread = std::make_unique<TPVThread>(FMain.Protocol(), FMain.WindowConfID, *FCapture, this,
                                          [this] { FViewSync.PageShown(TToolSync::Desktop); });
    FThread->start();
    ChatBold(FStatus);
    emit Granted(FCaptureArea, FEncoding);
}

void TPanoviewControl::RefusedReceived(const QByteArray &text)
{
    if (FMode == TMode::None)
        return;
    FBroadcastUp = false;
    // The server's text runs up to its first zero byte, or to the end when there is none.
    const QString serverText = WireText(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')));
    const QString message =
        FMode == TMode::Broadcaster ? MsgFmt(TMsg::sPVRequestRefused, serverText) : Msg(TMsg::sPVConnectRefused);
    emit Refused(message, serverText);
    Close();
}

void TPanoviewControl::EndedReceived()
{
    if (FMode == TMode::None)
        return;
    FBroadcastUp = false;
    // Whether a grid arrived picks the text: client text for a viewer that got an Area op, emitter
    // text otherwise. It is read before Clear() wipes the grid.
    SetStatus(Msg(FViewer.HasGrid() ? TMsg::sPVClientDisconnected : TMsg::sPVEmiterDisconnected));
    FViewer.Clear();
    ChatBold(FStatus);
    emit Ended();
    // Close() still sends Leave after the server's end; FBroadcastUp was cleared, so no
    // user-closed line is added.
    Close();
}

void TPanoviewControl::StopSending()
{
    // The thread goes first: it takes tiles from the capture side until it has stopped.
    if (FThread)
        FThread->Stop();
    if (FCapture)
        FCapture->Stop();
    // Resets in the same order, so the thread is destroyed before the capture it reads from.
    FThread.reset();
    FCapture.reset();
    FPendingGrabber.reset();
}

void TPanoviewControl::SessionStateArrived(const TSessionState &state)
{
    // Only an idle client with a named broadcaster is asked; the answer is handled by whoever
    // receives the signal.
    if (state.Broadcaster.isEmpty() || FMode != TMode::None)
        return;
    emit ViewQuestion(state.Broadcaster, MsgFmt(TMsg::sPanoviewInUseByUser, state.Broadcaster));
}

void TPanoviewControl::SessionLost()
{
    // The server has forgotten the broadcast with the connection: nothing is sent.
    FBroadcastUp = false;
    StopSending();
    FViewer.Clear();
    FCaptureArea = QRect();
    // Unlike Close(), the viewer's picture and the mode are reset without a Leave op or a chat
    // line.
    SetMode(TMode::None);
}

void TPanoviewControl::SetMode(TMode mode)
{
    // ModeChanged fires only on a real change, so a repeated Close() or SessionLost emits nothing.
    if (FMode == mode)
        return;
    FMode = mode;
    emit ModeChanged(mode);
}

void TPanoviewControl::SetStatus(const QString &status)
{
    FStatus = status;
    emit StatusChanged(status);
}

void TPanoviewControl::ChatBold(const QString &text)
{
    // The text is HTML-escaped before it is wrapped in bold, so markup inside a status or server
    // text shows literally.
    FMain.View().AddChat(QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()));
}

void TPanoviewControl::SendOp(uint8_t op, const QByteArray &rest)
{
    // Without a login nothing is sent, silently, while callers still change mode.
    if (!FMain.IsLoggedIn)
        return;
    // One op byte followed by the body; Join with no body is a single byte.
    const QByteArray payload = QByteArray(1, char(op)) + rest;
    FMain.Protocol().SendPackage(FMain.WindowConfID, cmdDesktop, payload.constData(), size_t(payload.size()));
}
