// The alert sounds of a client session: played through a PulseAudio null sink of the test's own and
// recorded from its monitor while real clients log in and buzz through veltari-server.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <QSignalSpy>
#include <QtEndian>

#include "audio/AudioIO.h"
#include "platform/audio/PulseAudioDevice.h"
#include "protocol/VeskProtocol.h"
#include "tests/audio/MixerTestKit.h"
#include "tests/client/PeopleKit.h"
#include "tests/server/ServerPeer.h"
#include "voice/SoundAlerts.h"
#include "voice/Voice.h"

namespace {

constexpr int Rate = 8000;
constexpr int BlockBytes = 1600; // 100 ms
constexpr int BlockSamples = BlockBytes / 2;

// The built-in sounds are told apart by frequency: the chime's notes are 880 and 1320 Hz, the buzz
// is a 220 Hz square wave (odd harmonics only, so nothing at the chime's notes).
constexpr double ChimeHz[] = {880, 1320};
constexpr double BuzzHz = 220;
constexpr double Heard = 2000; // amplitude

// Amplitude of one frequency in a block (Goertzel).
double AmplitudeAt(const int16_t *s, int count, double hz)
{
    const double k = 2 * std::cos(2 * M_PI * hz / Rate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / count;
}

int IndexOf(const QList<TAudioDeviceInfo> &devices, const QString &name)
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].Name == name)
            return i;
    return -1;
}

// Records the monitor of the test's sink and notes in which blocks each sound was heard.
class TMonitor {
public:
    TMonitor(std::shared_ptr<IAudioDevice> pulse, int monitor) : FIn(nullptr, std::move(pulse))
    {
        FIn.SetFrameRate(Rate);
        FIn.SetBufferSize(BlockBytes);
        FIn.SetWaveDevice(uint32_t(monitor));
        FIn.OnBufferFilled = [this](uint8_t *buffer, int &size) {
            std::vector<int16_t> s(size_t(size / 2));
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = qFromLittleEndian<int16_t>(buffer + 2 * i);
            const int n = int(s.size());
            ++Blocks;
            if (std::max(AmplitudeAt(s.data(), n, ChimeHz[0]), AmplitudeAt(s.data(), n, ChimeHz[1])) > Heard)
                ++ChimeBlocks;
            if (AmplitudeAt(s.data(), n, BuzzHz) > Heard)
                ++BuzzBlocks;
            return true;
        };
    }
    ~TMonitor() { FIn.StopNow(); }
    bool Start()
    {
        return FIn.Start() && WaitUntil([this] { return Blocks > 0; });
    }
    QString Error() const { return FIn.LastError(); }

    int Blocks = 0;
    int ChimeBlocks = 0;
    int BuzzBlocks = 0;

private:
    TAudioIn FIn;
};

class SoundAlerts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        Pulse = TPulseAudioDevice::Connect(error, 2000);
        if (Pulse)
            Lines = std::make_unique<TPrivateLines>();
    }
    static void TearDownTestSuite()
    {
        Lines.reset();
        Pulse.reset();
    }
    void SetUp() override
    {
        if (!Pulse)
            GTEST_SKIP() << "no PulseAudio server answers";
        ASSERT_TRUE(Lines->Loaded()) << Lines->Problem().toStdString();
        SinkIndex = IndexOf(Pulse->Sinks(), Lines->Sink);
        MonitorIndex = IndexOf(Pulse->Sources(), Lines->Sink + QStringLiteral(".monitor"));
        ASSERT_GE(SinkIndex, 0);
        ASSERT_GE(MonitorIndex, 0);
        ASSERT_TRUE(Server.Start());
    }

    // A client whose sounds go to the test's sink.
    std::unique_ptr<TPeopleClient> Client(const QString &name, bool alerts)
    {
        auto c = std::make_unique<TPeopleClient>(Server.Port, name, false, Pulse);
        c->Session->Voice().SetOutputDevice(uint32_t(SinkIndex));
        c->Session->SoundAlerts().SetEnabled(alerts);
        return c;
    }

    static inline std::shared_ptr<TPulseAudioDevice> Pulse;
    static inline std::unique_ptr<TPrivateLines> Lines;
    int SinkIndex = -1;
    int MonitorIndex = -1;
    TServerProcess Server;
};

} // namespace

TEST_F(SoundAlerts, LoginSoundPlaysOnTheChosenDeviceWhenAlertsAreOn)
{
    TMonitor monitor(Pulse, MonitorIndex);
    ASSERT_TRUE(monitor.Start()) << monitor.Error().toStdString();
    auto a = Client(QStringLiteral("u1"), true);
    QSignalSpy played(&a->Session->SoundAlerts(), &TSoundAlerts::Played);
    ASSERT_TRUE(a->Login());
    ASSERT_TRUE(WaitUntil([&] { return monitor.ChimeBlocks > 0; }));
    ASSERT_GE(played.size(), 1);
    EXPECT_EQ(played[0][0].toString(), QStringLiteral("LOGINLOGOUT"));
    EXPECT_EQ(monitor.BuzzBlocks, 0);

    // The own logout plays it again.
    const int before = played.size();
    ASSERT_TRUE(a->LogoutAndWait());
    EXPECT_GT(played.size(), before);
    EXPECT_EQ(played.last()[0].toString(), QStringLiteral("LOGINLOGOUT"));
}

TEST_F(SoundAlerts, WithAlertsOffOnlyTheBuzzIsHeard)
{
    TMonitor monitor(Pulse, MonitorIndex);
    ASSERT_TRUE(monitor.Start()) << monitor.Error().toStdString();
    auto a = Client(QStringLiteral("u1"), false);
    QSignalSpy played(&a->Session->SoundAlerts(), &TSoundAlerts::Played);
    ASSERT_TRUE(a->Login());
    // Another participant comes in (a list without a sound) and buzzes: the buzz is the later event
    // that shows what the monitor would have caught of a login sound.
    auto b = Client(QStringLiteral("u2"), false);
    ASSERT_TRUE(b->Login());
    ASSERT_TRUE(WaitUntil([&] { return a->Lists >= 2; }));
    b->Conf->Protocol().SendText(b->Conf->WindowConfID, "wake up ///");
    ASSERT_TRUE(WaitUntil([&] { return monitor.BuzzBlocks >= 2; }));
    EXPECT_EQ(monitor.ChimeBlocks, 0);
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played[0][0].toString(), QStringLiteral("BUZZ"));
}

TEST_F(SoundAlerts, WithoutAPlaybackDeviceNothingPlaysAndTheLogSaysWhy)
{
    auto a = Client(QStringLiteral("u1"), true);
    // A device number past the end of the list: the device is gone.
    a->Session->Voice().SetOutputDevice(uint32_t(Pulse->Sinks().size() + 5));
    QSignalSpy notPlayed(&a->Session->SoundAlerts(), &TSoundAlerts::NotPlayed);
    ASSERT_TRUE(a->Login());
    ASSERT_TRUE(WaitUntil([&] { return notPlayed.size() >= 1; }));
    EXPECT_EQ(notPlayed[0][0].toString(), QStringLiteral("LOGINLOGOUT"));
    EXPECT_EQ(notPlayed[0][1].toString(), QString::fromLatin1(AudioDeviceText::BadDeviceId));
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Sound LOGINLOGOUT not played: ") +
                                       QString::fromLatin1(AudioDeviceText::BadDeviceId)));
}
