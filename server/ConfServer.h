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

#include "server/ServerConference.h"
#include "protocol/Package.h"
#include "server/ServerConfig.h"

namespace server {

class TParticipant;

VELTARI_DECLARE_ERROR(EConfServer);

// The conference server: logins, participant lists and rights, relaying, private rooms, the
// conference clock, keep-alive and the room controls. Everything runs on one event loop.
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
    const QString &DataFolder() const { return FDataFolder; }
    TRoom *FindRoom(int32_t confID) const;
    // Where a client that reached this server finds the web site.
    QString WebBase(const QHostAddress &local) const;
    QString StartPage(const TRoom &room, const QHostAddress &local) const;
    // An operator with this account number is logged in from that address.
    bool OperatorConnectedFrom(int32_t accountNumber, const QHostAddress &address) const;

    // File names of participant pictures, below the data folder.
    static QString PictureFolder(bool isOperator) { return isOperator ? "uploads/operators" : "uploads/users"; }

private slots:
    void OnNewConnection();
    void OnDropped(TParticipant *p);
    void OnSweep();

private:
    struct TInvitation {
        int32_t ConfID = 0;
        int32_t InviterID = 0;
        int32_t InviteeID = 0;
        qint64 DeadlineMs = 0;
    };

    void OnReadyRead(TParticipant *p);
    void HandlePackage(TParticipant *p, TPackage &pkg);
    void HandleLogin(TParticipant *p, const TPackage &pkg);
    void JoinMain(TParticipant *p, const TAccount &account, TRoom *room);
    void JoinPrivate(TParticipant *p, const TPackage &pkg);
    void Refuse(TParticipant *p, uint32_t cmd, int32_t confID);
    void Leave(TParticipant *p, TConference *c);

    TConference *ConferenceOf(TParticipant *p, int32_t confID) const;
    bool MayUse(const TParticipant *p, uint32_t cmd, const TPackage &pkg) const;
    uint32_t UserMask(const TParticipant *p) const;

    // Sends the packet to the conference, with the sender's real id in SenderID: to TargetID
    // alone when it names a member, else to every member but the sender.
    void Relay(TConference *c, TParticipant *from, TPackage &pkg, bool toSenderToo = false);
    void SendToAll(TConference *c, int32_t senderID, uint32_t cmd, const QByteArray &payload, TParticipant *except);

    QByteArray UserListPayload(const TConference &c, const QHostAddress &local) const;
    void SendUserList(TConference *c);
    void SendPresence(TConference *c, TParticipant *who, bool loggedIn);
    void SendSessionState(TConference *c, TParticipant *to);
    void SendRightsTo(TParticipant *p, int32_t confID);

    void HandleText(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleVoiceState(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleRights(TParticipant *p, const TPackage &pkg);
    void HandleDismiss(TParticipant *p, const TPackage &pkg);
    void HandleRoomControl(TParticipant *p, const TPackage &pkg);
    void HandleLanguage(TParticipant *p, const TPackage &pkg);
    void HandleMailInvitation(TParticipant *p, const TPackage &pkg);
    void HandlePing(TParticipant *p);
    void HandlePrivateRequest(TParticipant *p);
    void HandleInvite(TParticipant *p, TConference *c, const TPackage &pkg);
    void HandleReject(TParticipant *p, const TPackage &pkg);
    void HandlePresenter(TParticipant *p, TConference *c, TPackage &pkg);
    void HandlePresentation(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleVideo(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleWhiteboard(TParticipant *p, TConference *c, TPackage &pkg);
    void HandleDesktop(TParticipant *p, TConference *c, TPackage &pkg);
    void EndDesktopShare(TConference *c);
    void SendVideoBroadcasters(TConference *c, TParticipant *to);
    void StopVideo(TParticipant *p, TConference *c);

    void StartClockHandshake(TParticipant *p);
    void SendClockRound(TParticipant *p);
    void HandleClock(TParticipant *p, const TPackage &pkg);

    void WriteConferenceLog(TRoom *room, const TParticipant *from, const QByteArray &text);
    void PurgeConferenceLogs(TRoom *room);

    TServerConfig FConfig;
    QString FDataFolder;
    QTcpServer FServer;
    QTimer FSweep;
    quint16 FWebPort = 0;
    std::map<int32_t, std::unique_ptr<TRoom>> FRooms;
    QSet<TParticipant *> FConnections;
    QHash<int32_t, TParticipant *> FParticipants;
    QList<TInvitation> FInvitations;
    int32_t FNextID = 1;
    int32_t FNextPrivate = -1;
};

} // namespace server
