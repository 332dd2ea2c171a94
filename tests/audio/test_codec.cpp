/*
 * Tests the Speex codec binding and the voice-packet helpers built on it. It checks the library's
 * export list and handle checks through the Quelph routines, and the encoders' frame and block
 * sizes. Stamped blocks are decoded and compared byte for byte against a libspeex reference, and
 * the decoder's output limits are probed. Voice payloads are split into stamped blocks, and
 * quality and complexity are read from a conference user list. Speech() synthesizes one utterance
 * once, and every codec test reuses it as input to the 8000 Hz encoders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include <QProcess>

#include "audio/QuelphDll.h"
#include "audio/SpxEncoder.h"
#include "audio/VoicePacket.h"
#include "protocol/Package.h"
#include "tests/audio/SpeechSample.h"

namespace {

// Synthesized on first use and cached in the statics for all later tests. A failed synthesis
// leaves pcm empty and is reported with its error text, and the callers' size assertions then stop
// their tests.
const QByteArray &Speech()
{
    static QString error;
    static const QByteArray pcm = MakeSpeechBlocks(
        QStringLiteral("Good morning everybody. The conference starts in five minutes, please mute your microphones."),
        &error);
    EXPECT_FALSE(pcm.isEmpty()) << error.toStdString();
    return pcm;
}

// Sums squares in double, so 16-bit samples cannot overflow the accumulator; one full-scale sample
// alone adds about 1.07e9.
double Energy(const int16_t *s, size_t n)
{
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += double(s[i]) * s[i];
    return e;
}

} // namespace

TEST(Quelph, ExportsExactlyTheCodecRoutines)
{
    // nm -D --defined-only prints an address, a type and a name for each defined dynamic symbol;
    // lines that do not split into exactly three fields, such as the trailing empty one, are
    // skipped.
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(QUELPH_PATH)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    std::set<std::string> exported;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            exported.insert(parts[2].toStdString());
    }
    const std::set<std::string> expected{"GetDllVersion",       "IsInitialized",     "DeinitDll",
                                         "InitSpeexEncoder",    "StartSpeexEncoder", "SetEncoderChannels",
                                         "SetEncoderRate",      "SetEncoderQuality", "SetEncoderComplexity",
                                         "GetEncoderFrameSize", "SpeexMyEncode16",   "DoneSpeexEncoder",
                                         "InitSpeexDecoder",    "StartSpeexDecoder", "SetDecoderChannels",
                                         "SetDecoderRate",      "SetDecoderQuality", "SetDecoderComplexity",
                                         "SpeexMyDecode",       "CloseSpeexDecoder", "DoneSpeexDecoder"};
    // Set equality: any extra export or any missing routine fails, whatever the order nm prints
    // them in.
    EXPECT_EQ(exported, expected);
}

TEST(Quelph, RefusesBadHandlesAndArguments)
{
    int32_t h = 0;
    // A first argument of 2 is refused while 1 succeeds; each setter below returns a negative
    // value for an out-of-range argument.
    EXPECT_NE(Quelph::InitSpeexEncoder(2, &h), 0);
    ASSERT_EQ(Quelph::InitSpeexEncoder(1, &h), 0);
    EXPECT_EQ(Quelph::GetEncoderFrameSize(h), 160);
    EXPECT_LT(Quelph::SetEncoderRate(h, 16000), 0);
    EXPECT_LT(Quelph::SetEncoderQuality(h, 11), 0);
    EXPECT_LT(Quelph::SetEncoderComplexity(h, 0), 0);
    EXPECT_LT(Quelph::SpeexMyDecode(h, "x", 1, nullptr), 0); // an encoder handle is no decoder
    // Keeps the value so the handle can still be used after DoneSpeexEncoder zeroes h: every call
    // with the released handle must fail, a second release included.
    int32_t copy = h;
    EXPECT_EQ(Quelph::DoneSpeexEncoder(&h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_LT(Quelph::DoneSpeexEncoder(&copy), 0);
    EXPECT_LT(Quelph::GetEncoderFrameSize(copy), 0);
    char out[256];
    // 320 bytes is one whole frame of 160 16-bit samples, so only the stale handle can be the
    // cause of the failure.
    EXPECT_LT(Quelph::SpeexMyEncode16(copy, out, 320, out), 0);
}

TEST(Quelph, DeinitReleasesEveryCodec)
{
    int32_t enc = 0, dec = 0;
    ASSERT_EQ(Quelph::InitSpeexEncoder(1, &enc), 0);
    ASSERT_EQ(Quelph::InitSpeexDecoder(1, &dec), 0);
    EXPECT_NE(Quelph::IsInitialized(), 0);
    // DeinitDll drops both codecs at once, so the two handles are stale afterwards although
    // neither went through a Done routine.
    EXPECT_EQ(Quelph::DeinitDll(), 0);
    EXPECT_EQ(Quelph::IsInitialized(), 0);
    EXPECT_LT(Quelph::GetEncoderFrameSize(enc), 0);
    EXPECT_LT(Quelph::StartSpeexDecoder(dec), 0);
}

// Narrowband bits per frame by quality, padded to whole bytes.
TEST(SpxEncoder, MeasuresFrameAndBlockSizes)
{
    // Index 0 is unused. For example, at quality 2 a frame is 15 bytes, so a ten-frame block codes
    // to 150 bytes and the stamped output to 154.
    const int expected[11] = {0, 10, 15, 20, 20, 28, 28, 38, 38, 46, 62};
    for (int q = 1; q <= 10; ++q) {
        // One channel, 8000 Hz, quality q, complexity 10; a block is ten 320-byte frames, 3200
        // bytes in all.
        TTSSpxEncoder e(1, 8000, q, 10);
        EXPECT_EQ(e.FrameBytes, 320);
        EXPECT_EQ(e.EncodedFrameSize, expected[q]) << "quality " << q;
        EXPECT_EQ(e.BlockBytes, 3200);
        EXPECT_EQ(e.OutSize, 10 * expected[q] + 4);
        // The buffered encoder writes no stamp, so its output is exactly the ten coded frames.
        TBufSpxEncoder plain(1, 8000, q, 10);
        EXPECT_EQ(plain.OutSize, 10 * expected[q]);
    }
}

TEST(SpxEncoder, StampPrecedesTheCodedFrames)
{
    TTSSpxEncoder e(1, 8000, 2, 10);
    const QByteArray &pcm = Speech();
    ASSERT_GE(pcm.size(), 3200);
    // The stamp is written little-endian: 258 is 0x0102, giving the bytes 02 01 00 00.
    EXPECT_EQ(e.EncodeStamped(258, pcm.constData(), 3200), e.OutSize);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e.OutBuffer.get()), 4), QByteArray("\x02\x01\x00\x00", 4));
    EXPECT_EQ(e.EncodeStamped(0xA1B2C3D4, pcm.constData(), 3200), e.OutSize);
    EXPECT_EQ(ReadLE32(e.OutBuffer.get()), 0xA1B2C3D4u);
    // 3202 bytes is not the 3200-byte block the encoder takes, so Encode throws instead of coding
    // it.
    EXPECT_THROW(e.Encode(pcm.constData(), 3202), ESpxEncoder);
}

// Conference voice coded block by block through the library must be exactly what libspeex gives.
TEST(SpxEncoder, RoundTripMatchesLibspeex)
{
    const QByteArray &pcm = Speech();
    ASSERT_GE(pcm.size(), 3200 * 10);
    struct Case {
        int Quality, Complexity;
    } cases[] = {{2, 10}, {8, 3}, {10, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.Quality << " complexity " << c.Complexity);
        TTSSpxEncoder encoder(1, 8000, c.Quality, c.Complexity);
        TSpxDecoder decoder;
        TSpeexReference reference(c.Quality, c.Complexity);
        // Both sides must agree on the frame size before a byte comparison of their output means
        // anything.
        ASSERT_EQ(reference.EncodedFrameSize(), encoder.EncodedFrameSize);
        std::vector<int16_t> decoded;
        for (int block = 0; block < pcm.size() / 3200; ++block) {
            const char *in = pcm.constData() + block * 3200;
            const int n = encoder.EncodeStamped(uint32_t(block), in, 3200);
            ASSERT_EQ(n, encoder.OutSize);
            // Strips the 4-byte stamp; what remains is the ten coded frames the reference must
            // reproduce.
            const QByteArray coded(reinterpret_cast<const char *>(encoder.OutBuffer.get()) + 4, n - 4);
            ASSERT_EQ(coded, reference.Encode(in, 3200)) << "block " << block;

            // Parses the stamped output as a one-block payload, as a receiver would, so the stamp
            // and coded offsets are checked too.
            TVoiceBlocks blocks(encoder.OutBuffer.get(), size_t(n), encoder.OutSize);
            ASSERT_EQ(blocks.Count(), 1);
            EXPECT_EQ(blocks.Stamp(0), uint32_t(block));
            const uint8_t *out = decoder.DecodeBlock(blocks.Coded(0), blocks.CodedSize());
            const QByteArray expected = reference.Decode(coded.constData(), coded.size(), encoder.EncodedFrameSize);
            ASSERT_EQ(expected.size(), 3200);
            ASSERT_EQ(std::memcmp(out, expected.constData(), 3200), 0) << "block " << block;

            const auto *b = reinterpret_cast<const int16_t *>(out);
            // 3200 decoded bytes are 1600 samples.
            decoded.insert(decoded.end(), b, b + 1600);
        }
        // The decoded voice is the speech, not silence or noise: loud alike, and like it once the
        // codec's delay is allowed for.
        const auto *a = reinterpret_cast<const int16_t *>(pcm.constData());
        // Input energy is taken over as many samples as were decoded, so both sums span the same
        // length.
        const double inEnergy = Energy(a, decoded.size()), outEnergy = Energy(decoded.data(), decoded.size());
        EXPECT_GT(outEnergy, inEnergy * 0.2);
        EXPECT_LT(outEnergy, inEnergy * 5);
        double best = 0;
        // Lags up to 400 samples, 50 ms at 8000 Hz, allow for the codec's delay; each correlation
        // is divided by both energies, so 1 would mean identical shape.
        for (size_t lag = 0; lag <= 400; ++lag) {
            double cross = 0;
            for (size_t i = 0; i + lag < decoded.size(); ++i)
                cross += double(a[i]) * decoded[i + lag];
            best = std::max(best, cross / std::sqrt(inEnergy * outEnergy));
        }
        EXPECT_GT(best, 0.5);
    }
}

TEST(SpxDecoder, NeverWritesPastItsBufferNorPastTheBlock)
{
    // Quality 0 frames take 6 bytes; 200 of them would decode to 64000 bytes.
    int32_t h = 0;
    ASSERT_EQ(Quelph::InitSpeexEncoder(1, &h), 0);
    ASSERT_EQ(Quelph::SetEncoderQuality(h, 0), 0);
    const QByteArray &pcm = Speech();
    ASSERT_GE(pcm.size(), 200 * 320);
    std::vector<uint8_t> coded(200 * 256);
    const int codedBytes = Quelph::SpeexMyEncode16(h, pcm.constData(), 200 * 320, coded.data());
    Quelph::DoneSpeexEncoder(&h);
    ASSERT_EQ(codedBytes, 200 * 6);

    int32_t d = 0;
    ASSERT_EQ(Quelph::InitSpeexDecoder(1, &d), 0);
    std::vector<uint8_t> out(40000, 0xAB);
    // The library caps its output. 102 frames end at 32640 bytes and a 103rd would end at 32960,
    // past 32768, so decoding stops there and every byte from 32768 on keeps the 0xAB fill.
    EXPECT_EQ(Quelph::SpeexMyDecode(d, coded.data(), codedBytes, out.data()), 102 * 320);
    for (size_t i = 32768; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xAB) << "written at " << i;
    Quelph::DoneSpeexDecoder(&d);

    // A voice block of the conference's size can hold more frames than a block: the surplus
    // stays inside the decoder's buffer.
    TSpxDecoder decoder;
    // 150 coded bytes are 25 six-byte frames, 8000 decoded bytes, which is more than the 3200 of a
    // block.
    EXPECT_EQ(decoder.Decode(coded.data(), 150), 25 * 320);
    // Garbage decodes to whole frames or nothing, and a short block is filled with silence.
    std::vector<uint8_t> garbage(150);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    const int n = decoder.Decode(garbage.data(), int(garbage.size()));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, TSpxDecoder::DecodeBufferSize);
    EXPECT_EQ(n % 320, 0);
    const uint8_t *tail = decoder.DecodeBlock(coded.data(), 12); // two frames, then silence
    // Two frames fill bytes 0 to 639; bytes 640 to 3199 must be zero.
    for (int i = 640; i < 3200; ++i)
        ASSERT_EQ(tail[i], 0) << i;
}

TEST(VoicePacket, SplitsWholeBlocksOnly)
{
    // 154 is a stamped quality-2 block of 4 stamp bytes and 150 coded ones; each block holds its
    // stamp 1000 + k and is otherwise filled with its own letter.
    const int outSize = 154;
    QByteArray payload;
    for (uint32_t k = 0; k < 3; ++k) {
        QByteArray block(outSize, char('a' + k));
        WriteLE32(reinterpret_cast<uint8_t *>(block.data()), 1000 + k);
        payload += block;
    }
    struct Case {
        int Length, Blocks;
    } cases[] = {{0, 0}, {1, 0}, {outSize - 1, 0}, {outSize, 1}, {2 * outSize + 5, 2}, {3 * outSize, 3}};
    for (const Case &c : cases) {
        TVoiceBlocks blocks(reinterpret_cast<const uint8_t *>(payload.constData()), size_t(c.Length), outSize);
        ASSERT_EQ(blocks.Count(), c.Blocks) << c.Length;
        for (int k = 0; k < blocks.Count(); ++k) {
            EXPECT_EQ(blocks.Stamp(k), 1000u + uint32_t(k));
            EXPECT_EQ(blocks.CodedSize(), outSize - 4);
            EXPECT_EQ(blocks.Coded(k)[0], uint8_t('a' + k));
            // outSize - 5 is the last coded byte, since CodedSize is outSize - 4.
            EXPECT_EQ(blocks.Coded(k)[outSize - 5], uint8_t('a' + k));
        }
    }
    // A block size of 4 is all stamp and no coded bytes, and such a payload yields no blocks at
    // all.
    EXPECT_EQ(TVoiceBlocks(reinterpret_cast<const uint8_t *>(payload.constData()), 400, 4).Count(), 0);
    // Building a payload from two blocks copies them back unchanged, stamps included.
    EXPECT_EQ(BuildVoicePayload(reinterpret_cast<const uint8_t *>(payload.constData()), 2, outSize),
              payload.left(2 * outSize));
}

TEST(VoicePacket, ConferenceAudioSettings)
{
    const char ff = char(0xFF);
    // The list's fields are split by 0xFF; the third gives quality and the fourth complexity.
    // Extra fields are ignored, and a missing, empty or non-numeric field falls back to 2 and 10.
    struct Case {
        QByteArray List;
        int Quality, Complexity;
    } cases[] = {
        {QByteArray("Room") + ff + "x" + ff + "4" + ff + "7" + ff + "more", 4, 7},
        {QByteArray("Room") + ff + "x" + ff + "abc" + ff + "", 2, 10},
        {QByteArray("Room") + ff + "x", 2, 10},
        {QByteArray("Room") + ff + "x" + ff + "8", 8, 10},
        {QByteArray(), 2, 10},
    };
    for (const Case &c : cases) {
        const TConferenceAudio a = TConferenceAudio::FromUserList(c.List);
        EXPECT_EQ(a.Quality, c.Quality) << c.List.toStdString();
        EXPECT_EQ(a.Complexity, c.Complexity) << c.List.toStdString();
    }
}
