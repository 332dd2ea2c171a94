#include "Whiteboard.h"

#include <algorithm>

namespace {

constexpr uint8_t CodeCreateFirst = 101;
constexpr uint8_t CodeCreatePicture = 106;
constexpr uint8_t CodeClear = 7;
constexpr uint8_t CodeNumber = 111;
constexpr uint8_t CodeRequest = 200;
constexpr uint8_t CodeChunk = 201;
constexpr qsizetype HeaderBytes = 4;  // the payload byte 3, "WB" and the code
constexpr int MaxWaiting = 256;

QByteArray CommandHeader(uint8_t code)
{
    QByteArray b;
    b.append(char(TWhiteboardPage::Command)).append("WB").append(char(code));
    return b;
}

} // namespace

QByteArray TWhiteboardPage::EncodeNumber(uint32_t value)
{
    if (value == 0)
        return QByteArray("\x01\x00", 2);
    QByteArray digits;
    for (uint32_t v = value; v; v >>= 8)
        digits.prepend(char(v & 0xFF));
    digits.prepend(char(digits.size()));
    return digits;
}

bool TWhiteboardPage::DecodeNumber(const QByteArray &data, qsizetype &pos, uint32_t &value)
{
    if (pos >= data.size())
        return false;
    const int n = uint8_t(data[pos]);
    if (n > 4 || pos + 1 + n > data.size())
        return false;
    value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | uint8_t(data[pos + 1 + i]);
    pos += 1 + n;
    return true;
}

QByteArray TWhiteboardPage::Request(uint32_t number, uint32_t offset)
{
    return CommandHeader(CodeRequest) + EncodeNumber(number) + EncodeNumber(offset);
}

QByteArray TWhiteboardPage::Chunk(uint32_t number, const TPicture &pic, uint32_t offset)
{
    const uint32_t n = std::min(ChunkSize, pic.Received - offset);
    QByteArray b = CommandHeader(CodeChunk) + EncodeNumber(number);
    b.append(char(offset + n == pic.Size ? 1 : 0));
    b += EncodeNumber(offset) + EncodeNumber(n);
    b.append(pic.Data.constData() + offset, n);
    return b;
}

void TWhiteboardPage::Record(const QByteArray &payload)
{
    if (FLogFull)
        return;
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
    std::fill(std::begin(FCounters), std::end(FCounters), 0u);
    FLog.clear();
    FLogBytes = 0;
    FLogFull = false;
    FPictures.clear();
    FPictureBytes = 0;
}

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
    if (payload.size() == 1 && uint8_t(payload[0]) == PageOpened) {
        Replay(from, replies);
        return true;
    }
    if (payload.size() == 1 && uint8_t(payload[0]) == PageClosed)
        return true;
    if (payload.size() < HeaderBytes || uint8_t(payload[0]) != Command || payload[1] != 'W' || payload[2] != 'B')
        return false;

    const uint8_t code = uint8_t(payload[3]);
    if (code >= CodeCreateFirst && code <= CodeCreatePicture) {
        const int kind = code - CodeCreateFirst + 1;
        uint32_t size = 0;
        if (code == CodeCreatePicture) {
            qsizetype pos = HeaderBytes + 1 + 8;  // transparency and four coordinates
            if (!DecodeNumber(payload, pos, size))
                return false;
        }
        const uint32_t number = ++FCounters[kind - 1];
        replies.append({from, 0, CommandHeader(CodeNumber) + EncodeNumber(number)});
        const QByteArray rest = payload.mid(HeaderBytes);
        const QByteArray forwarded = code == CodeCreatePicture ? CommandHeader(uint8_t(kind)) + rest + EncodeNumber(number)
                                                               : CommandHeader(uint8_t(kind)) + EncodeNumber(number) + rest;
        Record(forwarded);
        replies.append({0, from, forwarded});
        if (code == CodeCreatePicture && size <= MaxPictureBytes - FPictureBytes) {
            TPicture &pic = FPictures[number];
            pic = TPicture{};
            pic.Source = from;
            pic.Size = size;
            FPictureBytes += size;
            if (size > 0)
                replies.append({from, 0, Request(number, 0)});
        }
        return true;
    }

    if (code == CodeRequest) {
        qsizetype pos = HeaderBytes;
        uint32_t number = 0, offset = 0;
        if (!DecodeNumber(payload, pos, number) || !DecodeNumber(payload, pos, offset))
            return false;
        auto it = FPictures.find(number);
        if (it == FPictures.end() || offset >= it->second.Size)
            return true;
        TPicture &pic = it->second;
        if (offset < pic.Received)
            replies.append({from, 0, Chunk(number, pic, offset)});
        else if (pic.Waiting.size() < MaxWaiting)
            pic.Waiting.append({from, offset});
        return true;
    }

    if (code == CodeChunk) {
        qsizetype pos = HeaderBytes;
        uint32_t number = 0, offset = 0, length = 0;
        if (!DecodeNumber(payload, pos, number) || pos >= payload.size())
            return false;
        const bool last = payload[pos++] == 1;
        if (!DecodeNumber(payload, pos, offset) || !DecodeNumber(payload, pos, length) ||
            length > payload.size() - pos)
            return false;
        auto it = FPictures.find(number);
        // Data is taken only from the creator, in order, inside the announced size.
        if (it == FPictures.end() || it->second.Source != from || offset != it->second.Received ||
            length > it->second.Size - offset)
            return true;
        TPicture &pic = it->second;
        pic.Data.append(payload.constData() + pos, length);
        pic.Received += length;
        if (last && pic.Received < pic.Size) {
            FPictureBytes -= pic.Size - pic.Received;
            pic.Size = pic.Received;
        }
        if (pic.Received < pic.Size && length > 0)
            replies.append({from, 0, Request(number, pic.Received)});
        ServeWaiting(pic, number, replies);
        return true;
    }

    if (code == CodeClear)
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
        if (pic.Source == participant)
            pic.Source = 0;
    }
}
