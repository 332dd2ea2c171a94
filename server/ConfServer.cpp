#include "server/ConfServer.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QTime>
#include <QTcpSocket>
#include <QUrl>

#include "base/LogFile.h"
#include "server/Mail.h"
#include "server/Participant.h"
#include "server/ServerClock.h"
#include "server/WebSite.h"
#include "base/WireText.h"
#include "base/LittleEndian.h"

namespace server {

namespace {

constexpr int ClockRounds = 5;
constexpr qsizetype MaxMailInvitation = 64 * 1024;
constexpr int MaxVideoBroadcasters = 16;
constexpr int MaxDesktopSide = 8192;
constexpr int ReadChunk = 64 * 1024;

QByteArray Latin1(const QString &s) { return s.toLatin1(); }

QString HtmlEscaped(const QString &s) { return s.toHtmlEscaped(); }

// Decimal numbers of a field list inside a desktop payload: separated by 0xFF, a zero byte
// also ends a number.
QList<QByteArray> SplitNumbers(const QByteArray &data, int count, qsizetype &end)
{
    QList<QByteArray> numbers;
    qsizetype pos = 0;
    while (numbers.size() < count && pos <= data.size()) {
        qsizetype sep = data.indexOf('\xFF', pos);
        if (sep < 0)
            sep = data.size();
        QByteArray field = data.mid(pos, sep - pos);
        const qsizetype zero = field.indexOf('\0');
        if (zero >= 0)
            field.truncate(zero);
        numbers.append(field);
        pos = sep + 1;
    }
    end = std::min(pos, data.size());
    return numbers;
}

} // namespace

TConfServer::TConfServer(const TServerConfig &config, const QString &dataFolder, QObject *parent)
    : QObject(parent), FConfig(config), FDataFolder(dataFolder)
{
    for (const auto &[id, room] : FConfig.Rooms) {
        auto r = std::make_unique<TRoom>(room);
        for (const TAccount &a : FConfig.Accounts)
            if (a.RoomID == id && !a.IsOperator)
                r->UserRights.insert(a.Name, a.Rights & Rights::Storable);
        FRooms[id] = std::move(r);
    }
    connect(&FServer, &QTcpServer::newConnection, this, &TConfServer::OnNewConnection);
    const double shortest = std::min({FConfig.ReceiveTimeoutSec, FConfig.PingIntervalSec, FConfig.InvitationTimeoutSec,
                                      FConfig.ClockEchoTimeoutSec});
    FSweep.setInterval(std::clamp(int(shortest * 1000 / 4), 20, 1000));
    connect(&FSweep, &QTimer::timeout, this, &TConfServer::OnSweep);
    FSweep.start();
}

TConfServer::~TConfServer()
{
    for (TParticipant *p : std::as_const(FConnections))
        delete p;
}

quint16 TConfServer::Listen(const QHostAddress &address, quint16 port)
{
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
    const QString page = room.Config.StartPage;
    if (page.contains(QLatin1String("://")))
        return page;
    if (page.startsWith(QLatin1Char('/')))
        return WebBase(local) + page;
    return WebBase(local) + QStringLiteral("/conference.html?ConfID=") + QString::number(room.Config.ConfID);
}

bool TConfServer::OperatorConnectedFrom(int32_t accountNumber, const QHostAddress &address) const
{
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
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *p = new TParticipant(socket, FConfig.MaxOutputQueue, this);
        FConnections.insert(p);
        // Removal waits for the event loop, so that no list changes while a packet is relayed.
        connect(p, &TParticipant::Dropped, this, &TConfServer::OnDropped, Qt::QueuedConnection);
        connect(socket, &QTcpSocket::readyRead, p, [this, p] { OnReadyRead(p); });
        connect(socket, &QTcpSocket::disconnected, p, [p] { p->Abort(QStringLiteral("connection closed")); });
        connect(socket, &QTcpSocket::errorOccurred, p, [p, socket](QAbstractSocket::SocketError) {
            p->Abort(socket->errorString());
        });
    }
}

void TConfServer::OnReadyRead(TParticipant *p)
{
    uint8_t buffer[ReadChunk];
    QTcpSocket *socket = p->Socket();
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
    if (!FConnections.remove(p))
        return;
    if (p->LoggedIn()) {
        LogFmt(QStringLiteral("%s (ID: %d) left conference %d"), p->Name(), p->ID, p->Room->Main.ConfID);
        FParticipants.remove(p->ID);
        const QList<TConference *> confs = p->Conferences;
        for (auto it = confs.rbegin(); it != confs.rend(); ++it)
            Leave(p, *it);
        FInvitations.removeIf([p](const TInvitation &i) { return i.InviterID == p->ID || i.InviteeID == p->ID; });
    }
    p->deleteLater();
}

void TConfServer::OnSweep()
{
    const qint64 now = MonotonicMs();
    const qint64 receiveTimeout = qint64(FConfig.ReceiveTimeoutSec * 1000);
    const qint64 pingInterval = qint64(FConfig.PingIntervalSec * 1000);
    const qint64 echoTimeout = qint64(FConfig.ClockEchoTimeoutSec * 1000);
    for (TParticipant *p : std::as_const(FConnections)) {
        if (!p->IsOpen())
            continue;
        if (now - p->LastReceiveMs > receiveTimeout) {
            p->Abort(QStringLiteral("nothing received for too long"));
            continue;
        }
        if (!p->LoggedIn())
            continue;
        if (now - p->LastWriteMs > pingInterval) {
            p->Send(0, p->ID, p->Room->Main.ConfID, cmdPing);
            p->LastPingSentMs = now;
        }
        // A client whose clock is already set takes the first value without answering.
        if (p->Clock.Active && now - p->Clock.SentMs > echoTimeout)
            p->Clock.Active = false;
    }
    for (qsizetype i = 0; i < FInvitations.size();) {
        const TInvitation inv = FInvitations[i];
        if (inv.DeadlineMs > now) {
            ++i;
            continue;
        }
        FInvitations.removeAt(i);
        TParticipant *inviter = FParticipants.value(inv.InviterID);
        TParticipant *invitee = FParticipants.value(inv.InviteeID);
        if (!inviter || !inviter->IsOpen())
            continue;
        const QByteArray name = invitee ? Latin1(invitee->Name()) : QByteArray::number(inv.InviteeID);
        const QByteArray payload = QByteArray::number(inv.ConfID) + '\xFF' + name + ' ' + '\xFF' + '[' +
                                   Latin1(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))) + ']';
        inviter->Send(0, inviter->ID, inv.ConfID, cmdInvitationTimeout, payload);
    }
}

// ---------------------------------------------------------------------------------------------
// Login

void TConfServer::Refuse(TParticipant *p, uint32_t cmd, int32_t confID)
{
    LogFmt(QStringLiteral("Login refused with %d (conference %d)"), cmd, confID);
    p->Send(0, 0, confID, cmd);
    if (confID >= 0)
        p->CloseGracefully();
}

void TConfServer::HandleLogin(TParticipant *p, const TPackage &pkg)
{
    if (p->LoggedIn()) {
        if (pkg.ConfID() < 0)
            JoinPrivate(p, pkg);
        return;
    }
    const TLoginRecord rec = TLoginRecord::Parse(pkg.Payload(), pkg.PayloadSize());
    const int32_t asked = pkg.ConfID();
    // Refusals of a first login always close the connection, so they name no private room.
    const int32_t refusalConf = std::max(asked, 0);
    const TAccount *account = FConfig.FindAccount(QString::fromLatin1(rec.UserName));
    const bool wantsOperator = rec.Role == -1;
    if (!VerifyAccountPassword(account, rec.Password) || (rec.Role != 0 && rec.Role != -1) ||
        wantsOperator != account->IsOperator) {
        LogFmt(QStringLiteral("Login of \"%s\" refused: unknown user, wrong password or wrong role"), rec.UserName);
        return Refuse(p, cmdInvalidUser, refusalConf);
    }
    TRoom *room = FindRoom(account->RoomID);
    if (!room || (asked != 0 && asked != room->Config.ConfID))
        return Refuse(p, cmdInvalidRoom, refusalConf);
    if (room->Banned.contains(account->Name))
        return Refuse(p, cmdDisconnected, room->Config.ConfID);
    if (!FConfig.MinimumClientVersion.isEmpty() &&
        CompareVersions(QString::fromLatin1(rec.ClientVersion), FConfig.MinimumClientVersion) < 0) {
        p->Send(0, 0, room->Config.ConfID, cmdVersionError);
        p->CloseGracefully();
        return;
    }
    for (const TParticipant *other : std::as_const(room->Main.Members))
        if (other->Account == account)
            return Refuse(p, cmdUserExists, room->Config.ConfID);
    // Operators always get in: they are the ones who open the room again.
    if (!account->IsOperator) {
        if (!room->LoginsAllowed) {
            p->Send(0, 0, room->Config.ConfID, cmdLoginDenied);
            return Refuse(p, cmdRefused, room->Config.ConfID);
        }
        if (room->UserCount() >= room->Config.MaxUsers) {
            p->Send(0, 0, room->Config.ConfID, cmdMaxUsers);
            return Refuse(p, cmdRefused, room->Config.ConfID);
        }
    }
    p->ClientVersion = rec.ClientVersion;
    if (rec.Language >= 1 && rec.Language <= 5)
        p->Language = rec.Language;
    JoinMain(p, *account, room);
}

void TConfServer::JoinMain(TParticipant *p, const TAccount &account, TRoom *room)
{
    p->ID = FNextID++;
    p->Account = &account;
    p->Room = room;
    FParticipants.insert(p->ID, p);
    TConference *c = &room->Main;
    c->Members.append(p);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d, %s) joined conference %d"), account.Name, p->ID,
           account.IsOperator ? QStringLiteral("operator") : QStringLiteral("user"), c->ConfID);

    p->Send(0, p->ID, c->ConfID, cmdConfConnected);
    if (!FConfig.CurrentClientVersion.isEmpty() &&
        CompareVersions(QString::fromLatin1(p->ClientVersion), FConfig.CurrentClientVersion) < 0)
        p->Send(0, p->ID, c->ConfID, cmdVersionWarning);
    SendUserList(c);
    SendRightsTo(p, c->ConfID);
    SendSessionState(c, p);
    if (room->Config.VideoMail)
        p->Send(0, p->ID, c->ConfID, cmdVideoMailAllowed, QByteArray(1, '\x01'));
    SendPresence(c, p, true);
    StartClockHandshake(p);
}

void TConfServer::JoinPrivate(TParticipant *p, const TPackage &pkg)
{
    const int32_t confID = pkg.ConfID();
    const TLoginRecord rec = TLoginRecord::Parse(pkg.Payload(), pkg.PayloadSize());
    if (QString::fromLatin1(rec.UserName) != p->Name() || !VerifyPassword(p->Account->PasswordHash, rec.Password))
        return Refuse(p, cmdInvalidUser, confID);
    auto it = p->Room->Private.find(confID);
    const auto invitation = std::find_if(FInvitations.begin(), FInvitations.end(), [&](const TInvitation &i) {
        return i.ConfID == confID && i.InviteeID == p->ID;
    });
    // Only the invited get in; a private room is not found by guessing its number.
    if (it == p->Room->Private.end() || invitation == FInvitations.end())
        return Refuse(p, cmdInvalidRoom, confID);
    FInvitations.erase(invitation);
    TConference *c = it->second.get();
    if (c->HasMember(p))
        return;
    c->Members.append(p);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d) joined private conference %d"), p->Name(), p->ID, confID);
    p->Send(0, p->ID, confID, cmdConfConnected);
    SendUserList(c);
    SendSessionState(c, p);
    SendPresence(c, p, true);
}

void TConfServer::Leave(TParticipant *p, TConference *c)
{
    c->Members.removeAll(p);
    p->Conferences.removeAll(c);
    c->Whiteboard.Forget(p->ID);
    if (c->PresenterID == p->ID) {
        c->PresenterID = 0;
        SendToAll(c, p->ID, cmdPresentation, QByteArray(1, '\x02'), nullptr);
    }
    if (c->Desktop.BroadcasterID == p->ID)
        EndDesktopShare(c);
    c->Desktop.Viewers.remove(p->ID);
    c->Desktop.AwaitingPicture.remove(p->ID);
    if (c->VideoBroadcasters.contains(p->ID))
        StopVideo(p, c);
    p->VideoSubscriptions.remove(c->ConfID);
    if (c->IsPrivate() && c->Members.isEmpty()) {
        LogFmt(QStringLiteral("Private conference %d closed"), c->ConfID);
        const int32_t confID = c->ConfID;
        FInvitations.removeIf([confID](const TInvitation &i) { return i.ConfID == confID; });
        c->Room->Private.erase(confID);
        return;
    }
    SendUserList(c);
    SendPresence(c, p, false);
}

// ---------------------------------------------------------------------------------------------
// Conference state sent to clients

QByteArray TConfServer::UserListPayload(const TConference &c, const QHostAddress &local) const
{
    const TRoomConfig &rc = c.Room->Config;
    QList<QByteArray> fields = {
        Latin1(rc.Title),
        Latin1(StartPage(*c.Room, local)),
        QByteArray::number(rc.VoiceQuality),
        QByteArray::number(rc.VoiceComplexity),
        QByteArray::number(rc.VideoWidth),
        QByteArray::number(rc.VideoHeight),
        QByteArray::number(rc.MaxUsers),
        QByteArray::number(40),  // video JPEG quality
        QByteArray::number(c.ConfID),
    };
    for (const TParticipant *m : c.Members) {
        const TAccount &a = *m->Account;
        // A picture the participant uploaded ("<name>.jpg") wins over the configured one.
        const QString folder = FDataFolder + QLatin1Char('/') + PictureFolder(a.IsOperator) + QLatin1Char('/');
        const QString uploaded = a.Name + QStringLiteral(".jpg");
        QString picture;
        if (TWebSite::IsPlainFileName(uploaded) && QFile::exists(folder + uploaded))
            picture = uploaded;
        else if (!a.Picture.isEmpty() && QFile::exists(folder + a.Picture))
            picture = a.Picture;
        fields << QByteArray::number(m->ID) << Latin1(a.Name) << (a.IsOperator ? "1" : "0")
               << (a.City.isEmpty() ? QByteArray("no city entered") : Latin1(a.City))
               << (a.Country.isEmpty() ? QByteArray("no country entered") : Latin1(a.Country))
               << QByteArray::number(m->Language) << Latin1(picture) << QByteArray::number(rc.ConfID)
               << QByteArray::number(a.AccountNumber) << QByteArray::number(a.AccountNumber)
               << LE32Bytes(a.IsOperator ? Rights::All : UserMask(m));
    }
    return fields.join('\xFF');
}

void TConfServer::SendUserList(TConference *c)
{
    QHash<QString, QByteArray> byAddress;  // the start page names the address each client reached
    for (TParticipant *m : std::as_const(c->Members)) {
        const QHostAddress local = m->Socket()->localAddress();
        auto it = byAddress.find(local.toString());
        if (it == byAddress.end())
            it = byAddress.insert(local.toString(), UserListPayload(*c, local));
        m->Send(0, m->ID, c->ConfID, cmdUserList, *it);
    }
}

void TConfServer::SendPresence(TConference *c, TParticipant *who, bool loggedIn)
{
    // The client fills the two %s itself: no other % may reach its formatter.
    QString name = HtmlEscaped(who->Name());
    name.replace(QLatin1Char('%'), QLatin1String("%%"));
    const QByteArray text = Latin1(QStringLiteral("%s <B>") + name + QStringLiteral("</B> %s")) + (loggedIn ? 'Y' : 'N');
    SendToAll(c, 0, cmdUserPresence, text, who);
}

void TConfServer::SendSessionState(TConference *c, TParticipant *to)
{
    QByteArray state = LE32Bytes(0) + LE32Bytes(uint32_t(c->PresenterID));
    state.append(char(c->Whiteboard.InUse() ? 2 : 1));
    state += Latin1(c->Desktop.BroadcasterName);
    state.append('\0');
    to->Send(0, to->ID, c->ConfID, cmdSessionState, state);
}

uint32_t TConfServer::UserMask(const TParticipant *p) const
{
    return p->Room->UserRights.value(p->Name(), p->Room->GlobalRights);
}

void TConfServer::SendRightsTo(TParticipant *p, int32_t confID)
{
    if (!p->IsOperator()) {
        // A user's client takes every mask as its own, whatever TargetID says.
        p->Send(0, p->ID, confID, cmdRights, LE32Bytes(UserMask(p)));
        return;
    }
    // The global mask first: an operator's client copies its changes into every user's mask.
    p->Send(0, 0, confID, cmdRights, LE32Bytes(p->Room->GlobalRights));
    for (const TParticipant *u : std::as_const(p->Room->Main.Members))
        if (!u->IsOperator())
            p->Send(0, u->ID, confID, cmdRights, LE32Bytes(UserMask(u)));
}

void TConfServer::SendToAll(TConference *c, int32_t senderID, uint32_t cmd, const QByteArray &payload,
                            TParticipant *except)
{
    TPackage pkg = TPackage::Build(senderID, 0, c->ConfID, cmd, payload.constData(), size_t(payload.size()));
    const QList<TParticipant *> members = c->Members;
    for (TParticipant *m : members)
        if (m != except)
            m->Send(pkg);
}

// ---------------------------------------------------------------------------------------------
// Packets

TConference *TConfServer::ConferenceOf(TParticipant *p, int32_t confID) const
{
    if (confID == 0)
        return p->Conferences.value(0);
    for (TConference *c : p->Conferences)
        if (c->ConfID == confID)
            return c;
    return nullptr;
}

bool TConfServer::MayUse(const TParticipant *p, uint32_t cmd, const TPackage &pkg) const
{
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
        if (cmd != cmdLogin || pkg.PayloadSize() != LoginRecordSize)
            return p->Abort(QStringLiteral("the first packet is not a login"));
        return HandleLogin(p, pkg);
    }
    if (cmd != cmdVoice)
        LogFmt(QStringLiteral("Recv Conf: %x, Sender: %d, Command: %x"), pkg.ConfID(), p->ID, cmd);

    switch (cmd) {
    case cmdLogin:
        if (pkg.PayloadSize() != LoginRecordSize)
            return p->Abort(QStringLiteral("invalid login record"));
        return HandleLogin(p, pkg);
    case cmdPing:
        return HandlePing(p);
    case cmdAudioClock:
        return HandleClock(p, pkg);
    case cmdRights:
    case cmdDismiss:
    case cmdRoomLogin:
    case cmdConfLogging:
    case cmdMailInvitation:
        if (!p->IsOperator()) {
            LogFmt(QStringLiteral("Command %x from user %s (ID: %d) refused: operators only"), cmd, p->Name(), p->ID);
            return;
        }
        if (cmd == cmdRights)
            return HandleRights(p, pkg);
        if (cmd == cmdDismiss)
            return HandleDismiss(p, pkg);
        if (cmd == cmdMailInvitation)
            return HandleMailInvitation(p, pkg);
        return HandleRoomControl(p, pkg);
    case cmdLanguage:
        return HandleLanguage(p, pkg);
    case cmdMute:
        if (pkg.PayloadSize() < 1)
            return p->Abort(QStringLiteral("mute without payload"));
        p->MutedIncoming = pkg.Payload()[0] == 0;
        return;
    case cmdPrivateRequest:
        return HandlePrivateRequest(p);
    case cmdPrivateRejected:
        return HandleReject(p, pkg);
    default:
        break;
    }

    TConference *c = ConferenceOf(p, pkg.ConfID());
    if (!c) {
        LogFmt(QStringLiteral("Command %x from %d for conference %d dropped: not a member"), cmd, p->ID, pkg.ConfID());
        return;
    }
    if (cmd == cmdLogout) {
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
        return HandleInvite(p, c, pkg);
    case cmdWhiteboard:
        return HandleWhiteboard(p, c, pkg);
    case cmdDesktop:
        return HandleDesktop(p, c, pkg);
    case cmdVideo:
        return HandleVideo(p, c, pkg);
    case cmdPresentation:
        return HandlePresentation(p, c, pkg);
    case cmdPresenter:
        return HandlePresenter(p, c, pkg);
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
    WriteLE32(pkg.Data() + 8, uint32_t(from->ID));
    const int32_t target = pkg.TargetID();
    const bool voice = pkg.CmdID() == cmdVoice;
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
    if (pkg.TargetID() == 0 && !c->IsPrivate() && c->Room->Logging)
        WriteConferenceLog(c->Room, p, pkg.PayloadBytes());
}

void TConfServer::HandleVoiceState(TParticipant *p, TConference *c, TPackage &pkg)
{
    // A non-empty 3 sets every receiver's clock to its SenderID; only the server may do that.
    if (pkg.PayloadSize() != 0) {
        LogFmt(QStringLiteral("Voice state with payload from %d dropped"), p->ID);
        return;
    }
    Relay(c, p, pkg);
    StartClockHandshake(p);
}

void TConfServer::HandlePing(TParticipant *p)
{
    // Answer a client's keep-alive, but not the client's answer to our own: both sides answer
    // pings, so answering every one would bounce them back and forth for ever.
    const qint64 now = MonotonicMs();
    if (p->LastPingSentMs >= 0 && now - p->LastPingSentMs < qint64(FConfig.PingIntervalSec * 1000))
        return;
    p->LastPingSentMs = now;
    p->Send(0, p->ID, p->Room->Main.ConfID, cmdPing);
}

void TConfServer::HandleRights(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 4)
        return p->Abort(QStringLiteral("rights without mask"));
    TRoom *room = p->Room;
    const uint32_t mask = ReadLE32(pkg.Payload()) & Rights::Storable;
    const int32_t target = pkg.TargetID();
    QList<TParticipant *> changedUsers;
    if (target == 0) {
        const uint32_t changed = room->GlobalRights ^ mask;
        room->GlobalRights = mask;
        for (auto it = room->UserRights.begin(); it != room->UserRights.end(); ++it)
            it.value() = (it.value() & ~changed) | (mask & changed);
        for (TParticipant *m : std::as_const(room->Main.Members))
            if (!m->IsOperator())
                changedUsers.append(m);
        LogFmt(QStringLiteral("Global rights of conference %d set to %d by %s"), room->Config.ConfID, mask, p->Name());
    } else {
        TParticipant *u = room->Main.Member(target);
        if (!u || u->IsOperator())
            return;
        room->UserRights[u->Name()] = mask;
        changedUsers.append(u);
        LogFmt(QStringLiteral("Rights of %s set to %d by %s"), u->Name(), mask, p->Name());
    }
    const int32_t confID = room->Main.ConfID;
    for (TParticipant *m : std::as_const(room->Main.Members)) {
        if (m->IsOperator()) {
            if (target == 0)
                m->Send(0, 0, confID, cmdRights, LE32Bytes(room->GlobalRights));
            for (TParticipant *u : std::as_const(changedUsers))
                m->Send(0, u->ID, confID, cmdRights, LE32Bytes(UserMask(u)));
        }
    }
    for (TParticipant *u : std::as_const(changedUsers)) {
        u->Send(0, u->ID, confID, cmdRights, LE32Bytes(UserMask(u)));
        // A video broadcast without the right ends at once.
        for (TConference *c : u->Conferences)
            if (c->VideoBroadcasters.contains(u->ID) && !(UserMask(u) & Rights::Video))
                u->Send(0, u->ID, c->ConfID, cmdVideo, QByteArray(1, '\x04'));
    }
    SendUserList(&room->Main);
    for (auto &[id, conf] : room->Private)
        SendUserList(conf.get());
}

void TConfServer::HandleDismiss(TParticipant *p, const TPackage &pkg)
{
    TRoom *room = p->Room;
    TParticipant *target = FParticipants.value(pkg.TargetID());
    if (!target || target->Room != room || target->IsOperator() || !target->IsOpen())
        return;
    const int32_t confID = pkg.ConfID();
    if (confID < 0) {
        TConference *c = ConferenceOf(target, confID);
        if (!c || !c->HasMember(p))
            return;
        LogFmt(QStringLiteral("%s dismissed %s from private conference %d"), p->Name(), target->Name(), confID);
        target->Send(p->ID, target->ID, confID, cmdDismiss);
        Leave(target, c);
        return;
    }
    LogFmt(QStringLiteral("%s banned %s from conference %d"), p->Name(), target->Name(), room->Main.ConfID);
    room->Banned.insert(target->Name());
    target->Send(p->ID, target->ID, room->Main.ConfID, cmdDismiss);
    target->CloseGracefully();
}

void TConfServer::HandleRoomControl(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return p->Abort(QStringLiteral("room control without payload"));
    TRoom *room = p->Room;
    const uint32_t cmd = pkg.CmdID();
    bool &state = cmd == cmdRoomLogin ? room->LoginsAllowed : room->Logging;
    const uint8_t op = pkg.Payload()[0];
    bool changed = false;
    if (op == 0x00 || op == 0x01) {
        changed = state != (op == 0x01);
        state = op == 0x01;
        LogFmt(QStringLiteral("%s turned %s %s in conference %d"), p->Name(),
               cmd == cmdRoomLogin ? QStringLiteral("room logins") : QStringLiteral("conference logging"),
               state ? QStringLiteral("on") : QStringLiteral("off"), room->Main.ConfID);
    } else if (op == 0x03 && cmd == cmdConfLogging) {
        PurgeConferenceLogs(room);
    }
    const QByteArray answer(1, state ? '\x01' : '\x00');
    if (!changed)
        return void(p->Send(0, p->ID, room->Main.ConfID, cmd, answer));
    for (TParticipant *m : std::as_const(room->Main.Members))
        if (m->IsOperator())
            m->Send(0, m->ID, room->Main.ConfID, cmd, answer);
}

void TConfServer::HandleLanguage(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 4)
        return p->Abort(QStringLiteral("language without number"));
    const int32_t language = int32_t(ReadLE32(pkg.Payload()));
    if (language < 1 || language > 5)
        return;
    p->Language = language;
    p->Send(0, p->ID, pkg.ConfID(), cmdLanguage, LE32Bytes(uint32_t(language)));
}

void TConfServer::HandleMailInvitation(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() > MaxMailInvitation)
        return p->Abort(QStringLiteral("e-mail invitation too large"));
    QByteArray payload = pkg.PayloadBytes();
    const QList<QByteArray> f = WithoutTrailingZeros(payload).toByteArray().split('\xFF');
    if (f.size() < 2 || f[0].isEmpty() || f[1].isEmpty())
        return;
    auto decoded = [&f](int i) { return i < f.size() ? QUrl::fromPercentEncoding(f[i]) : QString(); };
    const QString name = QString::fromLatin1(f[0]);
    const QString email = QString::fromLatin1(f[1]);
    const QString text = QStringLiteral("From: %1 (operator of conference %2)\nTo: %3 <%4>\nCity: %5\nCountry: %6\n"
                                        "Conference: %7\nStart page: %8\n\n%9\n")
                             .arg(p->Name(), QString::number(p->Room->Main.ConfID), name, email, decoded(2), decoded(3),
                                  p->Room->Config.Title, StartPage(*p->Room, p->Socket()->localAddress()), decoded(4));
    const QString file = TMailFolder(FDataFolder).Write(QStringLiteral("invitation"), text);
    if (file.isEmpty()) {
        LogFmt(QStringLiteral("Cannot write an e-mail invitation into %s"), FDataFolder);
        return;
    }
    TAddressBook(FDataFolder, p->Account->AccountNumber).Add(name, email);
    LogFmt(QStringLiteral("E-mail invitation written to %s"), file);
}

void TConfServer::WriteConferenceLog(TRoom *room, const TParticipant *from, const QByteArray &text)
{
    const QString folder = FDataFolder + QStringLiteral("/logs");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/conference-") + QString::number(room->Main.ConfID) + QStringLiteral(".log"));
    if (!file.open(QIODevice::Append))
        return;
    QByteArray line = WithoutTrailingZeros(text).toByteArray();
    line.replace('\n', ' ').replace('\r', ' ');
    file.write(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + from->Name().toUtf8() + ": " +
               line + '\n');
}

void TConfServer::PurgeConferenceLogs(TRoom *room)
{
    QFile::remove(FDataFolder + QStringLiteral("/logs/conference-") + QString::number(room->Main.ConfID) +
                  QStringLiteral(".log"));
    LogFmt(QStringLiteral("Conference logs of %d purged"), room->Main.ConfID);
}

// ---------------------------------------------------------------------------------------------
// Private rooms

void TConfServer::HandlePrivateRequest(TParticipant *p)
{
    TRoom *room = p->Room;
    int owned = 0;
    for (const auto &[id, conf] : room->Private)
        owned += conf->OwnerID == p->ID ? 1 : 0;
    const uint32_t mask = UserMask(p);
    if ((!p->IsOperator() && !(mask & (Rights::PrivateText | Rights::PrivateVoice))) || owned >= FConfig.MaxPrivateRooms) {
        p->Send(0, p->ID, room->Main.ConfID, cmdPrivateDenied);
        return;
    }
    const int32_t confID = FNextPrivate--;
    auto conf = std::make_unique<TConference>(room, confID);
    conf->OwnerID = p->ID;
    conf->Members.append(p);
    TConference *c = conf.get();
    room->Private[confID] = std::move(conf);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d) opened private conference %d"), p->Name(), p->ID, confID);
    p->Send(0, p->ID, confID, cmdPrivateCreated);
    SendUserList(c);
}

void TConfServer::HandleInvite(TParticipant *p, TConference *c, const TPackage &pkg)
{
    int32_t inviteeID = pkg.TargetID();
    if (inviteeID == 0 && pkg.PayloadSize() > 0 && pkg.PayloadSize() <= 11)
        inviteeID = pkg.PayloadBytes().toInt();
    TParticipant *invitee = FParticipants.value(inviteeID);
    if (!c->IsPrivate() || !invitee || invitee == p || invitee->Room != p->Room || c->HasMember(invitee))
        return;
    const qint64 deadline = MonotonicMs() + qint64(FConfig.InvitationTimeoutSec * 1000);
    auto it = std::find_if(FInvitations.begin(), FInvitations.end(), [&](const TInvitation &i) {
        return i.ConfID == c->ConfID && i.InviteeID == inviteeID;
    });
    if (it != FInvitations.end()) {
        it->InviterID = p->ID;
        it->DeadlineMs = deadline;
    } else {
        FInvitations.append({c->ConfID, p->ID, inviteeID, deadline});
    }
    // The invitee's client shows the payload as the inviter's name.
    invitee->Send(p->ID, inviteeID, c->ConfID, cmdPrivateInvite, Latin1(p->Name()));
}

void TConfServer::HandleReject(TParticipant *p, const TPackage &pkg)
{
    const int32_t inviterID = pkg.TargetID();
    qsizetype found = -1;
    for (qsizetype i = FInvitations.size() - 1; i >= 0 && found < 0; --i)
        if (FInvitations[i].InviteeID == p->ID && FInvitations[i].InviterID == inviterID)
            found = i;
    if (found < 0)
        return;
    FInvitations.removeAt(found);
    if (TParticipant *inviter = FParticipants.value(inviterID))
        inviter->Send(p->ID, inviterID, pkg.ConfID(), cmdPrivateRejected, pkg.PayloadBytes().left(256));
}

// ---------------------------------------------------------------------------------------------
// Conference clock

void TConfServer::StartClockHandshake(TParticipant *p)
{
    if (p->Clock.Active)
        return;
    p->Clock.Active = true;
    p->Clock.Rounds = 0;
    p->Clock.MinRoundTripMs = -1;
    SendClockRound(p);
}

void TConfServer::SendClockRound(TParticipant *p)
{
    int32_t tick = ConferenceTick();
    // The client sets its clock to the value of the last round when it arrives: add half the
    // shortest round trip so that it matches ours at that moment.
    if (p->Clock.Rounds == ClockRounds - 1 && p->Clock.MinRoundTripMs > 0)
        tick += int32_t((p->Clock.MinRoundTripMs / 2 + TickMs / 2) / TickMs);
    p->Clock.Rounds++;
    p->Clock.Expected = tick + 1;
    p->Clock.SentMs = MonotonicMs();
    p->Send(0, p->ID, tick, cmdAudioClock);
}

void TConfServer::HandleClock(TParticipant *p, const TPackage &pkg)
{
    if (!p->Clock.Active) {
        // A client that lost the beat asks for the clock again.
        StartClockHandshake(p);
        return;
    }
    if (pkg.ConfID() != p->Clock.Expected)
        return;
    const qint64 rtt = MonotonicMs() - p->Clock.SentMs;
    if (p->Clock.MinRoundTripMs < 0 || rtt < p->Clock.MinRoundTripMs)
        p->Clock.MinRoundTripMs = rtt;
    if (p->Clock.Rounds >= ClockRounds) {
        p->Clock.Active = false;
        return;
    }
    SendClockRound(p);
}

// ---------------------------------------------------------------------------------------------
// Shared tools

void TConfServer::HandlePresenter(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (c->PresenterID == 0)
        c->PresenterID = p->ID;
    // The claimant starts presenting when its own claim comes back as the first one.
    Relay(c, p, pkg, true);
}

void TConfServer::HandlePresentation(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    if (pkg.Payload()[0] == 7 && c->PresenterID == p->ID)
        c->PresenterID = 0;
    Relay(c, p, pkg);
}

void TConfServer::HandleWhiteboard(TParticipant *p, TConference *c, TPackage &pkg)
{
    QList<TWhiteboardPage::TReply> replies;
    if (!c->Whiteboard.Handle(p->ID, pkg.PayloadBytes(), replies)) {
        LogFmt(QStringLiteral("Malformed whiteboard command from %d dropped"), p->ID);
        return;
    }
    for (const TWhiteboardPage::TReply &r : std::as_const(replies)) {
        if (r.To == 0) {
            SendToAll(c, r.From, cmdWhiteboard, r.Payload, p);
        } else if (TParticipant *to = c->Member(r.To)) {
            to->Send(r.From, r.To, c->ConfID, cmdWhiteboard, r.Payload);
        }
    }
}

void TConfServer::SendVideoBroadcasters(TConference *c, TParticipant *to)
{
    QByteArray list(1, '\x06');
    for (int32_t id : std::as_const(c->VideoBroadcasters))
        list += LE32Bytes(uint32_t(id));
    if (to)
        to->Send(0, to->ID, c->ConfID, cmdVideo, list);
    else
        SendToAll(c, 0, cmdVideo, list, nullptr);
}

void TConfServer::StopVideo(TParticipant *p, TConference *c)
{
    c->VideoBroadcasters.removeAll(p->ID);
    SendToAll(c, p->ID, cmdVideo, QByteArray(1, '\x0A'), p);
}

void TConfServer::HandleVideo(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    switch (pkg.Payload()[0]) {
    case 3: {
        const bool allowed = p->IsOperator() || (UserMask(p) & Rights::Video);
        if (c->VideoBroadcasters.contains(p->ID)) {
            p->Send(0, p->ID, c->ConfID, cmdVideo, QByteArray(1, '\x01'));
        } else if (!allowed || c->VideoBroadcasters.size() >= MaxVideoBroadcasters) {
            p->Send(0, p->ID, c->ConfID, cmdVideo, QByteArray(1, '\x02'));
        } else {
            c->VideoBroadcasters.append(p->ID);
            p->Send(0, p->ID, c->ConfID, cmdVideo, QByteArray(1, '\x01'));
            SendVideoBroadcasters(c, nullptr);
        }
        return;
    }
    case 5:
        return SendVideoBroadcasters(c, p);
    case 7: {
        QSet<int32_t> &wanted = p->VideoSubscriptions[c->ConfID];
        wanted.clear();
        const uint32_t n = std::min<uint32_t>((pkg.PayloadSize() - 1) / 4, 1024);
        for (uint32_t i = 0; i < n; ++i)
            wanted.insert(int32_t(ReadLE32(pkg.Payload() + 1 + 4 * i)));
        return;
    }
    case 8: {
        if (!c->VideoBroadcasters.contains(p->ID) || pkg.PayloadSize() < 5)
            return;
        pkg.Payload()[0] = 9;
        WriteLE32(pkg.Data() + 8, uint32_t(p->ID));
        const QList<TParticipant *> members = c->Members;
        for (TParticipant *m : members) {
            auto it = m->VideoSubscriptions.constFind(c->ConfID);
            if (m != p && it != m->VideoSubscriptions.constEnd() && it->contains(p->ID))
                m->Send(pkg);
        }
        return;
    }
    case 10:
        if (c->VideoBroadcasters.contains(p->ID))
            StopVideo(p, c);
        return;
    default:
        return;
    }
}

void TConfServer::EndDesktopShare(TConference *c)
{
    TDesktopShare &d = c->Desktop;
    const int32_t broadcaster = d.BroadcasterID;
    for (int32_t id : std::as_const(d.Viewers))
        if (TParticipant *v = c->Member(id))
            v->Send(broadcaster, id, c->ConfID, cmdDesktop, QByteArray(1, '\x02'));
    LogFmt(QStringLiteral("Desktop broadcast of %d in conference %d ended"), broadcaster, c->ConfID);
    d = TDesktopShare{};
}

void TConfServer::HandleDesktop(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    TDesktopShare &d = c->Desktop;
    const uint8_t sub = pkg.Payload()[0];
    const QByteArray rest(reinterpret_cast<const char *>(pkg.Payload() + 1), qsizetype(pkg.PayloadSize() - 1));
    auto send = [&](TParticipant *to, uint8_t code, const QByteArray &data) {
        to->Send(d.BroadcasterID, to->ID, c->ConfID, cmdDesktop, QByteArray(1, char(code)) + data);
    };
    auto wholeArea = [&]() {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        d.Area.save(&buffer, "JPG", 60);
        return QByteArray("0\xFF" "0\xFF") + QByteArray::number(d.Area.width()) + '\xFF' +
               QByteArray::number(d.Area.height()) + '\xFF' + jpeg;
    };

    switch (sub) {
    case 5: {  // request to broadcast
        const bool allowed = p->IsOperator() || (UserMask(p) & Rights::Panoview);
        if (!allowed)
            return send(p, 7, "You do not have the Panoview right.");
        if (d.BroadcasterID != 0 && d.BroadcasterID != p->ID)
            return send(p, 7, Latin1(d.BroadcasterName) + " is already broadcasting.");
        d.BroadcasterID = p->ID;
        d.BroadcasterName = p->Name();
        LogFmt(QStringLiteral("%s (ID: %d) broadcasts the desktop in conference %d"), p->Name(), p->ID, c->ConfID);
        return send(p, 6, {});
    }
    case 8: {  // encoding and area of the broadcast
        if (d.BroadcasterID != p->ID)
            return;
        qsizetype end = 0;
        const QList<QByteArray> n = SplitNumbers(rest, 3, end);
        const int encoding = n.value(0).toInt();
        const int width = n.value(1).toInt();
        const int height = n.value(2).toInt();
        if (width < 1 || height < 1 || width > MaxDesktopSide || height > MaxDesktopSide)
            return;
        d.Setup = pkg.PayloadBytes();
        d.Encoding = encoding;
        if (d.Area.width() != width || d.Area.height() != height) {
            d.Area = QImage(width, height, QImage::Format_RGB32);
            d.Area.fill(Qt::white);
        }
        for (int32_t id : std::as_const(d.Viewers)) {
            TParticipant *v = c->Member(id);
            if (!v)
                continue;
            v->Send(p->ID, id, c->ConfID, cmdDesktop, d.Setup);
            if (d.AwaitingPicture.remove(id))
                send(v, 4, wholeArea());
        }
        return;
    }
    case 3: {  // one tile: paint it into the area, pass it on as sub-code 4
        if (d.BroadcasterID != p->ID || d.Area.isNull())
            return;
        qsizetype end = 0;
        const QList<QByteArray> n = SplitNumbers(rest, 2, end);
        QImage tile;
        if (n.size() == 2 && tile.loadFromData(rest.mid(end), d.Encoding == 2 ? "GIF" : "JPG")) {
            QPainter painter(&d.Area);
            painter.drawImage(n[0].toInt(), n[1].toInt(), tile);
        }
        pkg.Payload()[0] = 4;
        WriteLE32(pkg.Data() + 8, uint32_t(p->ID));
        for (int32_t id : std::as_const(d.Viewers)) {
            TParticipant *v = c->Member(id);
            if (v && !d.AwaitingPicture.contains(id)) {
                WriteLE32(pkg.Data() + 12, uint32_t(id));
                v->Send(pkg);
            }
        }
        return;
    }
    case 1: {  // a viewer joins
        if (d.BroadcasterID == 0 || d.BroadcasterID == p->ID)
            return send(p, 7, "No desktop is being broadcast.");
        d.Viewers.insert(p->ID);
        send(p, 6, {});
        if (d.Setup.isEmpty() || d.Area.isNull()) {
            d.AwaitingPicture.insert(p->ID);
            return;
        }
        p->Send(d.BroadcasterID, p->ID, c->ConfID, cmdDesktop, d.Setup);
        return send(p, 4, wholeArea());
    }
    case 2:  // leave
        if (d.BroadcasterID == p->ID)
            return EndDesktopShare(c);
        d.Viewers.remove(p->ID);
        d.AwaitingPicture.remove(p->ID);
        return;
    default:
        return;
    }
}

} // namespace server
