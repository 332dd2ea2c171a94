/*
 * Wraps one client socket with a capped output queue and a single way out. Write refuses a packet
 * and drops the client once the queued bytes would pass the cap. CloseGracefully and Abort both
 * set FClosing first, so Dropped is emitted at most once per participant, whatever mix of calls
 * follows.
 */
#include "server/Participant.h"

#include "base/LogFile.h"
#include "server/ServerClock.h"

namespace server {

TParticipant::TParticipant(QTcpSocket *socket, qint64 maxOutputQueue, QObject *parent)
    : QObject(parent), FSocket(socket), FMaxOutputQueue(maxOutputQueue)
{
    // Reparenting hands the socket to the participant, so Qt deletes the socket together with it.
    FSocket->setParent(this);
    LastReceiveMs = LastWriteMs = MonotonicMs();
}

TParticipant::~TParticipant() = default;

bool TParticipant::Write(const uint8_t *data, qint64 size)
{
    if (FClosing)
        return false;
    if (FSocket->bytesToWrite() + size > FMaxOutputQueue) {
        Abort(QStringLiteral("output queue full"));
        return false;
    }
    FSocket->write(reinterpret_cast<const char *>(data), size);
    LastWriteMs = MonotonicMs();
    return true;
}

bool TParticipant::Send(int32_t senderID, int32_t targetID, int32_t confID, uint32_t cmdID, const QByteArray &payload)
{
    return Send(TPackage::Build(senderID, targetID, confID, cmdID, payload.constData(), size_t(payload.size())));
}

void TParticipant::CloseGracefully()
{
    if (FClosing)
        return;
    FClosing = true;
    FSocket->disconnectFromHost();
    emit Dropped(this);
}

void TParticipant::Abort(const QString &reason)
{
    if (FClosing)
        return;
    FClosing = true;
    LogFmt(QStringLiteral("Dropping connection %d (%s): %s"), ID, Name(), reason);
    FSocket->abort();
    emit Dropped(this);
}

} // namespace server
