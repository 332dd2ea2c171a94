// Conference voice between real clients: TConference with TVoice through veltari-server, sound
// through virtual audio devices (and PulseAudio null sinks when a server answers).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "audio/QuelphDll.h"
#include "audio/VoicePacket.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "client/Rooms.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/audio/WaveFile.h"
#include "protocol/Commands.h"
#include "protocol/Package.h"
#include "protocol/VeskProtocol.h"
#include "tests/audio/SpeechSample.h"
#include "tests/server/ServerPeer.h"
#include "tests/voice/VoiceKit.h"
#include "voice/Voice.h"

namespace {

// Bytes in one 200-ms block of 8000-Hz 16-bit mono sound: 8000 * 0.2 * 2 = 3200, the size every
// coded and decoded block here is measured in.
constexpr int Block = 3200;

// The log lines written since the last call.
QStringList NewLogLines()
{
    // The offset is static, so each call returns only what was logged after the previous call,
    // across all tests of the process.
    static qsizetype offset = 0;
    const QString text = TestLogText();
    // A log shorter than the offset is a new log, so reading starts again from its beginning.
    if (text.size() < offset)
        offset = 0;
    // Empty pieces are skipped, so a trailing newline adds no empty line to the result.
    const QStringList lines = text.mid(offset).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    offset = text.size();
    return lines;
}

// Real speech, cut to whole blocks.
QByteArray SpeechBlock(int k)
{
    // The speech is made once and kept, so every call cuts from the same samples.
    static const QByteArray speech =
        MakeSpeechBlocks(QStringLiteral("This is a conference of many voices, speaking one after the other."));
    // k wraps around the number of whole blocks: with 10000 bytes of speech there are 3, so k = 4
    // gives 4 % 3 = 1 and bytes 3200 to 6399. The max with 1 avoids a division by zero when the
    // speech is shorter than one block; k then always picks offset 0 and the result is shorter
    // than a block.
    return speech.mid(qsizetype(k % std::max<qsizetype>(1, speech.size() / Block)) * Block, Block);
}

// One packet as a handler saw it. The private room test stores the conference id in Cmd instead of
// a command.
struct TPacket {
    uint32_t Cmd;
    int32_t Sender;
    QByteArray Payload;
};

// A client without voice that keeps every voice packet it is sent.
struct TObserver : TPeopleClient {
    // Both voice commands go to one handler per command that only appends, so the order of Packets
    // is the order of arrival.
    TObserver(quint16 port, const QString &name) : TPeopleClient(port, name, false)
    {
        for (uint32_t cmd : {uint32_t(cmdVoice), uint32_t(cmdVoiceState)})
            Conf->SetHandler(cmd, [this, cmd](TConference &, int32_t, int32_t UserID, QByteArrayView p) {
                Packets.push_back({cmd, UserID, p.toByteArray()});
            });
    }
    // A voice state with an empty payload counts as one end of speech; each match adds 1 to n, so
    // count asks for at least that many ends from this sender.
    bool HasEndOfSpeech(int32_t sender, int count = 1) const
    {
        int n = 0;
        for (const TPacket &p : Packets)
            n += p.Cmd == cmdVoiceState && p.Sender == sender && p.Payload.isEmpty();
        return n >= count;
    }
    // Keeps only voice packets of the sender, in arrival order, as DecodePackets needs them.
    std::vector<TPacket> VoiceOf(int32_t sender) const
    {
        std::vector<TPacket> out;
        for (const TPacket &p : Packets)
            if (p.Cmd == cmdVoice && p.Sender == sender)
                out.push_back(p);
        return out;
    }

    std::vector<TPacket> Packets;
};

// What the codec makes of a speaker's packets: the sound every listener should play.
QByteArray DecodePackets(const std::vector<TPacket> &packets, int outSize, std::vector<uint32_t> *stamps = nullptr)
{
    // One decoder for all packets: the decoder keeps state from block to block, so blocks must be
    // decoded in order and by the same decoder to match what a listener decodes.
    TSpxDecoder decoder;
    QByteArray pcm;
    for (const TPacket &p : packets) {
        // TVoiceBlocks splits a payload into Count() coded blocks of outSize bytes with a stamp
        // each; a payload of 2 * outSize, as in the hands-free test, gives two blocks.
        const TVoiceBlocks blocks(reinterpret_cast<const uint8_t *>(p.Payload.constData()), size_t(p.Payload.size()),
                                  outSize);
        for (int k = 0; k < blocks.Count(); ++k) {
            // Each coded block decodes to one Block of PCM, appended in order; stamps, when asked
            // for, are collected in the same order.
            pcm.append(reinterpret_cast<const char *>(decoder.DecodeBlock(blocks.Coded(k), blocks.CodedSize(), Block)),
                       Block);
            if (stamps)
                stamps->push_back(blocks.Stamp(k));
        }
    }
    return pcm;
}

// An unreadable or not yet written file yields an empty array, so polls can call this before the
// virtual device has written anything.
QByteArray WaveData(const QString &file)
{
    try {
        return ReadWaveFile(file).Data;
    } catch (const EWaveFile &) {
        return {};
    }
}

// The format is fixed at 8000 Hz, mono, 16 bits, the format Block is counted in.
bool WriteWave(const QString &file, const QByteArray &pcm)
{
    TWaveFileWriter w;
    QString error;
    return w.Open(file, TWaveFormat::Pcm(8000, 1, 16), error) &&
           w.Write(reinterpret_cast<const uint8_t *>(pcm.constData()), size_t(pcm.size()));
}

// Blocks of the given levels in dB (-128: silence) as 200-ms blocks of a full-band test signal.
QByteArray LevelBlocks(const std::vector<int> &levels)
{
    QByteArray pcm;
    for (int level : levels) {
        // Level -10 gives 22937.6 * 0.316 ≈ 7253, level -60 gives about 23; any level of -128 or
        // less gives amplitude 0, pure silence.
        const int amplitude = level <= -128 ? 0 : int(std::lround(22937.6 * std::pow(10.0, level / 20.0)));
        for (int i = 0; i < Block / 2; ++i) {
            // The sign alternates every sample, a square wave at half the sample rate, the same
            // loudness in every sample of the block.
            const int16_t v = int16_t(i % 2 ? -amplitude : amplitude);
            pcm.append(reinterpret_cast<const char *>(&v), 2);
        }
    }
    return pcm;
}

// Reads the bytes as 16-bit samples in the host's byte order; callers divide the byte size by 2
// for the count.
const int16_t *Samples(const QByteArray &pcm) { return reinterpret_cast<const int16_t *>(pcm.constData()); }

// The sample offset in haystack at which needle's first block starts, or -1.
int FindBlock(const QByteArray &haystack, const QByteArray &needle)
{
    // Searches for the needle's first block only, or for the whole needle when it is shorter than
    // a block.
    const QByteArray first = needle.first(std::min<qsizetype>(Block, needle.size()));
    // Byte matches at odd offsets straddle two samples and are skipped; the search goes on from
    // the next byte. A match at byte 6400 returns sample 3200.
    for (qsizetype at = haystack.indexOf(first); at >= 0; at = haystack.indexOf(first, at + 1))
        if (at % 2 == 0)
            return int(at / 2);
    return -1;
}

// Loudness of each 20-ms frame, the shape of speech that a speech codec keeps.
std::vector<double> Envelope(const QByteArray &pcm)
{
    // 160 samples are 20 ms at 8000 Hz.
    constexpr int Frame = 160;
    std::vector<double> env;
    // A trailing part shorter than a frame is left out of the envelope.
    for (int at = 0; at + Frame <= int(pcm.size() / 2); at += Frame) {
        double e = 0;
        for (int i = 0; i < Frame; ++i)
            e += double(Samples(pcm)[at + i]) * Samples(pcm)[at + i];
        // Each value is the RMS of its frame.
        env.push_back(std::sqrt(e / Frame));
    }
    return env;
}

// The best normalised correlation of the envelopes of a and of b shifted by any number of frames
// (positive: b later than a).
double EnvelopeCorrelation(const QByteArray &a, const QByteArray &b, int *lagFrames = nullptr)
{
    // Works on envelopes rather than samples, so a codec that changes the waveform but keeps its
    // loudness shape still correlates.
    const std::vector<double> x = Envelope(a), y = Envelope(b);
    const int nx = int(x.size()), ny = int(y.size());
    // Overlaps shorter than half the shorter envelope prove nothing.
    const int minOverlap = std::max(1, std::min(nx, ny) / 2);
    // Starts below any possible result: if no lag is tried, -1 is returned and *lagFrames is left
    // unchanged.
    double best = -1;
    // Lags run so that at least minOverlap frames overlap: with nx = 50 and ny = 40, minOverlap is
    // 20 and lag runs from -30 to 20; at -30 frames 30 to 49 of x meet frames 0 to 19 of y.
    for (int lag = minOverlap - nx; lag <= ny - minOverlap; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        // Starting at max(0, -lag) keeps i + lag at or above zero, and the bounds keep both
        // indices inside their envelopes.
        for (int i = std::max(0, -lag); i < nx && i + lag < ny; ++i) {
            xy += x[size_t(i)] * y[size_t(i + lag)];
            xx += x[size_t(i)] * x[size_t(i)];
            yy += y[size_t(i + lag)] * y[size_t(i + lag)];
        }
        // A silent side has no defined correlation and counts as 0.
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
        // Only a strictly better value replaces best, so among equal values the most negative lag
        // is kept.
        if (c > best) {
            best = c;
            if (lagFrames)
                *lagFrames = lag;
        }
    }
    return best;
}

// Normalised correlation of a with b shifted by lag samples (positive: b later than a).
double CorrelationAt(const QByteArray &a, const QByteArray &b, int lag)
{
    // The same normalised correlation as for envelopes, on single samples and at one given lag
    // only.
    const int na = int(a.size() / 2), nb = int(b.size() / 2);
    double ab = 0, aa = 0, bb = 0;
    for (int i = std::max(0, -lag); i < na && i + lag < nb; ++i) {
        const double x = Samples(a)[i], y = Samples(b)[i + lag];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The waveform correlation of a with b, at the best lag within a frame of the envelopes' lag.
double WaveCorrelation(const QByteArray &a, const QByteArray &b, int lagFrames)
{
    double best = -1;
    // Searches one frame either side of the envelope lag in samples: lagFrames = 3 tries lags 320
    // to 640, 321 in all.
    for (int lag = (lagFrames - 1) * 160; lag <= (lagFrames + 1) * 160; ++lag)
        best = std::max(best, CorrelationAt(a, b, lag));
    return best;
}

QByteArray CodedBlock(TTSSpxEncoder &encoder, uint32_t stamp, const QByteArray &pcm)
{
    // The encoder writes n bytes to its OutBuffer; the first 4 are the stamp, read as
    // little-endian 32 bits by the listener's handler and skipped before decoding.
    const int n = encoder.EncodeStamped(stamp, pcm.constData(), Block);
    return QByteArray(reinterpret_cast<const char *>(encoder.OutBuffer.get()), n);
}

class VoiceConference : public ::testing::Test {
protected:
    // Each test gets its own server process.
    void SetUp() override
    {
        ASSERT_TRUE(Server.Start());
        // Drops the log written so far, so the test's log checks see only its own lines.
        NewLogLines();
    }
    // Files live in a temporary folder of the fixture, removed after the test.
    QString File(const QString &name) const { return Dir.filePath(name); }

    TServerProcess Server;
    QTemporaryDir Dir;
};

} // namespace

// Four clock settings are echoed and hold the clock; the fifth sets it, and the echo count goes
// back to zero.
TEST(VoiceClock, HandshakeHoldsTheClockUntilTheFifthSetting)
{
    TRecordingView view;
    TConference conf(view, ParseCommandLine({}));
    TVoice voice(conf, VirtualDevice({}, {}), 20);
    NewLogLines();
    // Settings 100 to 103: each is echoed once more while the clock stays suspended and voice is
    // not ready.
    for (int round = 0; round < 4; ++round) {
        voice.AudioClockReceived(100 + round);
        EXPECT_EQ(voice.ClockEchoCount(), round + 1);
        EXPECT_TRUE(voice.Clock().Suspended());
        EXPECT_FALSE(voice.VoiceClockReady());
    }
    // Waiting 100 ms shows that a suspended clock does not tick.
    QTest::qWait(100);
    EXPECT_EQ(voice.Clock().Tick(), 0) << "the clock stands still during the handshake";
    // A send stamp of 77 shows that the fifth setting resets the block counter to 0.
    voice.MainWindow().SetSendStamp(77);
    voice.AudioClockReceived(104);
    EXPECT_EQ(voice.ClockEchoCount(), 0);
    EXPECT_TRUE(voice.Clock().Synced());
    EXPECT_TRUE(voice.VoiceClockReady());
    EXPECT_EQ(voice.Clock().SyncTick(), 104);
    EXPECT_EQ(voice.MainWindow().SendStamp(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return voice.Clock().Tick() > 106; }));
    // Each setting logs its value and the echo count before it, so the five lines read 100 0 up to
    // 104 4.
    const QStringList speed = NewLogLines().filter(QStringLiteral("Speed: "));
    ASSERT_EQ(speed.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(speed[i].endsWith(QStringLiteral("Speed: %1  %2").arg(100 + i).arg(i))) << speed[i].toStdString();

    // Once set, a setting takes effect at once and is not echoed.
    voice.AudioClockReceived(5000);
    // Once synced, a setting of 5000 takes effect directly, with no new handshake.
    EXPECT_EQ(voice.Clock().SyncTick(), 5000);
    EXPECT_EQ(voice.ClockEchoCount(), 0);
    // A voice state with payload sets the clock and the block counter.
    voice.VoiceStateReceived(777, "1");
    // The payload need only be non-empty; the 777 of the call sets both the clock and the send
    // stamp.
    EXPECT_EQ(voice.Clock().SyncTick(), 777);
    EXPECT_EQ(voice.MainWindow().SendStamp(), 777u);
}

TEST(VoiceAudioTest, CapturedBlocksPlayBackThroughThePlayoutRing)
{
    QTemporaryDir dir;
    const QByteArray speech = MakeSpeechBlocks(QStringLiteral("Testing the microphone, one, two, three."));
    ASSERT_GE(speech.size(), 8 * Block);
    const QString in = dir.filePath(QStringLiteral("in.wav")), out = dir.filePath(QStringLiteral("out.wav"));
    ASSERT_TRUE(WriteWave(in, speech));
    TRecordingView view;
    TConference conf(view, ParseCommandLine({}));
    TVoice voice(conf, VirtualDevice(in, out));
    QSignalSpy levels(&voice, &TVoice::SignalPowerChanged);
    QString message;
    QObject::connect(&voice.MainWindow(), &TTalkWindow::MessageWanted, [&](const QString &m) { message = m; });

    // The audio test must be offered before its button opens the devices.
    voice.SetAudioTestAvailable(true);
    NewLogLines();
    // WaveMapper for both sides, which the log shows as device -1.
    ASSERT_TRUE(voice.TeBtnTestAudioMouseDown(WaveMapper, WaveMapper));
    EXPECT_TRUE(voice.AudioOut1().DeviceOpen());
    // Capture is taken by the test: Talk refuses.
    voice.MainWindow().TeBtnTalkMouseDown(TTalkSender::Mouse);
    // The test holds the capture device, so Talk is refused with the message and its lamp stays
    // off.
    EXPECT_EQ(message, Msg(TMsg::sAudioInAlreadyTaken));
    EXPECT_EQ(voice.MainWindow().LedTalk(), TLamp::Off);

    // Waits for four blocks played so that the comparison below has enough sound.
    ASSERT_TRUE(WaitUntil([&] { return WaveData(out).size() >= 4 * Block; }));
    voice.TeBtnTestAudioMouseUp();
    EXPECT_FALSE(voice.AudioOut1().DeviceOpen());
    EXPECT_FALSE(voice.MainWindow().AudioIn1().DeviceOpen());
    EXPECT_FALSE(voice.PlaybackStarted());
    const QStringList lines = NewLogLines();
    for (const char *line : {"Open input device -1", "Open output device -1", "Record and play started", "Stop record",
                             "Stop play", "Record and play stopped"})
        EXPECT_EQ(lines.filter(QString::fromLatin1(line)).size(), 1) << line;

    // What was played is what was captured, from the start.
    const QByteArray played = WaveData(out);
    // What was played must be the captured speech byte for byte from its first sample, with
    // nothing lost or added at the start.
    ASSERT_GE(played.size(), 4 * Block);
    EXPECT_EQ(played, speech.first(played.size()));
    ASSERT_GE(levels.size(), 4);
    // The first level reported is that of the first captured block.
    EXPECT_EQ(levels[0][0].toInt(), SignalLevel(speech.constData(), Block));
}

// After login the client's clock is synced, running, and an operator may talk; a raw client's
// handshake then shows the server's own clock for comparison.
TEST_F(VoiceConference, ClockMatchesTheServersAfterTheHandshake)
{
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice({}, {}));
    ASSERT_TRUE(a.Login());
    // Only lines ending in a setting and an echo count, two spaces apart, are the handshake's.
    const QStringList speed = NewLogLines().filter(QRegularExpression(QStringLiteral("Speed: -?\\d+  \\d+$")));
    ASSERT_EQ(speed.size(), 5) << speed.join('\n').toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(speed[i].endsWith(QStringLiteral("  %1").arg(i)));
    EXPECT_TRUE(a.Voice.Clock().Synced());
    EXPECT_FALSE(a.Voice.Clock().Suspended());
    EXPECT_TRUE(a.Voice.MainWindow().TalkEnabled()) << "an operator may talk once the clock is set";

    // A second client's handshake shows the server's clock.
    TRawClient raw(Server.Port);
    // The raw login returns 0 on failure.
    ASSERT_NE(raw.Login(QStringLiteral("u3"), false), 0);
    // The server's audio clock packet carries its tick in the header's conference id field.
    const auto tick = raw.WaitFor(cmdAudioClock);
    ASSERT_TRUE(tick);
    // One tick apart at most, since the two readings are not taken at the same moment.
    EXPECT_LE(std::abs(a.Voice.Clock().Tick() - tick->Header.ConfID), 1);
}

// An encoder that could not be made is made with the next participant list of the connection.
TEST_F(VoiceConference, EncoderThatFailedIsMadeWithTheNextList)
{
    // The destructor restores the codec library name however the test ends, even when an assertion
    // returns early.
    struct TCodecFile {
        ~TCodecFile() { Quelph::Dll().SetFileName(QString::fromLatin1(Quelph::FileName)); }
    } restore;
    // A library that cannot be found makes the encoder fail with the first participant list.
    Quelph::Dll().SetFileName(QStringLiteral("libveltari-no-such-codec.so"));

    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice({}, {}));
    QStringList messages;
    QObject::connect(&a.Voice, &TVoice::MessageWanted, [&](const QString &m) { messages << m; });
    // The base login only: TVoiceClient::Login would wait for an encoder that never comes.
    ASSERT_TRUE(a.TPeopleClient::Login());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Could not find the library: \"libveltari-no-such-codec.so\"")))
        << messages[0].toStdString();
    EXPECT_EQ(a.Voice.SpeechEncoder(), nullptr);

    // With the name back, the next list can load the library.
    Quelph::Dll().SetFileName(QString::fromLatin1(Quelph::FileName));
    const qsizetype failures = messages.size();
    const int lists = a.Lists;
    // The second client's login sends the first a new participant list, which builds the encoder.
    TVoiceClient b(Server.Port, QStringLiteral("u2"), VirtualDevice({}, {}));
    ASSERT_TRUE(b.Login());
    ASSERT_TRUE(WaitUntil([&] { return a.Lists > lists; }));
    ASSERT_NE(a.Voice.SpeechEncoder(), nullptr);
    EXPECT_EQ(a.Voice.SpeechEncoder()->BlockBytes, Block);
    // No new message: the second attempt worked.
    EXPECT_EQ(messages.size(), failures);
}

TEST_F(VoiceConference, HandsFreeSendsTheSpurtAndEndsItAfterTheHangover)
{
    // One quiet block, two loud ones, then quiet: the spurt is the two loud blocks (the pre-roll)
    // and fourteen quiet ones; the fifteenth ends it.
    std::vector<int> levels = {-60, -10, -10};
    // Twenty quiet blocks after the loud ones, more than the hangover needs, so the spurt can end
    // inside the file.
    levels.resize(levels.size() + 20, -60);
    const QString in = File(QStringLiteral("levels.wav"));
    ASSERT_TRUE(WriteWave(in, LevelBlocks(levels)));

    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice(in, {}));
    ASSERT_TRUE(a.Login());
    TTalkWindow &w = a.Voice.MainWindow();
    std::vector<std::pair<TLamp, TLamp>> lamps;
    QObject::connect(&w, &TTalkWindow::StateChanged, [&] { lamps.emplace_back(w.LedTalk(), w.LedHandsFree()); });

    ASSERT_TRUE(w.HandsFreeEnabled());
    w.TeBtnHandsFreeClick(true);
    // Hands-free holds Talk down and takes Talk's button away; both lamps are armed until speech
    // is heard.
    EXPECT_TRUE(w.TalkDown());
    EXPECT_FALSE(w.TalkEnabled());
    EXPECT_EQ(w.LedTalk(), TLamp::Armed);
    EXPECT_EQ(w.LedHandsFree(), TLamp::Armed);
    // Up to 20 s for the spurt to end.
    ASSERT_TRUE(WaitUntil([&] { return o.HasEndOfSpeech(a.ID()); }, 20000));

    const std::vector<TPacket> voice = o.VoiceOf(a.ID());
    const int outSize = a.Voice.SpeechEncoder()->OutSize;
    // 15 packets carry 16 blocks: the two loud ones together in the first, then 14 quiet blocks
    // one per packet.
    ASSERT_EQ(voice.size(), 15u);
    // The first packet holds two coded blocks of outSize bytes each.
    EXPECT_EQ(voice[0].Payload.size(), 2 * outSize) << "the pre-roll: both loud blocks";
    for (size_t i = 1; i < voice.size(); ++i)
        EXPECT_EQ(voice[i].Payload.size(), outSize);
    std::vector<uint32_t> stamps;
    // Decoding here serves only to collect the stamps of all 16 blocks.
    DecodePackets(voice, outSize, &stamps);
    ASSERT_EQ(stamps.size(), 16u);
    // Stamps count up by one per captured block with no gaps, the pre-roll included.
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i], stamps[0] + i) << "one stamp per captured block";
    // The end of speech follows the last block.
    const auto end = std::find_if(o.Packets.begin(), o.Packets.end(),
                                  [&](const TPacket &p) { return p.Cmd == cmdVoiceState && p.Sender == a.ID(); });
    // end is the first voice state of the speaker; no voice packet may follow it.
    EXPECT_EQ(std::count_if(end, o.Packets.end(), [&](const TPacket &p) { return p.Cmd == cmdVoice; }), 0);

    // The lamps went green with the spurt and back to red after it.
    ASSERT_TRUE(
        WaitUntil([&] { return w.LedTalk() == TLamp::Armed && !lamps.empty() && lamps.back().first == TLamp::Armed; }));
    // Some state change showed both lamps speaking, the spurt being sent.
    EXPECT_NE(std::find(lamps.begin(), lamps.end(), std::make_pair(TLamp::Speaking, TLamp::Speaking)), lamps.end());
    EXPECT_EQ(w.LedHandsFree(), TLamp::Armed);
    EXPECT_TRUE(w.AudioIn1().DeviceOpen()) << "hands-free listens on";

    // Turning Hands-Free off releases Talk, which always says that speech ended.
    w.TeBtnHandsFreeClick(false);
    // Releasing Talk sends a second end of speech, checked below, even though the spurt had ended
    // already.
    EXPECT_EQ(w.LedTalk(), TLamp::Off);
    EXPECT_EQ(w.LedHandsFree(), TLamp::Off);
    EXPECT_TRUE(w.TalkEnabled());
    EXPECT_FALSE(w.AudioIn1().DeviceOpen());
    EXPECT_TRUE(WaitUntil([&] { return o.HasEndOfSpeech(a.ID(), 2); }));
}

TEST_F(VoiceConference, SpeechArrivesAsTheCodecDecodesIt)
{
    const QString in = File(QStringLiteral("speech.wav")), out = File(QStringLiteral("played.wav"));
    QString error;
    ASSERT_TRUE(MakeSpeechWav(QStringLiteral("Good morning everybody, the meeting starts now."), in, &error))
        << error.toStdString();
    const QByteArray speech = WaveData(in);

    TVoiceClient b(Server.Port, QStringLiteral("u1"), VirtualDevice({}, out));
    ASSERT_TRUE(b.Login());
    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice(in, {}));
    ASSERT_TRUE(a.Login());

    a.Voice.MainWindow().TeBtnHandsFreeClick(true);
    ASSERT_TRUE(WaitUntil([&] { return o.HasEndOfSpeech(a.ID()); }, 60000));
    // The listener plays what it still holds, then stops.
    ASSERT_TRUE(WaitUntil([&] { return !b.Voice.PlaybackStarted() && !b.Voice.AudioOut1().DeviceOpen(); }));
    // Hands-free goes off only after the listener has stopped, so the spurt above was the only
    // one.
    a.Voice.MainWindow().TeBtnHandsFreeClick(false);
    // The listener's player stopped exactly once for the whole spurt.
    EXPECT_EQ(NewLogLines().filter(QStringLiteral("Player stopped")).size(), 1);
    EXPECT_EQ(b.Voice.Buffers().Count(), 0);

    const QByteArray expected = DecodePackets(o.VoiceOf(a.ID()), a.Voice.SpeechEncoder()->OutSize);
    const QByteArray played = WaveData(out);
    ASSERT_GE(expected.size(), 10 * Block);
    // The listener may play something before the first block sent, so the expected sound is
    // located rather than assumed at offset 0.
    const int at = FindBlock(played, expected);
    ASSERT_GE(at, 0) << "the first block sent is played";
    // From that sample to the end of the file, the played sound is the decoded stream exactly.
    EXPECT_EQ(played.mid(qsizetype(at) * 2), expected) << "every block, in order, sample for sample";

    // And it is the speech that was spoken (the codec keeps its shape).
    int lag = 0;
    // Compared with the original speech, not the decoded one, so a bad codec setting fails here.
    const double c = EnvelopeCorrelation(expected, speech, &lag);
    EXPECT_GT(c, 0.9) << "lag " << lag << " frames";
}

// A listener with voice, u1, and a raw client, u3, that sends coded speech blocks of its own.
class RawSpeaker : public VoiceConference {
protected:
    void SetUp() override
    {
        VoiceConference::SetUp();
        // The listener's played sound goes to a file that every RawSpeaker test reads back.
        Listener = std::make_unique<TVoiceClient>(Server.Port, QStringLiteral("u1"), VirtualDevice({}, Played()));
        ASSERT_TRUE(Listener->Login());
        Speaker = std::make_unique<TRawClient>(Server.Port);
        ASSERT_NE(Speaker->Login(QStringLiteral("u3"), false), 0);
        // Every voice packet that reaches the listener, before its voice handling gets it.
        Listener->Conf->SetHandler(cmdVoice, [this](TConference &, int32_t, int32_t UserID, QByteArrayView p) {
            // Records the stamp, the payload's first 4 bytes, then gives the packet to the voice
            // as the default handling would.
            Relayed.push_back(ReadLE32(reinterpret_cast<const uint8_t *>(p.data())));
            Listener->Voice.GetVoicePacket(UserID, p);
        });
        // Drops the login's log so the tests count only their own lines.
        NewLogLines();
    }
    QString Played() const { return File(QStringLiteral("played.wav")); }
    // Sends speech block k with the given stamp; returns the coded block.
    QByteArray Send(uint32_t stamp, int k)
    {
        // Uses the fixture's one encoder, so consecutive blocks carry codec state like those of a
        // real speaker.
        const QByteArray coded = CodedBlock(Encoder, stamp, SpeechBlock(k));
        Speaker->Send(Speaker->ID, 0, Speaker->ConfID, cmdVoice, coded);
        return coded;
    }

    TTSSpxEncoder Encoder{1, 8000, 2, 10};
    std::unique_ptr<TVoiceClient> Listener;
    std::unique_ptr<TRawClient> Speaker;
    std::vector<uint32_t> Relayed;
};

TEST_F(RawSpeaker, PlaybackStartsWithTheFourthPacketAndPlaysOutAfterTheLastSpeaker)
{
    TVoice &voice = Listener->Voice;
    TSpxDecoder reference;
    QByteArray expected;
    for (int k = 0; k < 4; ++k) {
        const QByteArray coded = Send(9000 + uint32_t(k), k);
        expected.append(
            reinterpret_cast<const char *>(reference.DecodeBlock(coded.constData() + 4, coded.size() - 4, Block)),
            Block);
        // Waits for each packet to reach the listener before checking whether playback has
        // started.
        ASSERT_TRUE(WaitUntil([&] { return Relayed.size() == size_t(k) + 1; }));
        // Playback and the output device start with the fourth packet, not before.
        EXPECT_EQ(voice.PlaybackStarted(), k == 3) << "packet " << k + 1;
        EXPECT_EQ(voice.AudioOut1().DeviceOpen(), k == 3) << "packet " << k + 1;
    }
    // Two blocks stay in reserve while the speaker goes on.
    ASSERT_TRUE(WaitUntil([&] { return WaveData(Played()).size() >= 2 * Block; }));
    // Of four blocks, two are played at once; waiting 300 ms more shows the other two stay held
    // back.
    QTest::qWait(300);
    EXPECT_EQ(WaveData(Played()).size(), 2 * Block);

    // A voice state without payload is the end of speech.
    Speaker->Send(Speaker->ID, 0, Speaker->ConfID, cmdVoiceState);
    ASSERT_TRUE(WaitUntil([&] { return !voice.AudioOut1().DeviceOpen(); }));
    EXPECT_FALSE(voice.PlaybackStarted());
    // After the end of speech the held blocks are played too, so the file holds all four in order.
    EXPECT_EQ(WaveData(Played()), expected) << "the reserve plays out before output stops";
    EXPECT_EQ(voice.Playout().Available(), 0);
    EXPECT_EQ(NewLogLines().filter(QStringLiteral("Player stopped")).size(), 1);
}

TEST_F(RawSpeaker, SpurtThatStartsWhileTheLastPlaysOutIsPlayedWhole)
{
    TVoice &voice = Listener->Voice;
    TSpxDecoder reference;
    QByteArray expected;
    // Each spurt sends four consecutive blocks with consecutive stamps and then an end of speech.
    auto spurt = [&](uint32_t firstStamp, int firstBlock) {
        for (int k = 0; k < 4; ++k) {
            const QByteArray coded = Send(firstStamp + uint32_t(k), firstBlock + k);
            expected.append(
                reinterpret_cast<const char *>(reference.DecodeBlock(coded.constData() + 4, coded.size() - 4, Block)),
                Block);
        }
        Speaker->Send(Speaker->ID, 0, Speaker->ConfID, cmdVoiceState);
    };
    spurt(500, 0);
    // The next spurt of the same speaker comes while the device still plays the end of the first
    // (the ring is empty, the last blocks are queued); its blocks go on a new speaker object,
    // whose decoder starts afresh.
    ASSERT_TRUE(WaitUntil([&] { return Relayed.size() == 4 && voice.Buffers().Count() == 0; }));
    // The second spurt must start while the first still plays out: the ring is empty but the
    // device is still open.
    ASSERT_TRUE(WaitUntil([&] { return voice.Playout().Available() == 0; }));
    // The new speaker object decodes with a fresh decoder, so the reference restarts to match.
    reference.Restart();
    // Stamps 504 to 507 carry on from the first spurt, blocks 4 to 7 of the speech.
    spurt(504, 4);
    ASSERT_TRUE(WaitUntil([&] { return Relayed.size() == 8; }));
    ASSERT_TRUE(WaitUntil([&] { return !voice.AudioOut1().DeviceOpen() && voice.Playout().Available() == 0; }));
    EXPECT_EQ(WaveData(Played()), expected) << "both spurts, every block once";
}

TEST_F(RawSpeaker, DriftingStampsAskTheServerForTheClockAgain)
{
    TVoice &voice = Listener->Voice;
    const int32_t u3 = Speaker->ID;
    Send(4000, 0);
    // The first block creates a speaker object for u3.
    ASSERT_TRUE(WaitUntil([&] { return voice.Buffers().HasSpeaker(u3); }));
    Send(4003, 1); // a little late or early is no drift
    // A stamp 3 away from the expected 4001 is within the tolerance.
    ASSERT_TRUE(WaitUntil([&] { return Relayed.size() == 2; }));
    EXPECT_TRUE(voice.Buffers().HasSpeaker(u3));
    EXPECT_TRUE(voice.Clock().Synced());
    QStringList lines = NewLogLines();
    // Both blocks went into the speaker's buffer.
    EXPECT_EQ(lines.filter(QStringLiteral("BufferObject.AddBuffer")).size(), 2);

    Send(4100, 2);
    // 4100 is far from the expected next stamp, so the speaker object is dropped and a new clock
    // is asked for.
    ASSERT_TRUE(WaitUntil([&] { return !voice.Buffers().HasSpeaker(u3); }));
    lines = NewLogLines();
    EXPECT_EQ(lines.filter(QStringLiteral("RESYNCH == global:")).size(), 1) << lines.join('\n').toStdString();
    // The request makes the server run the handshake again.
    ASSERT_TRUE(WaitUntil([&] {
        // NewLogLines returns only new lines, so they are collected across polls until all five
        // handshake lines are in.
        lines << NewLogLines();
        return lines.filter(QStringLiteral("Speed: ")).size() >= 5 && voice.Clock().Synced();
    }));
    // The handshake ran to its end: no echo is left pending.
    EXPECT_EQ(voice.ClockEchoCount(), 0);
    // The speaker's next block starts a new speaker object.
    Send(4101, 3);
    // After the new clock the next block is accepted again.
    EXPECT_TRUE(WaitUntil([&] { return voice.Buffers().HasSpeaker(u3); }));
}

TEST_F(RawSpeaker, MuteStopsVoiceAtTheServerAndHere)
{
    TVoice &voice = Listener->Voice;
    TConference &conf = *Listener->Conf;
    QStringList texts;
    conf.OnText = [&](TConference &, int32_t, int32_t, int32_t, QByteArrayView t) { texts << QString::fromUtf8(t); };
    // The server has handled the listener's earlier packets once its own text comes back.
    auto barrier = [&](const QString &text) {
        // Sends a text and waits until it comes back from the server.
        conf.Protocol().SendText(conf.WindowConfID, text.toUtf8());
        return WaitUntil([&] { return texts.contains(text); });
    };

    voice.TeCBMuteClick(true);
    ASSERT_TRUE(barrier(QStringLiteral("muted")));
    // A block sent while muted, followed by a text from the same speaker.
    Send(100, 0);
    Speaker->Send(Speaker->ID, 0, Speaker->ConfID, cmdText, "after-100");
    ASSERT_TRUE(WaitUntil([&] { return texts.contains(QStringLiteral("after-100")); }));
    // The text arriving after the block shows the server has handled that block, and it was not
    // passed on.
    EXPECT_TRUE(Relayed.empty()) << "muted: the server keeps voice back";

    // Voice that arrives anyway is dropped and does not count towards playback.
    voice.GetVoicePacket(Speaker->ID, CodedBlock(Encoder, 101, SpeechBlock(1)));
    // A packet given straight to the voice, past the server, is dropped as well.
    EXPECT_EQ(voice.Buffers().Count(), 0);
    EXPECT_EQ(voice.PrebufferCount(), 0);

    voice.TeCBMuteClick(false);
    ASSERT_TRUE(barrier(QStringLiteral("unmuted")));
    Send(102, 2);
    ASSERT_TRUE(WaitUntil([&] { return !Relayed.empty(); }));
    // Only the block sent after unmuting reaches the listener.
    EXPECT_EQ(Relayed, std::vector<uint32_t>{102});
    EXPECT_TRUE(voice.Buffers().HasSpeaker(Speaker->ID));
    // It counts as the first block towards the start of playback.
    EXPECT_EQ(voice.PrebufferCount(), 1);
}

TEST_F(VoiceConference, CtrlHeldLongEnoughTalksAndReleasingEndsIt)
{
    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice({}, {}));
    ASSERT_TRUE(a.Login());
    TTalkWindow &w = a.Voice.MainWindow();
    // The first field is Ctrl; the released state differs from the held one only there.
    const TKeyState held{true, true, true}, released{false, true, true};

    // Three timer ticks held, 0.3 s, are too short to talk.
    for (int i = 0; i < 3; ++i) // 0.3 s
        w.PingAndKeybCheckTimerTimer(held);
    EXPECT_EQ(w.LedTalk(), TLamp::Off);
    // A key release resets the counter, so the hold must start again from zero.
    w.FormKeyUp(true, true);
    EXPECT_EQ(w.KeyCheckCount(), 0);

    // Six ticks, 0.6 s, are long enough: Talk is down and capture is open.
    for (int i = 0; i < 6; ++i) // 0.6 s
        w.PingAndKeybCheckTimerTimer(held);
    EXPECT_EQ(w.LedTalk(), TLamp::Armed);
    EXPECT_TRUE(w.KeyboardTalking());
    EXPECT_TRUE(w.TalkDown());
    EXPECT_TRUE(w.AudioIn1().DeviceOpen());
    // The mouse has no say while the keyboard talks.
    w.TeBtnTalkMouseUp(TTalkSender::Mouse);
    // Releasing the mouse button does not end speech started by the keyboard.
    EXPECT_EQ(w.LedTalk(), TLamp::Armed);

    // Packets before this point are ignored when looking for the end of speech.
    const size_t before = o.Packets.size();
    // One tick with Ctrl released ends the speech at once.
    w.PingAndKeybCheckTimerTimer(released);
    EXPECT_EQ(w.LedTalk(), TLamp::Off);
    EXPECT_FALSE(w.KeyboardTalking());
    EXPECT_FALSE(w.AudioIn1().DeviceOpen());
    EXPECT_TRUE(WaitUntil([&] {
        return std::any_of(o.Packets.begin() + qsizetype(before), o.Packets.end(),
                           [&](const TPacket &p) { return p.Cmd == cmdVoiceState && p.Sender == a.ID(); });
    }));

    // The same through the 100-ms timer.
    bool ctrl = true;
    // The same key state now comes from a source the window's own 100-ms timer reads.
    w.SetKeyStateSource([&] { return TKeyState{ctrl, true, true}; });
    EXPECT_TRUE(WaitUntil([&] { return w.LedTalk() == TLamp::Armed; }));
    ctrl = false;
    EXPECT_TRUE(WaitUntil([&] { return w.LedTalk() == TLamp::Off; }));
    // Hands-Free on: the keyboard is not watched.
    w.TeBtnHandsFreeClick(true);
    ctrl = true;
    // Ctrl stays held 800 ms, long enough to talk if the keyboard were watched.
    QTest::qWait(800);
    EXPECT_FALSE(w.KeyboardTalking());
    w.TeBtnHandsFreeClick(false);
    // The source is removed while the local ctrl it reads still exists.
    w.SetKeyStateSource(nullptr);
}

TEST_F(VoiceConference, WithdrawnVoiceRightStopsTalking)
{
    constexpr int32_t VoiceBit = 4;
    // The bit value is checked to be the Voice right before the test relies on it.
    ASSERT_TRUE(MaskHasRight(VoiceBit, riVoice));
    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TPeopleClient op(Server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Login());
    TVoiceClient a(Server.Port, QStringLiteral("u1"), VirtualDevice({}, {}));
    ASSERT_TRUE(a.Login());
    TTalkWindow &w = a.Voice.MainWindow();
    ASSERT_TRUE(w.TalkEnabled()) << "the room gives users the Voice right";
    ASSERT_TRUE(w.HandsFreeEnabled());

    w.TeBtnTalkMouseDown(TTalkSender::Mouse);
    EXPECT_EQ(w.LedTalk(), TLamp::Armed);
    EXPECT_FALSE(w.HandsFreeEnabled());
    EXPECT_EQ(w.TalkingWindow(), &w);

    // The operator takes the bit out of the global rights, the rest kept.
    ASSERT_EQ(op.People->EditGlobalRights(op.People->GlobalRights() & ~VoiceBit), TParticipants::TRightsEdit::Sent);
    // Losing the right ends talking: no window talks any more.
    ASSERT_TRUE(WaitUntil([&] { return w.TalkingWindow() == nullptr; }));
    EXPECT_EQ(w.LedTalk(), TLamp::Off);
    EXPECT_EQ(w.LedHandsFree(), TLamp::Off);
    EXPECT_FALSE(w.TalkEnabled());
    EXPECT_FALSE(w.HandsFreeEnabled());
    EXPECT_FALSE(w.AudioIn1().DeviceOpen());
    EXPECT_TRUE(WaitUntil([&] { return o.HasEndOfSpeech(a.ID()); }));

    // Given back, the buttons come back.
    ASSERT_TRUE(WaitUntil([&] { return !op.People->RightsChangeWaiting(); }));
    // The second edit is sent only after the first is no longer pending.
    ASSERT_EQ(op.People->EditGlobalRights(op.People->GlobalRights() | VoiceBit), TParticipants::TRightsEdit::Sent);
    EXPECT_TRUE(WaitUntil([&] { return w.TalkEnabled() && w.HandsFreeEnabled(); }));
}

TEST_F(VoiceConference, LogoutEndsTheSpurtWhileTheOthersStillHearIt)
{
    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice({}, {}));
    ASSERT_TRUE(a.Login());
    const int32_t id = a.ID();
    TTalkWindow &w = a.Voice.MainWindow();
    w.TeBtnTalkMouseDown(TTalkSender::Mouse);
    ASSERT_EQ(w.TalkingWindow(), &w);
    // The observer's list count before the logout, to tell a new list from old ones.
    const int lists = o.Lists;

    // Logging out while talking ends the talking window at once.
    ASSERT_TRUE(a.LogoutAndWait());
    EXPECT_EQ(w.TalkingWindow(), nullptr);
    EXPECT_EQ(w.LedTalk(), TLamp::Off);
    // The list without the speaker comes after the logout, so the end of speech came before it.
    ASSERT_TRUE(WaitUntil([&] { return o.Lists > lists && o.People->FindByID(id) == nullptr; }));
    // The end of speech must be there once the list without the speaker has come.
    EXPECT_TRUE(o.HasEndOfSpeech(id));
}

TEST_F(VoiceConference, RecordingTakesTheOwnVoiceWhileSpeakingAlone)
{
    const QString in = File(QStringLiteral("speech.wav")), spx = File(QStringLiteral("own.spx"));
    QString error;
    ASSERT_TRUE(MakeSpeechWav(QStringLiteral("Only I am speaking in this recording."), in, &error))
        << error.toStdString();
    TVoiceClient a(Server.Port, QStringLiteral("op1"), VirtualDevice(in, {}));
    ASSERT_TRUE(a.Login());
    const TTSSpxEncoder &encoder = *a.Voice.SpeechEncoder();
    // The recording codes with the encoder's own quality and complexity.
    auto recording = std::make_unique<TRecordSpx>(spx, 1, 8000, encoder.Quality, encoder.Complexity);
    a.Voice.AttachRecording(*recording);

    a.Voice.MainWindow().TeBtnHandsFreeClick(true);
    // Own blocks start the playout, which drives the recording, with the fourth block.
    ASSERT_TRUE(WaitUntil([&] { return a.Voice.AudioOut1().DeviceOpen(); }));
    // Own blocks, like others', start the playout with the fourth block, which drives the
    // recording.
    EXPECT_TRUE(a.Voice.PlaybackStarted());
    // Waits until the recorded time reaches 2500.
    ASSERT_TRUE(WaitUntil([&] { return recording->RecordedTime() >= 2500; }));
    a.Voice.MainWindow().TeBtnHandsFreeClick(false);
    // The recording is detached before it is stopped and freed, so the voice no longer writes to
    // it.
    a.Voice.DetachRecording();
    recording->Stop();
    recording.reset();

    // Reads the recording back as PCM; the buffer is cut to the bytes actually read.
    TSpxStream stream(spx, true);
    QByteArray recorded(int(stream.PcmSize()), Qt::Uninitialized);
    recorded.resize(int(stream.Read(recorded.data(), recorded.size())));
    ASSERT_GE(recorded.size(), 10 * Block);
    int lag = 0;
    // The recorded sound must have the shape of the speech that was captured.
    EXPECT_GT(EnvelopeCorrelation(recorded, WaveData(in), &lag), 0.9) << "lag " << lag << " frames";
}

// Two clients with private rooms: each room window gets talk controls of its own.
struct TRoomVoiceClient {
    // Every room opened gets a recording view of its own and makes the voice follow that room's
    // participants.
    TRoomVoiceClient(quint16 port, const QString &name, const std::shared_ptr<IAudioDevice> &device)
        : Client(port, name, device), Rooms(Client.Session->Rooms())
    {
        // The views are owned here and only handed out as pointers.
        Rooms.CreateView = [this](int32_t, const QString &) {
            Views.push_back(std::make_unique<TRecordingView>());
            return Views.back().get();
        };
        // Voice follows the room's participants, and the room is noted as opened.
        Rooms.OnOpened = [this](TPrivateRoom &room) {
            Client.Voice.FollowParticipants(room.Participants());
            Opened << &room;
        };
    }
    // This client's own record of the other client, null until the other is in its list.
    TUserPtr Record(TRoomVoiceClient &of) { return Client.People->FindByID(of.Client.ID()); }

    // The views outlive the conferences that use them.
    std::vector<std::unique_ptr<TRecordingView>> Views;
    // Declared after Views, so the client and its conferences are destroyed before the views.
    TVoiceClient Client;
    TPrivateRooms &Rooms;
    QList<TPrivateRoom *> Opened;
};

TEST_F(VoiceConference, PrivateRoomVoicePlaysThroughTheSharedPlayout)
{
    const QString in = File(QStringLiteral("speech.wav")), out = File(QStringLiteral("played.wav"));
    QString error;
    ASSERT_TRUE(MakeSpeechWav(QStringLiteral("Just between the two of us."), in, &error)) << error.toStdString();
    TRoomVoiceClient op(Server.Port, QStringLiteral("op1"), VirtualDevice({}, out));
    TRoomVoiceClient user(Server.Port, QStringLiteral("u1"), VirtualDevice(in, {}));
    ASSERT_TRUE(op.Client.Login());
    ASSERT_TRUE(user.Client.Login());
    // Each client must see the other before an invitation can name it.
    ASSERT_TRUE(WaitUntil([&] { return op.Record(user) && user.Record(op); }));
    std::vector<TPacket> received;
    // Keeps the conference id of every voice packet in Cmd, then hands the packet to the voice as
    // usual.
    op.Client.Conf->SetHandler(cmdVoice, [&](TConference &, int32_t ConfID, int32_t UserID, QByteArrayView p) {
        received.push_back({uint32_t(ConfID), UserID, p.toByteArray()});
        op.Client.Voice.GetVoicePacket(UserID, p);
    });

    // Talking in the main window stops when the room opens.
    TTalkWindow &opMain = op.Client.Voice.MainWindow();
    // The operator talks in the main window so that opening the room can be seen to stop it.
    opMain.TeBtnTalkMouseDown(TTalkSender::Mouse);
    ASSERT_EQ(opMain.TalkingWindow(), &opMain);
    // The invitation is only requested here; both sides open the room once the server answers.
    ASSERT_EQ(op.Rooms.InviteIntoPrivateRoom(*op.Record(user)), TPrivateRooms::TRequest::Requested);
    ASSERT_TRUE(WaitUntil([&] { return op.Opened.size() == 1 && user.Opened.size() == 1; }));
    EXPECT_EQ(opMain.TalkingWindow(), nullptr);
    EXPECT_EQ(opMain.LedTalk(), TLamp::Off);

    TConference &room = user.Opened.first()->Conference();
    // Private rooms have negative conference ids.
    ASSERT_LT(room.WindowConfID, 0);
    // The room has its own talk window with its own controls.
    TTalkWindow &w = user.Client.Voice.Window(room);
    ASSERT_TRUE(WaitUntil([&] { return w.HandsFreeEnabled(); })) << "the room's talk controls follow the rights";
    w.TeBtnHandsFreeClick(true);
    EXPECT_EQ(w.TalkingWindow(), &w);
    EXPECT_EQ(user.Client.Voice.MainWindow().TalkingWindow(), nullptr);
    // Up to 20 s for the room's voice to reach the operator and start playback.
    ASSERT_TRUE(WaitUntil([&] { return !received.empty() && op.Client.Voice.PlaybackStarted(); }, 20000));
    w.TeBtnHandsFreeClick(false);
    ASSERT_TRUE(WaitUntil([&] { return !op.Client.Voice.AudioOut1().DeviceOpen(); }, 20000));

    // The received packets are checked only after all of them came in.
    for (const TPacket &p : received)
        EXPECT_EQ(int32_t(p.Cmd), room.WindowConfID) << "voice of the room carries the room's id";
    const QByteArray expected = DecodePackets(received, op.Client.Voice.SpeechEncoder()->OutSize);
    ASSERT_GE(expected.size(), 4 * Block);
    // Room voice plays through the operator's one playout, into the main device's file.
    EXPECT_EQ(WaveData(out), expected) << "the main window's playout plays the room";
}

// The same conversation through a PulseAudio server: the speaker's microphone is the monitor of a
// sink the speech is played into, the listener plays into another sink whose monitor is recorded.
class PulseVoice : public VoiceConference {
protected:
    // Skips every test of this fixture when no PulseAudio server answers within 2000.
    void SetUp() override
    {
        QString error;
        Pulse = TPulseAudioDevice::Connect(error, 2000);
        if (!Pulse)
            GTEST_SKIP() << "no PulseAudio server answers: " << error.toStdString();
        VoiceConference::SetUp();
        // The process id in the sink names keeps test runs from using each other's sinks.
        const QString tag = QString::number(QCoreApplication::applicationPid());
        MouthSink = LoadSink(QStringLiteral("veltari_voice_mouth_") + tag);
        EarSink = LoadSink(QStringLiteral("veltari_voice_ear_") + tag);
        ASSERT_FALSE(MouthSink.isEmpty());
        ASSERT_FALSE(EarSink.isEmpty());
    }
    void TearDown() override
    {
        // Unloads every module this test loaded, also after a failed assertion.
        for (const QString &module : Modules)
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    }
    QString LoadSink(const QString &name)
    {
        QProcess p;
        // pactl prints the index of the loaded module, kept for unloading.
        p.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=") + name});
        // Up to 10 s; a failure returns an empty name, which SetUp rejects.
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        Modules << QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        return name;
    }
    // The position of the named device in the list, used as its device number, or -1.
    static int IndexOf(const QList<TAudioDeviceInfo> &devices, const QString &name)
    {
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i].Name == name)
                return i;
        return -1;
    }

    std::shared_ptr<TPulseAudioDevice> Pulse;
    QString MouthSink, EarSink;
    QStringList Modules;
};

TEST_F(PulseVoice, SpeechThroughNullSinksCorrelatesWithWhatWasSent)
{
    QString error;
    const QByteArray speech =
        MakeSpeechBlocks(QStringLiteral("Good morning everybody, the meeting starts now."), &error);
    ASSERT_GE(speech.size(), 10 * Block) << error.toStdString();
    // PulseAudio names a sink's monitor source after the sink with a .monitor suffix.
    const int mouthMonitor = IndexOf(Pulse->Sources(), MouthSink + QStringLiteral(".monitor"));
    const int earSink = IndexOf(Pulse->Sinks(), EarSink);
    const int earMonitor = IndexOf(Pulse->Sources(), EarSink + QStringLiteral(".monitor"));
    ASSERT_GE(mouthMonitor, 0);
    ASSERT_GE(earSink, 0);
    ASSERT_GE(earMonitor, 0);

    TVoiceClient b(Server.Port, QStringLiteral("u1"), Pulse);
    // The output device is set before login so the listener plays into the ear sink from the
    // start.
    b.Voice.SetOutputDevice(uint32_t(earSink));
    ASSERT_TRUE(b.Login());
    TObserver o(Server.Port, QStringLiteral("u3"));
    ASSERT_TRUE(o.Login());
    TVoiceClient a(Server.Port, QStringLiteral("op1"), Pulse);
    a.Voice.SetInputDevice(uint32_t(mouthMonitor));
    ASSERT_TRUE(a.Login());

    // What reaches the listener's sink is recorded from its monitor.
    QByteArray heard;
    TAudioIn ear(nullptr, Pulse);
    ear.SetFrameRate(8000);
    ear.SetBufferSize(Block);
    ear.SetWaveDevice(uint32_t(earMonitor));
    // Keeps every block the ear's monitor captures, in order.
    ear.OnBufferFilled = [&](uint8_t *data, int &size) {
        heard.append(reinterpret_cast<const char *>(data), size);
        return true;
    };
    ASSERT_TRUE(ear.Start()) << ear.LastError().toStdString();

    a.Voice.MainWindow().TeBtnHandsFreeClick(true);
    ASSERT_TRUE(a.Voice.MainWindow().AudioIn1().DeviceOpen())
        << a.Voice.MainWindow().AudioIn1().LastError().toStdString();
    // The speaker's mouth: the speech played into the sink the speaker's microphone listens to.
    int played = 0;
    TAudioOut mouth(nullptr, Pulse);
    mouth.SetFrameRate(8000);
    mouth.SetBufferSize(Block);
    mouth.SetWaveDevice(uint32_t(IndexOf(Pulse->Sinks(), MouthSink)));
    mouth.OnFillBuffer = [&](uint8_t *data, int &size) {
        // Hands out what is left of the speech; when nothing is left, size is 0 and false ends
        // playback.
        size = int(std::min<qsizetype>(size, speech.size() - played));
        memcpy(data, speech.constData() + played, size_t(size));
        played += size;
        return size > 0;
    };
    ASSERT_TRUE(mouth.Start()) << mouth.LastError().toStdString();

    ASSERT_TRUE(WaitUntil([&] { return o.HasEndOfSpeech(a.ID()); }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return !b.Voice.AudioOut1().DeviceOpen(); }));
    // Waits 400 ms so the monitor delivers what the sink played last.
    QTest::qWait(400); // the monitor delivers what the sink played last
    ear.StopNow();
    a.Voice.MainWindow().TeBtnHandsFreeClick(false);

    const QByteArray expected = DecodePackets(o.VoiceOf(a.ID()), a.Voice.SpeechEncoder()->OutSize);
    ASSERT_GE(expected.size(), 10 * Block);
    int lag = 0;
    // The envelope lag found here bounds the waveform search below.
    const double envelope = EnvelopeCorrelation(expected, heard, &lag);
    EXPECT_GT(envelope, 0.9) << "lag " << lag << " frames";
    // The waveform must match too, not just the loudness, at a sample lag within a frame of the
    // envelope's.
    const double wave = WaveCorrelation(expected, heard, lag);
    EXPECT_GT(wave, 0.9) << "lag " << lag << " frames";
}
