/*
 * Splits a received voice payload into stamped blocks of one size, builds such a payload from a
 * block array, and reads codec quality and complexity from a participant list split at $FF bytes,
 * keeping the defaults for missing or non-numeric fields.
 */
#include "audio/VoicePacket.h"

#include <QList>

#include "base/LogFile.h"
#include "protocol/Package.h"

// Count is zero when outSize is not above the 4-byte stamp or the payload is null; otherwise it
// counts whole blocks only, e.g. length 100 with outSize 24 gives 4.
TVoiceBlocks::TVoiceBlocks(const uint8_t *payload, size_t length, int outSize)
    : FPayload(payload), FOutSize(outSize), FCount(outSize > StampBytes && payload ? int(length / size_t(outSize)) : 0)
{
}

uint32_t TVoiceBlocks::Stamp(int k) const { return ReadLE32(FPayload + size_t(k) * size_t(FOutSize)); }

QByteArray BuildVoicePayload(const uint8_t *blocks, int count, int outSize)
{
    if (!blocks || count <= 0 || outSize <= TVoiceBlocks::StampBytes)
        return {};
    return QByteArray(reinterpret_cast<const char *>(blocks), qsizetype(count) * outSize);
}

TConferenceAudio TConferenceAudio::FromUserList(const QByteArray &userList)
{
    const QList<QByteArray> fields = userList.split(char(0xFF));
    TConferenceAudio audio;
    bool ok = false;
    if (fields.size() > 2) {
        const int q = fields[2].toInt(&ok);
        if (ok)
            audio.Quality = q;
    }
    if (fields.size() > 3) {
        const int c = fields[3].toInt(&ok);
        if (ok)
            audio.Complexity = c;
    }
    LogFmt(QStringLiteral("Conference audio quality: %d"), audio.Quality);
    return audio;
}
