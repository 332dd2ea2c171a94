/*
 * Accepts TCP connections and cuts each socket's bytes into packages. Before login, only a login
 * record of the right size is taken. After login, login, ping, clock, mute, private-room and
 * operator-only commands go to their handlers. The remaining commands must come from a member of
 * the addressed conference with the needed right; they are then relayed or passed to the
 * whiteboard, desktop, video or presentation handlers. FConnections holds every accepted
 * participant, while FParticipants holds only registered ones, keyed by ID. A timer times out
 * silent connections, pings idle ones and drives the clock and private-room timeouts.
 */
#include "server/ConfServer.h"

#include <algorithm>

#include <QTcpSocket>
#include <QUrl>

#include "base/LogFile.h"
#include "protocol/SubCodes.h"
#include "server/Participant.h"
#include "server/ServerClock.h"

namespace server {

namespace {

// OnReadyRead reads into a stack buffer of this size, and Feed is applied to each read in turn.
constexpr int ReadChunk = 64 * 1024;

} // namespace

TConfServer::TConfServer(const TServerConfig &config, const QString &dataFolder, QObject *parent)
    : QObject(parent), FConfig(config), FDataFolder(dataFolder)
{
    // Each room takes the rights of its own non-operator accounts, masked to the storable bits;
    // names without an entry fall back to the room's GlobalRights in UserMask.
    for (const auto &[id, room] : FConfig.Rooms) {
        auto r = std::make_unique<TRoom>(room);
        for (const TAccount &a : FConfig.Accounts)
            if (a.RoomID == id && !a.IsOperator)
                r->UserRights.insert(a.Name, a.Rights & Rights::Storable);
        FRooms[id] = std::move(r);
    }
    connect(&FServer, &QTcpServer::newConnection, this, &TConfServer::OnNewConnection);
    // The sweep runs at a quarter of the shortest timeout, clamped to 20..1000 ms. A shortest
    // timeout of 2 s gives 500 ms, 30 s gives 7500 and is clamped to 1000, and 0.05 s gives 12 and
    // is raised to 20.
    const double shortest = std::min({FConfig.ReceiveTimeoutSec, FConfig.PingIntervalSec, FConfig.InvitationTimeoutSec,
                                      FConfig.ClockEchoTimeoutSec});
    FSweep.setInterval(std::clamp(int(shortest * 1000 / 4), 20, 1000));
    connect(&FSweep, &QTimer::timeout, this, &TConfServer::OnSweep);
    FSweep.start();
}

TConfServer::~TConfServer()
{
    // Deletes every connection still held, logged in or not.
    for (TParticipant *p : std::as_const(FConnections))
        delete p;
}

quint16 TConfServer::Listen(const QHostAddress &address, quint16 port)
{
    // Returns the port actually bound, which differs from the argument when 0 is passed and the
    // system chooses one.
    if (!FServer.listen(address, port))
        throw EConfServer(FormatText(QStringLiteral("cannot listen on %s port %d: %s"),
                                     {address.toString(), int(port), FServer.errorString()}));
    return FServer.serverPort();
}

void TConfServer::Shutdown()
{
    FServer.close();
    FSweep.stop();
    // Connections just close: a 266 would tell the clients they were thrown out, so they would not
    // reconnect to the server once it is back.
    for (TParticipant *p : std::as_const(FConnections))
        p->CloseGracefully();
}

TRoom *TConfServer::FindRoom(int32_t confID) const
{
    auto it = FRooms.find(confID);
    return it == FRooms.end() ? nullptr : it->second.get();
}

QString TConfServer::WebBase(const QHostAddress &local) const
{
    if (!FConfig.WebBaseUrl.isEmpty())
        return FConfig.WebBaseUrl;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(local.isNull() ? QStringLiteral("127.0.0.1") : local.toString());
    url.setPort(FWebPort);
    return url.toString();
}

QString TConfServer::StartPage(const TRoom &room, const QHostAddress &local) const
{
    // A page with "://" is used as it is, and one starting with "/" is appended to the web base.
    // Anything else, including an empty page, gives the default page: for ConfID 7, base +
    // "/conference.html?ConfID=7".
    const QString page = room.Config.StartPage;
    if (page.contains(QLatin1String("://")))
        return page;
    if (page.startsWith(QLatin1Char('/')))
        return WebBase(local) + page;
    return WebBase(local) + QStringLiteral("/conference.html?ConfID=") + QString::number(room.Config.ConfID);
}

bool TConfServer::OperatorConnectedFrom(int32_t accountNumber, const QHostAddress &address) const
{
    // Tolerant conversion lets an IPv4-mapped IPv6 peer match the plain IPv4 address.
    for (const TParticipant *p : FParticipants)
        if (p->IsOpen() && p->IsOperator() && p->Account->AccountNumber == accountNumber &&
            p->Socket()->peerAddress().isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Connections

void TConfServer::OnNewConnection()
{
    // All pending connections are drained in one call. LowDelay turns off Nagle's algorithm so
    // that small packets go out at once.
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *p = new TParticipant(socket, FConfig.MaxOutputQueue, this);
        FConnections.insert(p);
        // Removal waits for the event loop, so that no list changes while a packet is relayed.
        connect(p, &TParticipant::Dropped, this, &TConfServer::OnDropped, Qt::QueuedConnection);
        // The lambdas use p as their context, so Qt disconnects them when p is destroyed.
        connect(socket, &QTcpSocket::readyRead, p, [this, p] { OnReadyRead(p); });
        connect(socket, &QTcpSocket::disconnected, p, [p] { p->Abort(QStringLiteral("connection closed")); });
        connect(socket, &QTcpSocket::errorOccurred, p,
                [p, socket](QAbstractSocket::SocketError) { p->Abort(socket->errorString()); });
    }
}

void TConfServer::OnReadyRead(TParticipant *p)
{
    uint8_t buffer[ReadChunk];
    QTcpSocket *socket = p->Socket();
    // Reads until the socket is empty or p closes. Feed may take only part of the bytes, so the
    // inner loop feeds the rest and handles one complete package at a time. A protocol error
    // aborts only this participant.
    while (p->IsOpen()) {
        const qint64 n = socket->read(reinterpret_cast<char *>(buffer), sizeof buffer);
        if (n <= 0)
            return;
        p->LastReceiveMs = MonotonicMs();
        size_t used = 0;
        try {
            while (used < size_t(n) && p->IsOpen()) {
                used += p->Reader.Feed(buffer + used, size_t(n) - used);
                if (p->Reader.HasPackage()) {
                    TPackage pkg = p->Reader.TakePackage();
                    HandlePackage(p, pkg);
                }
            }
        } catch (const EVeltari &e) {
            p->Abort(e.Message());
        }
    }
}

void TConfServer::OnDropped(TParticipant *p)
{
    // A repeated Dropped for the same participant finds nothing to remove and returns.
    if (!FConnections.remove(p))
        return;
    if (p->LoggedIn()) {
        LogFmt(QStringLiteral("%s (ID: %d) left conference %d"), p->Name(), p->ID, p->Room->Main.ConfID);
        FParticipants.remove(p->ID);
        const QList<TConference *> confs = p->Conferences;
        // Leave changes p->Conferences, so a copy is walked, in reverse order, which makes the
        // main conference at index 0 the last one left.
        for (auto it = confs.rbegin(); it != confs.rend(); ++it)
            Leave(p, *it);
        FPrivateRooms.Forget(p);
    }
    p->deleteLater();
}

void TConfServer::OnSweep()
{
    const qint64 now = MonotonicMs();
    const qint64 receiveTimeout = qint64(FConfig.ReceiveTimeoutSec * 1000);
    const qint64 pingInterval = qint64(FConfig.PingIntervalSec * 1000);
    for (TParticipant *p : std::as_const(FConnections)) {
        if (!p->IsOpen())
            continue;
        // The receive timeout is checked before login, so a connection that never sends anything
        // is aborted as well.
        if (now - p->LastReceiveMs > receiveTimeout) {
            p->Abort(QStringLiteral("nothing received for too long"));
            continue;
        }
        if (!p->LoggedIn())
            continue;
        // A ping goes out only when nothing has been written for a whole ping interval.
        if (now - p->LastWriteMs > pingInterval) {
            p->Send(0, p->ID, p->Room->Main.ConfID, cmdPing);
            p->LastPingSentMs = now;
        }
        FClock.Sweep(p, now);
    }
    FPrivateRooms.Sweep(now);
}

// ---------------------------------------------------------------------------------------------
// Membership

void TConfServer::Register(TParticipant *p)
{
    p->ID = FNextID++;
    FParticipants.insert(p->ID, p);
}

uint32_t TConfServer::UserMask(const TParticipant *p) const
{
    return p->Room->UserRights.value(p->Name(), p->Room->GlobalRights);
}

TConference *TConfServer::ConferenceOf(TParticipant *p, int32_t confID) const
{
    // ConfID 0 means the main conference, the first in the list; value(0) gives nullptr when the
    // list is empty.
    if (confID == 0)
        return p->Conferences.value(0);
    for (TConference *c : p->Conferences)
        if (c->ConfID == confID)
            return c;
    return nullptr;
}

void TConfServer::Leave(TParticipant *p, TConference *c)
{
    c->Members.removeAll(p);
    p->Conferences.removeAll(c);
    FWhiteboard.Left(p, c);
    FPresentations.Left(p, c);
    FDesktop.Left(p, c);
    FVideo.Left(p, c);
    // An emptied private room is closed without any notices. Otherwise the remaining members get
    // the new user list and a presence-off for p.
    if (c->IsPrivate() && c->Members.isEmpty()) {
        FPrivateRooms.Close(c);
        return;
    }
    FRoster.SendUserList(c);
    FRoster.SendPresence(c, p, false);
}

void TConfServer::SendToAll(TConference *c, int32_t senderID, uint32_t cmd, const QByteArray &payload,
                            TParticipant *except)
{
    TPackage pkg = TPackage::Build(senderID, 0, c->ConfID, cmd, payload.constData(), size_t(payload.size()));
    // Send is called on a copy of Members, so the loop stays valid if the list changes during a
    // send.
    const QList<TParticipant *> members = c->Members;
    for (TParticipant *m : members)
        if (m != except)
            m->Send(pkg);
}

// ---------------------------------------------------------------------------------------------
// Packets

bool TConfServer::MayUse(const TParticipant *p, uint32_t cmd, const TPackage &pkg) const
{
    // Operators pass every check. For the others, has requires every bit of the right to be set in
    // the mask.
    if (p->IsOperator())
        return true;
    const uint32_t mask = UserMask(p);
    auto has = [mask](uint32_t bit) { return (mask & bit) == bit; };
    switch (cmd) {
    // The client enables chat and talk in private windows by the same rights as in the main one;
    // the private-room rights only let a user open rooms.
    case cmdText:
        return has(Rights::Text);
    case cmdVoice:
        return has(Rights::Voice);
    case cmdWhiteboard: {
        // Opening and closing the page and fetching pictures are for everybody; drawing is not.
        if (pkg.PayloadSize() < 4 || pkg.Payload()[0] != WBConferenceCommandByte)
            return true;
        return pkg.Payload()[3] == wbPictureRequest || has(Rights::Whiteboard);
    }
    case cmdWhiteboardColor:
        return has(Rights::Whiteboard);
    case cmdUrl:
    case cmdViewMode:
    case cmdCoBrowserFeatures:
    case cmdCoBrowserScroll:
        return has(Rights::CoBrowser);
    case cmdPointer:
        return has(Rights::Pointer);
    case cmdAnnotations:
    case cmdAnnotationTool:
        return has(Rights::Annotation);
    case cmdToolSync:
        return has(Rights::SyncTools);
    default:
        return true;
    }
}

void TConfServer::HandlePackage(TParticipant *p, TPackage &pkg)
{
    const uint32_t cmd = pkg.CmdID();
    if (!p->LoggedIn()) {
        // Any first packet other than a login record of the right size closes the connection.
        if (cmd != cmdLogin || pkg.PayloadSize() != LoginRecordSize)
            return p->Abort(QStringLiteral("the first packet is not a login"));
        return FLogin.HandleLogin(p, pkg);
    }
    if (cmd != cmdVoice)
        LogFmt(QStringLiteral("Recv Conf: %x, Sender: %d, Command: %x"), pkg.ConfID(), p->ID, cmd);

    switch (cmd) {
    case cmdLogin:
        if (pkg.PayloadSize() != LoginRecordSize)
            return p->Abort(QStringLiteral("invalid login record"));
        return FLogin.HandleLogin(p, pkg);
    case cmdPing:
        return HandlePing(p);
    case cmdAudioClock:
        return FClock.HandleClock(p, pkg);
    case cmdRights:
    case cmdDismiss:
    case cmdRoomLogin:
    case cmdConfLogging:
    case cmdMailInvitation:
        // A refused operator command is logged and dropped, and the connection stays open.
        if (!p->IsOperator()) {
            LogFmt(QStringLiteral("Command %x from user %s (ID: %d) refused: operators only"), cmd, p->Name(), p->ID);
            return;
        }
        if (cmd == cmdRights)
            return FRights.HandleRights(p, pkg);
        if (cmd == cmdDismiss)
            return FRights.HandleDismiss(p, pkg);
        if (cmd == cmdMailInvitation)
            return FMail.HandleMailInvitation(p, pkg);
        return FRoomControls.HandleRoomControl(p, pkg);
    case cmdLanguage:
        return FLogin.HandleLanguage(p, pkg);
    case cmdMute:
        return HandleMute(p, pkg);
    case cmdPrivateRequest:
        return FPrivateRooms.HandleRequest(p);
    case cmdPrivateRejected:
        return FPrivateRooms.HandleReject(p, pkg);
    default:
        break;
    }

    // From here on, the sender must belong to the addressed conference; otherwise the packet is
    // dropped.
    TConference *c = ConferenceOf(p, pkg.ConfID());
    if (!c) {
        LogFmt(QStringLiteral("Command %x from %d for conference %d dropped: not a member"), cmd, p->ID, pkg.ConfID());
        return;
    }
    if (cmd == cmdLogout) {
        // A logout from a private room leaves only that room; a logout from any other conference
        // closes the connection.
        if (c->IsPrivate())
            return Leave(p, c);
        return p->CloseGracefully();
    }
    if (!MayUse(p, cmd, pkg)) {
        LogFmt(QStringLiteral("Command %x from %s (ID: %d) refused: right not granted"), cmd, p->Name(), p->ID);
        return;
    }
    switch (cmd) {
    case cmdText:
        return HandleText(p, c, pkg);
    case cmdVoice:
        return Relay(c, p, pkg);
    case cmdVoiceState:
        return HandleVoiceState(p, c, pkg);
    case cmdPrivateInvite:
        return FPrivateRooms.HandleInvite(p, c, pkg);
    case cmdWhiteboard:
        return FWhiteboard.HandleWhiteboard(p, c, pkg);
    case cmdDesktop:
        return FDesktop.HandleDesktop(p, c, pkg);
    case cmdVideo:
        return FVideo.HandleVideo(p, c, pkg);
    case cmdPresentation:
        return FPresentations.HandlePresentation(p, c, pkg);
    case cmdPresenter:
        return FPresentations.HandlePresenter(p, c, pkg);
    case cmdAnnotationTool:
    case cmdCoBrowserScroll:
        // The sender's client acts on its own copy: it takes the annotation tool when its 8200
        // comes back, and the annotation owner moves its annotations on its own scroll.
        return Relay(c, p, pkg, true);
    case cmdToolSync:
    case cmdViewMode:
    case cmdPointer:
    case cmdAnnotations:
    case cmdCoBrowserFeatures:
    case cmdWhiteboardColor:
    case cmdUrl:
        return Relay(c, p, pkg);
    default:
        // Server commands (refusals, lists, notices) never come from a client; passing them on
        // would let one participant end another's session.
        LogFmt(QStringLiteral("Command %x from %d dropped: not a client command"), cmd, p->ID);
        return;
    }
}

void TConfServer::Relay(TConference *c, TParticipant *from, TPackage &pkg, bool toSenderToo)
{
    // SenderID is overwritten with the real ID, so a client cannot send in another participant's
    // name.
    pkg.SetSenderID(from->ID);
    const int32_t target = pkg.TargetID();
    const bool voice = pkg.CmdID() == cmdVoice;
    // A targeted packet goes only to that member, and voice is not sent when the member has muted
    // incoming sound. The sender gets a copy if asked, unless it is the target. An unknown target
    // drops the packet.
    if (target != 0) {
        TParticipant *t = c->Member(target);
        if (!t)
            return;
        if (!(voice && t->MutedIncoming))
            t->Send(pkg);
        if (toSenderToo && t != from)
            from->Send(pkg);
        return;
    }
    // A broadcast skips the sender unless toSenderToo is set, skips muted members for voice, and
    // is sent over a copy of the member list.
    const QList<TParticipant *> members = c->Members;
    for (TParticipant *m : members) {
        if (m == from && !toSenderToo)
            continue;
        if (voice && m->MutedIncoming)
            continue;
        m->Send(pkg);
    }
}

void TConfServer::HandleText(TParticipant *p, TConference *c, TPackage &pkg)
{
    // The sender's client shows its own line only when it comes back.
    Relay(c, p, pkg, true);
    // Only broadcast lines of non-private conferences are written, and only when the room's
    // logging is on.
    if (pkg.TargetID() == 0 && !c->IsPrivate() && c->Room->Logging)
        FRoomControls.WriteConferenceLog(c->Room, p, pkg.PayloadBytes());
}

void TConfServer::HandleVoiceState(TParticipant *p, TConference *c, TPackage &pkg)
{
    // A non-empty 3 sets every receiver's clock to its SenderID; only the server may do that.
    if (pkg.PayloadSize() != 0) {
        LogFmt(QStringLiteral("Voice state with payload from %d dropped"), p->ID);
        return;
    }
    Relay(c, p, pkg);
    FClock.Start(p);
}

void TConfServer::HandleMute(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return p->Abort(QStringLiteral("mute without payload"));
    // The first payload byte sets whether incoming voice is held back from this participant in
    // Relay.
    p->MutedIncoming = TMuteState(pkg.Payload()[0]) == TMuteState::Muted;
}

void TConfServer::HandlePing(TParticipant *p)
{
    // Answer a client's keep-alive, but not the client's answer to our own: both sides answer
    // pings, so answering every one would bounce them back and forth for ever.
    const qint64 now = MonotonicMs();
    // With PingIntervalSec 30 and our own ping sent at 100 s, the client's answer at 100.2 s is
    // ignored, but its own ping at 140 s is answered and stored. A negative LastPingSentMs means
    // no ping has been sent yet.
    if (p->LastPingSentMs >= 0 && now - p->LastPingSentMs < qint64(FConfig.PingIntervalSec * 1000))
        return;
    p->LastPingSentMs = now;
    p->Send(0, p->ID, p->Room->Main.ConfID, cmdPing);
}

} // namespace server
