/*
 * Wraps the codec library's Speex encoder and decoder handles. The encoder constructor configures
 * a handle, then measures the coded frame size by encoding one frame of silence. TBufSpxEncoder
 * sizes a ten-frame block and its output buffer from those sizes, and TTSSpxEncoder writes a
 * 4-byte little-endian stamp before the coded frames. The decoder owns one buffer that every
 * decode overwrites. Each constructor releases its handle before rethrowing a failure.
 */
#include "audio/SpxEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/QuelphDll.h"
#include "base/LogFile.h"
#include "protocol/Package.h"

namespace {

// Room for the largest narrowband frame, so that no mode can overrun a buffer.
constexpr int MaxCodedFrameBytes = 256;

} // namespace

TSpxEncoder::TSpxEncoder(int channels, int rate, int quality, int complexity)
    : Channels(channels), Rate(rate), Quality(quality), Complexity(complexity)
{
    if (Quelph::InitSpeexEncoder(1, &Handle) != 0)
        throw ESpxEncoder("Cannot initialize speex encoder");
    try {
        Quelph::StartSpeexEncoder(Handle);
        Quelph::SetEncoderChannels(Handle, channels);
        Quelph::SetEncoderRate(Handle, rate);
        Quelph::SetEncoderQuality(Handle, quality);
        Quelph::SetEncoderComplexity(Handle, complexity);
        // Two bytes per 16-bit sample: a 160-sample frame gives 320 bytes, or 3200 per block. The
        // check keeps a whole block within the decoder's buffer.
        FrameBytes = Quelph::GetEncoderFrameSize(Handle) * 2;
        if (FrameBytes <= 0 || FrameBytes > TSpxDecoder::DecodeBufferSize / FramesPerBlock)
            throw ESpxEncoder("Cannot initialize speex encoder");
        // The coded size of a frame is whatever one frame of silence takes.
        std::vector<uint8_t> silence(size_t(FrameBytes), 0);
        std::vector<uint8_t> coded(MaxCodedFrameBytes);
        EncodedFrameSize = Quelph::SpeexMyEncode16(Handle, silence.data(), FrameBytes, coded.data());
        // A zero or oversized result would make OutSize useless for splitting received packets, so
        // the encoder is refused.
        if (EncodedFrameSize <= 0 || EncodedFrameSize > MaxCodedFrameBytes)
            throw ESpxEncoder("Cannot initialize speex encoder");
    } catch (...) {
        Quelph::DoneSpeexEncoder(&Handle);
        throw;
    }
}

TSpxEncoder::~TSpxEncoder()
{
    // Any exception is swallowed so that destruction cannot throw.
    try {
        Quelph::DoneSpeexEncoder(&Handle);
    } catch (...) {
    }
}

TBufSpxEncoder::TBufSpxEncoder(int channels, int rate, int quality, int complexity, int stampBytes)
    : TSpxEncoder(channels, rate, quality, complexity), FStampBytes(stampBytes)
{
    BlockBytes = FramesPerBlock * FrameBytes;
    OutSize = OutSizeFor();
    // OutSize is what a block codes to; the buffer also holds a block of the largest mode.
    OutBuffer =
        std::make_unique<uint8_t[]>(size_t(std::max(OutSize, stampBytes + FramesPerBlock * MaxCodedFrameBytes)));
    LogFmt(QStringLiteral("Encoded audio buffer size #%d: %d"), quality, OutSize);
}

int TBufSpxEncoder::EncodeAt(int offset, const void *pcm, int bytes)
{
    // The limit keeps one call to at most ten frames, which is what the output buffer is sized
    // for.
    if (bytes < 0 || bytes > BlockBytes)
        throw ESpxEncoder(
            FormatText(QStringLiteral("Cannot encode %d bytes at once, at most %d"), {bytes, BlockBytes}));
    const int coded = Quelph::SpeexMyEncode16(Handle, pcm, bytes, OutBuffer.get() + offset);
    if (coded < 0)
        throw ESpxEncoder("Cannot encode speex data");
    return coded;
}

int TBufSpxEncoder::Encode(const void *pcm, int bytes) { return EncodeAt(0, pcm, bytes); }

int TTSSpxEncoder::EncodeStamped(uint32_t timeStamp, const void *pcm, int bytes)
{
    // The stamp fills bytes 0 to 3 and the coded frames follow at StampBytes, so the count
    // returned covers both.
    WriteLE32(OutBuffer.get(), timeStamp);
    return EncodeAt(StampBytes, pcm, bytes) + StampBytes;
}

TSpxDecoder::TSpxDecoder(int channels, int rate, int quality, int complexity)
{
    if (Quelph::InitSpeexDecoder(1, &Handle) != 0)
        throw ESpxEncoder("Cannot initialize speex decoder");
    try {
        Quelph::StartSpeexDecoder(Handle);
        Quelph::SetDecoderChannels(Handle, channels);
        Quelph::SetDecoderRate(Handle, rate);
        if (quality > 0)
            Quelph::SetDecoderQuality(Handle, quality);
        if (complexity > 0)
            Quelph::SetDecoderComplexity(Handle, complexity);
        FDecodeBuffer = std::make_unique<uint8_t[]>(DecodeBufferSize);
    } catch (...) {
        Quelph::DoneSpeexDecoder(&Handle);
        throw;
    }
}

TSpxDecoder::~TSpxDecoder()
{
    try {
        // The handle is closed before it is released, the reverse of how the constructor set it
        // up.
        Quelph::CloseSpeexDecoder(Handle);
        Quelph::DoneSpeexDecoder(&Handle);
    } catch (...) {
    }
}

int TSpxDecoder::Decode(const void *coded, int bytes)
{
    const int n = Quelph::SpeexMyDecode(Handle, coded, bytes, FDecodeBuffer.get());
    if (n < 0)
        throw ESpxEncoder("Cannot decode speex data");
    // The count is capped so that callers never read past the buffer, even if the library reports
    // more.
    return std::min(n, DecodeBufferSize);
}

const uint8_t *TSpxDecoder::DecodeBlock(const void *coded, int bytes, int pcmBytes)
{
    // The clamp keeps the memset inside the buffer. Example: a 1600-byte decode with pcmBytes 3200
    // zeroes bytes 1600 to 3199.
    pcmBytes = std::clamp(pcmBytes, 0, DecodeBufferSize);
    const int n = Decode(coded, bytes);
    if (n < pcmBytes)
        std::memset(FDecodeBuffer.get() + n, 0, size_t(pcmBytes - n));
    return FDecodeBuffer.get();
}

void TSpxDecoder::Restart() { Quelph::StartSpeexDecoder(Handle); }
