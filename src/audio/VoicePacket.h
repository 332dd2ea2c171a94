#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Payloads of the voice commands: cmdVoice carries stamped coded blocks back to back, all of the
// conference's OutSize; cmdVoiceState without payload says that a speaker stopped.

// The blocks of a received cmdVoice payload: a tail shorter than one block is ignored.
class TVoiceBlocks {
public:
    static constexpr int StampBytes = 4;

    TVoiceBlocks(const uint8_t *payload, size_t length, int outSize);

    int Count() const { return FCount; }
    uint32_t Stamp(int k) const;
    const uint8_t *Coded(int k) const { return FPayload + size_t(k) * size_t(FOutSize) + StampBytes; }
    int CodedSize() const { return FOutSize - StampBytes; }

private:
    const uint8_t *FPayload;
    int FOutSize;
    int FCount;
};

// A cmdVoice payload of count stamped blocks of outSize bytes each, as the pre-roll and the
// encoder's OutBuffer hold them.
QByteArray BuildVoicePayload(const uint8_t *blocks, int count, int outSize);

// The codec settings a conference announces in its participant list (fields separated by $FF:
// field 2 the quality, field 3 the complexity). Reading them logs the quality.
struct TConferenceAudio {
    static constexpr int DefaultQuality = 2;
    static constexpr int DefaultComplexity = 10;
    int Quality = DefaultQuality;
    int Complexity = DefaultComplexity;

    static TConferenceAudio FromUserList(const QByteArray &userList);
};
