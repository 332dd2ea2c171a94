#pragma once

#include <cstdint>
#include <memory>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(ESpxEncoder);

// One Speex encoder of the codec library with its measured frame sizes.
class TSpxEncoder {
public:
    static constexpr int FramesPerBlock = 10;

    // Throws ESpxEncoder "Cannot initialize speex encoder", or EDllError when the library is missing.
    TSpxEncoder(int channels, int rate, int quality, int complexity);
    virtual ~TSpxEncoder();
    TSpxEncoder(const TSpxEncoder &) = delete;
    TSpxEncoder &operator=(const TSpxEncoder &) = delete;

    int32_t Handle = 0;
    int FrameBytes = 0;       // PCM bytes of one codec frame
    int EncodedFrameSize = 0; // coded bytes of one frame
    const int Channels, Rate, Quality, Complexity;
};

// Codes one PCM block of ten frames at a time into a buffer allocated once.
class TBufSpxEncoder : public TSpxEncoder {
public:
    TBufSpxEncoder(int channels, int rate, int quality, int complexity)
        : TBufSpxEncoder(channels, rate, quality, complexity, 0)
    {
    }
    ~TBufSpxEncoder() override = default;

    int OutSizeFor() const { return FramesPerBlock * EncodedFrameSize + FStampBytes; }
    // Codes up to BlockBytes of PCM into OutBuffer; returns the coded byte count.
    int Encode(const void *pcm, int bytes);

    int BlockBytes = 0;
    int OutSize = 0;
    std::unique_ptr<uint8_t[]> OutBuffer;

protected:
    TBufSpxEncoder(int channels, int rate, int quality, int complexity, int stampBytes);
    int EncodeAt(int offset, const void *pcm, int bytes);

private:
    int FStampBytes;
};

// The conference encoder: every coded block carries a 4-byte time stamp in front.
class TTSSpxEncoder : public TBufSpxEncoder {
public:
    static constexpr int StampBytes = 4;

    TTSSpxEncoder(int channels, int rate, int quality, int complexity)
        : TBufSpxEncoder(channels, rate, quality, complexity, StampBytes)
    {
    }

    // OutBuffer = time stamp (little-endian) + coded frames; returns the coded byte count + 4.
    int EncodeStamped(uint32_t timeStamp, const void *pcm, int bytes);
};

// One Speex decoder of the codec library with its decode buffer, allocated once.
class TSpxDecoder {
public:
    // The most PCM bytes one decode writes.
    static constexpr int DecodeBufferSize = 32768;
    static constexpr int BlockBytes = 3200;

    // Channels and rate are what a conference decoder is given; a file reader also passes the
    // file's quality and complexity (0 leaves them unset). Throws ESpxEncoder or EDllError.
    explicit TSpxDecoder(int channels = 1, int rate = 8000, int quality = 0, int complexity = 0);
    ~TSpxDecoder();
    TSpxDecoder(const TSpxDecoder &) = delete;
    TSpxDecoder &operator=(const TSpxDecoder &) = delete;

    // Decodes coded frames into DecodeBuffer(); returns the PCM byte count (a damaged frame ends
    // the decode). Throws ESpxEncoder when the library refuses.
    int Decode(const void *coded, int bytes);
    // Decodes the coded part of one voice block into exactly pcmBytes of PCM: a short decode is
    // filled with silence and a surplus dropped, so that a damaged or hostile block cannot shift
    // the stream. Returns DecodeBuffer().
    const uint8_t *DecodeBlock(const void *coded, int bytes, int pcmBytes = BlockBytes);
    // Forgets the state of earlier frames, as after a seek.
    void Restart();

    const uint8_t *DecodeBuffer() const { return FDecodeBuffer.get(); }
    int32_t Handle = 0;

private:
    std::unique_ptr<uint8_t[]> FDecodeBuffer;
};
