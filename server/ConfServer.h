#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include "protocol/Package.h"
#include "server/ClockHandler.h"
#include "server/DesktopHandler.h"
#include "server/LoginHandler.h"
#include "server/MailHandler.h"
#include "server/NoticeHandler.h"
#include "server/PresentationHandler.h"
#include "server/PrivateRoomHandler.h"
#include "server/RightsHandler.h"
#include "server/RoomControlHandler.h"
#include "server/RosterHandler.h"
#include "server/ServerConference.h"
#include "server/ServerConfig.h"
#include "server/VideoHandler.h"
#include "server/WhiteboardHandler.h"

namespace server {

class TParticipant;

VELTARI_DECLARE_ERROR(EConfServer);

// The conference server: accepts connections, frames their packets, checks who may send what and
// hands each command to the handler of its concern; relays what needs no more than relaying.
// Everything runs on one event loop.
class TConfServer : public QObject {
    Q_OBJECT
public:
    TConfServer(const TServerConfig &config, const QString &dataFolder, QObject *parent = nullptr);
    ~TConfServer() override;

    // Throws EConfServer when the port cannot be opened; returns the port in use.
    quint16 Listen(const QHostAddress &address, quint16 port);
    void SetWebPort(quint16 port) { FWebPort = port; }
    // Tells every client that the server ends the session (266) and closes the connections.
    void Shutdown();

    const TServerConfig &Config() const { return FConfig; }
    // Texts in packets, in the configured "WireEncoding".
    QByteArray WireBytes(const QString &text) const { return EncodeWireText(text, FConfig.WireEncoding); }
    QString WireString(QByteArrayView bytes) const { return DecodeWireText(bytes, FConfig.WireEncoding); }
    const QString &DataFolder() const { return FDataFolder; }
    TRoom *FindRoom(int32_t confID) const;
    // Where a client that reached this server finds the web site.
    QString WebBase(const QHostAddress &local) const;
    QString StartPage(const TRoom &room, const QHostAddress &local) const;
    // An operator with this account number is logged in from that address.
    bool OperatorConnectedFrom(int32_t accountNumber, const QHostAddress &address) const;

    // File names of participant pictures, below the data folder.
    static QString PictureFolder(bool isOperator) { return isOperator ? "uploads/operators" : "uploads/users"; }

    // For the handlers.
    TParticipant *Participant(int32_t id) const { return FParticipants.value(id); }
    // Gives a participant who logged in its id.
    void Register(TParticipant *p);
    uint32_t UserMask(const TParticipant *p) const;
    TConference *ConferenceOf(TParticipant *p, int32_t confID) const;
    // Takes the participant out of the conference and ends what it ran there.
    void Leave(TParticipant *p, TConference *c);
    // Sends the packet to the conference, with the sender's real id in SenderID: to TargetID
    // alone when it names a member, else to every member but the sender.
    void Relay(TConference *c, TParticipant *from, TPackage &pkg, bool toSenderToo = false);
    void SendToAll(TConference *c, int32_t senderID, uint32_t cmd, const QByteArray &payload, TParticipant *except);

    TClockHandler &Clock() { return FClock; }
    TPrivateRoomHandler &PrivateRooms() { return FPrivateRooms; }
    TRightsHandler &Rights() { return FRights; }
    TRosterHandler &Roster() { return FRoster; }
    TLoginHandler &Login() { return FLogin; }
    TNoticeHandler &Notices() { return FNotices; }

private slots:
    void OnNewConnection();
    void OnDropped(TParticipant *p);
    void OnSweep();

private:
    void OnReadyRead(TParticipant *p);
    void HandlePackage(TParticipant *p, TPackage &pkg);
    bool MayUse(const TParticipant *p, uint32_t cmd, const TPackage &pkg) const;

    void HandleText(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleVoiceState(TParticipant *p, TConference *c, TPackage &pkg);
    void HandlePing(TParticipant *p);
    void HandleMute(TParticipant *p, const TPackage &pkg);

    TServerConfig FConfig;
    QString FDataFolder;
    QTcpServer FServer;
    QTimer FSweep;
    quint16 FWebPort = 0;
    std::map<int32_t, std::unique_ptr<TRoom>> FRooms;
    QSet<TParticipant *> FConnections;
    QHash<int32_t, TParticipant *> FParticipants;
    int32_t FNextID = 1;

    TLoginHandler FLogin{*this};
    TRosterHandler FRoster{*this};
    TRightsHandler FRights{*this};
    TRoomControlHandler FRoomControls{*this};
    TMailHandler FMail{*this};
    TPrivateRoomHandler FPrivateRooms{*this};
    TClockHandler FClock{*this};
    TPresentationHandler FPresentations{*this};
    TWhiteboardHandler FWhiteboard{*this};
    TVideoHandler FVideo{*this};
    TDesktopHandler FDesktop{*this};
    TNoticeHandler FNotices{*this};
};

} // namespace server
