#pragma once

#include <cstdint>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTcpSocket>

#include "protocol/Package.h"
#include "protocol/SubCodes.h"
#include "server/ServerConfig.h"

namespace server {

class TConference;
class TRoom;

// One client connection and, once logged in, the participant behind it.
class TParticipant : public QObject {
    Q_OBJECT
public:
    TParticipant(QTcpSocket *socket, qint64 maxOutputQueue, QObject *parent);
    ~TParticipant() override;

    // Queues a whole packet. A client whose queue would pass the cap is dropped: it cannot keep
    // up, and buffering without limit would let it exhaust the server's memory.
    bool Write(const uint8_t *data, qint64 size);
    bool Send(const TPackage &p) { return Write(p.Data(), p.Size()); }
    bool Send(int32_t senderID, int32_t targetID, int32_t confID, uint32_t cmdID, const QByteArray &payload = {});

    // Sends what is queued, then closes.
    void CloseGracefully();
    // Closes at once; queued data is lost.
    void Abort(const QString &reason);
    bool IsOpen() const { return !FClosing; }

    QTcpSocket *Socket() const { return FSocket; }
    TPackageReader Reader;

    int32_t ID = 0;
    const TAccount *Account = nullptr;
    TRoom *Room = nullptr;
    QList<TConference *> Conferences; // the main conference first, then private rooms
    bool IsOperator() const { return Account && Account->IsOperator; }
    bool LoggedIn() const { return Room != nullptr; }
    QString Name() const { return Account ? Account->Name : QString(); }
    QByteArray ClientVersion;
    int32_t Language = langEnglish;
    bool MutedIncoming = false;
    QHash<int32_t, QSet<int32_t>> VideoSubscriptions; // per conference: whose frames it wants

    qint64 LastReceiveMs = 0;
    qint64 LastWriteMs = 0;
    qint64 LastPingSentMs = -1;

    // Conference clock handshake in progress.
    struct {
        bool Active = false;
        int Rounds = 0;
        int32_t Expected = 0;
        qint64 SentMs = 0;
        qint64 MinRoundTripMs = -1;
    } Clock;

signals:
    void Dropped(TParticipant *self);

private:
    QTcpSocket *FSocket;
    qint64 FMaxOutputQueue;
    bool FClosing = false;
};

} // namespace server
