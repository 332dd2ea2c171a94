/*
 * Runs the server copy of a conference whiteboard page. Handle sorts each command 15 payload into
 * a page-open replay, a creation, a picture request, a picture chunk or an ordinary command, and
 * puts what must be sent into replies instead of sending it. Creations are numbered, logged
 * through Record and forwarded. A picture creation also opens a TPicture whose data the server
 * pulls from the creator one Request at a time. Requests that the held data cannot answer yet wait
 * in the picture until a later chunk lets ServeWaiting answer them, and Forget drops a departing
 * member's waits.
 */
#include "server/Whiteboard.h"

#include <algorithm>

namespace server {

namespace {

// Limit on queued requests per picture; further requests beyond the held data are dropped without
// an answer.
constexpr int MaxWaiting = 256;

} // namespace

QByteArray TWhiteboardPage::Request(uint32_t number, uint32_t offset)
{
    return WBConferencePayload(TWBWriter(wbPictureRequest).Number(number).Number(offset).Bytes());
}

// Sends at most ChunkSize bytes, bounded by what has been received rather than by Size. The flag
// byte is 1 when the chunk reaches the announced size. Example: Size 40000, Received 40000 and
// offset 32768 give n 7232 and flag 1. Every caller passes offset < Received, so the subtraction
// cannot wrap.
QByteArray TWhiteboardPage::Chunk(uint32_t number, const TPicture &pic, uint32_t offset)
{
    const uint32_t n = std::min(ChunkSize, pic.Received - offset);
    TWBWriter out(wbPictureChunk);
    out.Number(number).Byte(offset + n == pic.Size ? 1 : 0).Number(offset).Number(n);
    out.Raw(QByteArray::fromRawData(pic.Data.constData() + offset, n));
    return WBConferencePayload(out.Bytes());
}

void TWhiteboardPage::Record(const QByteArray &payload)
{
    if (FLogFull)
        return;
    // Once one payload would cross MaxLogBytes, logging stops until Clear, even for later small
    // payloads, so the replayed page has no gap in the middle.
    if (FLogBytes + payload.size() > MaxLogBytes) {
        // A page this large is abuse rather than drawing; late joiners then see it up to here.
        FLogFull = true;
        return;
    }
    FLog.append(payload);
    FLogBytes += payload.size();
}

void TWhiteboardPage::Clear()
{
    FNumbering.Reset();
    FLog.clear();
    FLogBytes = 0;
    FLogFull = false;
    FPictures.clear();
    FPictureBytes = 0;
}

// Answers and removes each queued request whose offset now lies inside the received data. i
// advances only when an entry stays, because removeAt shifts the next entry into slot i.
void TWhiteboardPage::ServeWaiting(TPicture &pic, uint32_t number, QList<TReply> &replies)
{
    for (qsizetype i = 0; i < pic.Waiting.size();) {
        const auto [who, offset] = pic.Waiting[i];
        if (offset < pic.Received) {
            replies.append({who, 0, Chunk(number, pic, offset)});
            pic.Waiting.removeAt(i);
        } else {
            ++i;
        }
    }
}

bool TWhiteboardPage::Handle(int32_t from, const QByteArray &payload, QList<TReply> &replies)
{
    // A one-byte payload is a page notice rather than a command: opening replays the log to that
    // participant alone, and closing needs nothing.
    if (payload.size() == 1 && uint8_t(payload[0]) == PageOpened) {
        Replay(from, replies);
        return true;
    }
    if (payload.size() == 1 && uint8_t(payload[0]) == PageClosed)
        return true;
    const std::optional<QByteArray> command = WBCommandFromConferencePayload(payload);
    if (!command || uint8_t(payload[0]) != WBConferenceCommandByte)
        return false;
    const uint8_t code = uint8_t((*command)[2]);
    TWBReader in(command->constData() + 3, command->size() - 3);

    if (const std::optional<TObjectKind> kind = WBCreationKind(*command)) {
        uint8_t transparency = 0;
        int coordinate = 0;
        uint32_t size = 0;
        // Only the announced size is wanted here; transparency and the four coordinates are read
        // into throwaway variables to get past them.
        if (*kind == okPicture && !(in.Byte(transparency) && in.Coordinate(coordinate) && in.Coordinate(coordinate) &&
                                    in.Coordinate(coordinate) && in.Coordinate(coordinate) && in.Number(size)))
            return false;
        const int32_t number = FNumbering.Next(*kind);
        const std::optional<QByteArray> received = WBReceivedCreation(*command, number);
        if (!received)
            return false;
        // Only the creator receives the number, with sender 0. Everyone else receives the creation
        // as received, with the creator as sender, and it is logged for replay.
        replies.append({from, 0, WBConferencePayload(WBObjectNumberReply(number))});
        const QByteArray forwarded = WBConferencePayload(*received);
        Record(forwarded);
        replies.append({0, from, forwarded});
        // Written as a subtraction so a huge announced size cannot overflow. A picture over the
        // budget is still forwarded, but its data is never collected, so requests for it go
        // unanswered.
        if (*kind == okPicture && size <= MaxPictureBytes - FPictureBytes) {
            TPicture &pic = FPictures[uint32_t(number)];
            pic = TPicture{};
            pic.Source = from;
            pic.Size = size;
            FPictureBytes += size;
            if (size > 0)
                replies.append({from, 0, Request(uint32_t(number), 0)});
        }
        return true;
    }

    if (code == wbPictureRequest) {
        uint32_t number = 0, offset = 0;
        if (!in.Number(number) || !in.Number(offset))
            return false;
        auto it = FPictures.find(number);
        // Unknown pictures and offsets at or past the size are ignored but still count as
        // well-formed.
        if (it == FPictures.end() || offset >= it->second.Size)
            return true;
        TPicture &pic = it->second;
        if (offset < pic.Received)
            replies.append({from, 0, Chunk(number, pic, offset)});
        else if (pic.Waiting.size() < MaxWaiting)
            pic.Waiting.append({from, offset});
        return true;
    }

    if (code == wbPictureChunk) {
        uint32_t number = 0, offset = 0, length = 0;
        uint8_t last = 0;
        const char *data = nullptr;
        if (!in.Number(number) || !in.Byte(last) || !in.Number(offset) || !in.Number(length) ||
            !in.Bytes(qsizetype(length), data))
            return false;
        auto it = FPictures.find(number);
        // Data is taken only from the creator, in order, inside the announced size.
        if (it == FPictures.end() || it->second.Source != from || offset != it->second.Received ||
            length > it->second.Size - offset)
            return true;
        TPicture &pic = it->second;
        pic.Data.append(data, length);
        pic.Received += length;
        // A last flag before the announced size shrinks the picture and returns the unused part to
        // the budget. Example: announced 50000 and ended at 30000 gives Size 30000 and frees
        // 20000.
        if (last == 1 && pic.Received < pic.Size) {
            FPictureBytes -= pic.Size - pic.Received;
            pic.Size = pic.Received;
        }
        // Only a non-empty chunk triggers the next request, so zero-length chunks cannot cause a
        // request loop.
        if (pic.Received < pic.Size && length > 0)
            replies.append({from, 0, Request(number, pic.Received)});
        ServeWaiting(pic, number, replies);
        return true;
    }

    // Clear wipes the page instead of logging, so later replays start after it. Both cases are
    // forwarded unchanged to everyone else.
    if (code == wbClear)
        Clear();
    else
        Record(payload);
    replies.append({0, from, payload});
    return true;
}

void TWhiteboardPage::Replay(int32_t to, QList<TReply> &replies) const
{
    for (const QByteArray &entry : FLog)
        replies.append({to, 0, entry});
}

void TWhiteboardPage::Forget(int32_t participant)
{
    for (auto &[number, pic] : FPictures) {
        pic.Waiting.removeIf([participant](const QPair<int32_t, uint32_t> &w) { return w.first == participant; });
        // Source 0 stops chunks being accepted from the departed id; the data already held can
        // still be served.
        if (pic.Source == participant)
            pic.Source = 0;
    }
}

} // namespace server
