#pragma once

#include <cstdint>
#include <map>

#include <QByteArray>
#include <QList>

#include "collab/WhiteboardProtocol.h"

namespace server {

// The server's side of a conference whiteboard: it numbers new objects per kind, answers the
// creator with code 111, forwards creations in their received form, forwards every other
// command, keeps the page so that a participant who opens it later gets it whole, and holds
// the picture data itself so that requests never fan out to every participant.
class TWhiteboardPage {
public:
    // Payloads of conference command 15: the first byte says what follows.
    static constexpr uint8_t PageOpened = 1;
    static constexpr uint8_t PageClosed = 2;

    static constexpr uint32_t ChunkSize = 16384;
    static constexpr qsizetype MaxLogBytes = 16 * 1024 * 1024;
    static constexpr qint64 MaxPictureBytes = 64 * 1024 * 1024;

    struct TReply {
        // 0: every member but the sender; otherwise that participant alone.
        int32_t To = 0;
        // Whose id goes into SenderID: the participant who caused it, or 0 for the server.
        int32_t From = 0;
        QByteArray Payload;
    };

    // One command 15 payload from a participant. Returns false when it is malformed.
    bool Handle(int32_t from, const QByteArray &payload, QList<TReply> &replies);
    // Everything a participant who just opened the page needs to build it.
    void Replay(int32_t to, QList<TReply> &replies) const;
    // A member left: requests it waited on are forgotten.
    void Forget(int32_t participant);

    bool InUse() const { return !FLog.isEmpty(); }

private:
    struct TPicture {
        int32_t Source = 0; // creator, who holds the data
        QByteArray Data;
        uint32_t Size = 0;
        uint32_t Received = 0;                   // contiguous bytes held from offset 0
        QList<QPair<int32_t, uint32_t>> Waiting; // requester and offset
    };

    void Record(const QByteArray &payload);
    void Clear();
    void ServeWaiting(TPicture &pic, uint32_t number, QList<TReply> &replies);
    static QByteArray Chunk(uint32_t number, const TPicture &pic, uint32_t offset);
    static QByteArray Request(uint32_t number, uint32_t offset);

    TWBObjectNumbering FNumbering;
    QList<QByteArray> FLog;
    qsizetype FLogBytes = 0;
    bool FLogFull = false;
    std::map<uint32_t, TPicture> FPictures;
    qint64 FPictureBytes = 0;
};

} // namespace server
