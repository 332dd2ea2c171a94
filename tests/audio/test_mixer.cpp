// The mixer against the running PulseAudio server: lines of this program's own (a mono null source
// as the microphone, a stereo null sink with its monitor), changed and read back through pactl.
// Skipped when no server answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <pulse/volume.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "audio/Mixer.h"
#include "client/Settings.h"
#include "tests/audio/MixerTestKit.h"
#include "voice/MixerSettings.h"

namespace {

constexpr auto Source = TMixerLineKind::Source;
constexpr auto Sink = TMixerLineKind::Sink;

int Level(uint32_t pulseVolume) { return MixerLevelFromPulseVolume(pulseVolume); }
uint32_t Pulse(int level) { return PulseVolumeFromMixerLevel(uint16_t(level)); }

using MixerTest = PulseMixerTest;

TEST(MixerScale, LevelsAreAmplitudesOnTheServersCubicScale)
{
    EXPECT_EQ(Pulse(0), PA_VOLUME_MUTED);
    EXPECT_EQ(Pulse(65535), PA_VOLUME_NORM);
    // The default level of half the scale is half the amplitude, not -18 dB.
    EXPECT_NEAR(pa_sw_volume_to_dB(Pulse(32768)), -6.02, 0.01);
    EXPECT_NEAR(pa_sw_volume_to_dB(Pulse(6554)), -20.0, 0.01);
    // Near normal one server step spans up to three levels: a level comes back near itself, and a
    // level read back is set and read again unchanged, so a bar moved to what it shows stays.
    for (int level = 0; level <= 65535; ++level) {
        const int back = Level(Pulse(level));
        ASSERT_LE(std::abs(back - level), 1) << level;
        ASSERT_EQ(Level(Pulse(back)), back) << level;
        if (level > 0) {
            ASSERT_GE(Pulse(level), Pulse(level - 1)) << level;
            ASSERT_GE(back, Level(Pulse(level - 1))) << level;
        }
    }
    for (uint32_t volume = 1; volume <= PA_VOLUME_NORM; ++volume)
        ASSERT_GE(Level(volume), Level(volume - 1)) << volume;
    // Amplified beyond normal reads as the top of the scale.
    EXPECT_EQ(Level(PA_VOLUME_NORM + 1), 65535);
    EXPECT_EQ(Level(0x18000), 65535);
    EXPECT_EQ(Level(PA_VOLUME_MAX), 65535);
}

TEST_F(MixerTest, DeviceListsNameEveryLineAndPrefixMonitors)
{
    TMixerCtl ctl(Device, Waves);
    QList<TMixerEntry> mics, speakers;
    ctl.ListMicMixers(mics);
    ctl.ListWaveMixers(speakers);
    EXPECT_TRUE(mics.contains(TMixerEntry{QStringLiteral("Null Input"), MicId()}));
    EXPECT_TRUE(mics.contains(TMixerEntry{QStringLiteral("!!! Monitor of ") + Lines->SinkDescription, MonitorId()}));
    EXPECT_TRUE(speakers.contains(TMixerEntry{Lines->SinkDescription, SinkId()}));
    // Every monitor, and only a monitor, carries the prefix.
    for (const TMixerEntry &e : mics)
        EXPECT_EQ(e.Name.startsWith(QStringLiteral("!!! ")), e.Name.contains(QStringLiteral("Monitor of ")))
            << e.Name.toStdString();
    for (const TMixerEntry &e : speakers)
        EXPECT_FALSE(e.Name.startsWith(QStringLiteral("!!! "))) << e.Name.toStdString();

    // The devices capture and playback open are found by name in the wave device lists.
    auto position = [](const QList<TAudioDeviceInfo> &list, const QString &name) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].Name == name)
                return uint32_t(i);
        return WaveMapper;
    };
    EXPECT_EQ(ctl.WaveInDeviceOf(MicId()), position(Waves->Sources(), Lines->Mic));
    EXPECT_EQ(ctl.WaveOutDeviceOf(SinkId()), position(Waves->Sinks(), Lines->Sink));
    ctl.SelectMicMixer(MonitorId());
    EXPECT_EQ(ctl.MicMixerName, QStringLiteral("!!! Monitor of ") + Lines->SinkDescription);
    EXPECT_EQ(ctl.MicWaveInDevice(), position(Waves->Sources(), Lines->Sink + QStringLiteral(".monitor")));
    EXPECT_EQ(ctl.WaveOutDevice(), WaveMapper);
}

TEST_F(MixerTest, VolumeSetIsWhatTheServerAndTheMixerRead)
{
    auto ctl = OwnLines();
    EXPECT_EQ(ctl->MicMixerName, QStringLiteral("Null Input"));
    EXPECT_EQ(ctl->WaveMixerName, Lines->SinkDescription);
    // The microphone line, then the sink's monitor, which is never on the sink's own mixer: each
    // volume reaches its own line only.
    for (const QString &mic : {Lines->Mic, Lines->Sink + QStringLiteral(".monitor")}) {
        ctl->SelectMicMixer(PositionOf(*Device, Source, mic));
        const int channels = int(Pactl::Volumes(Source, mic).size());
        for (int v : {0, 1, 12345, 32768, 65534, 65535}) {
            const int w = 65535 - v;
            ctl->SetMicVolume(v);
            ctl->SetWaveVolume(w);
            EXPECT_EQ(Pactl::Volumes(Source, mic), QList<uint32_t>(channels, Pulse(v))) << v;
            EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{Pulse(w), Pulse(w)})) << v;
            ctl->Refresh();
            EXPECT_EQ(ctl->MicVolume, Level(Pulse(v))) << v;
            EXPECT_EQ(ctl->WaveVolume, Level(Pulse(w))) << v;
            EXPECT_FALSE(ctl->MicVolumeDisabled);
            EXPECT_FALSE(ctl->WaveVolumeDisabled);
        }
    }
    // Values off the scale leave the volume alone.
    for (int v : {-1, 65536, 1 << 20}) {
        ctl->SetMicVolume(v);
        ctl->SetWaveVolume(v);
    }
    EXPECT_EQ(Pactl::Volumes(Source, Lines->Sink + QStringLiteral(".monitor")),
              (QList<uint32_t>{Pulse(65535), Pulse(65535)}));
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{Pulse(0), Pulse(0)}));
}

TEST_F(MixerTest, SidesReadApartAndTheLinesVolumeIsTheirMean)
{
    auto ctl = OwnLines();
    ASSERT_TRUE(Pactl::SetVolumes(Sink, Lines->Sink, {30000, 60000}));
    ctl->Refresh();
    // Destination and line count within their own mixer: the microphone's and the speakers' are
    // different mixers as soon as another device's source stands before this program's.
    ASSERT_TRUE(ctl->Mixer.SetMixerId(ctl->WaveMixerId));
    const TMixerLevels stereo = ctl->Mixer.GetVolume(ctl->WaveDestination, ctl->WaveLine);
    EXPECT_TRUE(stereo.Stereo);
    EXPECT_EQ(stereo.Left, Level(30000));
    EXPECT_EQ(stereo.Right, Level(60000));
    EXPECT_EQ(ctl->WaveVolume, (Level(30000) + Level(60000)) / 2);

    ASSERT_TRUE(Pactl::SetVolumes(Source, Lines->Mic, {40000}));
    ctl->Refresh();
    ASSERT_TRUE(ctl->Mixer.SetMixerId(ctl->MicMixerId));
    const TMixerLevels mono = ctl->Mixer.GetVolume(ctl->MicDestination, ctl->MicLine);
    EXPECT_FALSE(mono.Stereo);
    EXPECT_EQ(mono.Left, Level(40000));
    EXPECT_EQ(mono.Right, mono.Left);
    EXPECT_EQ(ctl->MicVolume, Level(40000));
    // A mono line takes one value.
    ctl->SetMicVolume(1000);
    EXPECT_EQ(Pactl::Volumes(Source, Lines->Mic), QList<uint32_t>{Pulse(1000)});
}

TEST_F(MixerTest, OutsideChangeRefreshesWithoutBeingWrittenBack)
{
    auto ctl = OwnLines();
    ctl->SetWaveVolume(10000);
    ASSERT_TRUE(WaitUntil([&] { return ctl->WaveVolume == Level(Pulse(10000)); }, 5000));
    // A track bar moved from the notification sets the volume it shows; that must not reach the
    // server, or the other program's unequal sides would be flattened.
    QObject::connect(ctl.get(), &TMixerCtl::OnChange, ctl.get(), [&] {
        ctl->SetWaveVolume(ctl->WaveVolume);
        ctl->SetMicVolume(ctl->MicVolume);
    });
    QSignalSpy changes(ctl.get(), &TMixerCtl::OnChange);
    ASSERT_TRUE(Pactl::SetVolumes(Sink, Lines->Sink, {20000, 50000}));
    const int shown = (Level(20000) + Level(50000)) / 2;
    ASSERT_TRUE(WaitUntil([&] { return ctl->WaveVolume == shown; }, 5000));
    EXPECT_GE(changes.count(), 1);
    // A change of another line is the marker: once it is shown, every notification the sound
    // server sent before it has been handled (and any volume written back with it).
    ASSERT_TRUE(Pactl::SetVolumes(Source, Lines->Mic, {7000}));
    ASSERT_TRUE(WaitUntil([&] { return ctl->MicVolume == Level(7000); }, 5000));
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{20000, 50000}));
}

TEST_F(MixerTest, ChosenLineFollowsItsDeviceAndGoneShowsNoVolume)
{
    // A sink loaded before a second microphone puts its monitor in front of it in the list.
    const int before = Pactl::LoadModule(QStringLiteral("module-null-sink"),
                                         {QStringLiteral("sink_name=") + Lines->Sink + QStringLiteral("_before")});
    ASSERT_GE(before, 0);
    const QString mic2 = Lines->Mic + QStringLiteral("_2");
    int mic2Module = Pactl::LoadModule(QStringLiteral("module-null-source"), {QStringLiteral("source_name=") + mic2});
    ASSERT_GE(mic2Module, 0);
    TMixerCtl ctl(Device, Waves);
    ctl.SelectMicMixer(PositionOf(*Device, Source, mic2));
    const int firstId = ctl.MicMixerId;
    ASSERT_GE(firstId, 0);

    ASSERT_TRUE(Pactl::UnloadModule(before));
    ASSERT_LT(PositionOf(*Device, Source, mic2), firstId);
    ctl.SetMicVolume(777);
    EXPECT_EQ(Pactl::Volumes(Source, mic2), (QList<uint32_t>{Pulse(777), Pulse(777)}));
    EXPECT_EQ(ctl.MicMixerId, PositionOf(*Device, Source, mic2));
    ctl.Refresh();
    const int read = Level(Pulse(777));
    EXPECT_EQ(ctl.MicVolume, read);

    TMainSettings stored;
    StoreMixer(ctl, stored);
    EXPECT_EQ(stored.MicVolume, read);
    ASSERT_TRUE(Pactl::UnloadModule(mic2Module));
    ASSERT_TRUE(WaitUntil([&] { return ctl.MicVolume == -1; }, 5000));
    EXPECT_TRUE(ctl.MicVolumeDisabled);
    // A volume that could not be read is not stored over the last good one.
    StoreMixer(ctl, stored);
    EXPECT_EQ(stored.MicVolume, read);
    ctl.SetMicVolume(5000); // nothing to set, nothing breaks
    EXPECT_EQ(ctl.MicVolume, -1);
}

TEST_F(MixerTest, SettingsAreStoredAndRestored)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("veltari.ini"));
    {
        auto ctl = OwnLines();
        ctl->SetMicVolume(11111);
        ctl->SetWaveVolume(22222);
        ctl->Refresh();
        TMainSettings s;
        StoreMixer(*ctl, s);
        QSettings settings(file, QSettings::IniFormat);
        s.Write(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("TfmMain/MicMixer")).toInt(), MicId());
    EXPECT_EQ(settings.value(QStringLiteral("TfmMain/WaveMixer")).toInt(), SinkId());
    const int mic = Level(Pulse(11111)), wave = Level(Pulse(22222));
    EXPECT_EQ(settings.value(QStringLiteral("TfmMain/MicVolume")).toInt(), mic);
    EXPECT_EQ(settings.value(QStringLiteral("TfmMain/WaveVolume")).toInt(), wave);

    // Another program turned both meanwhile; the next start puts the stored volumes back.
    ASSERT_TRUE(Pactl::SetVolumes(Source, Lines->Mic, {5000}));
    ASSERT_TRUE(Pactl::SetVolumes(Sink, Lines->Sink, {5000, 5000}));
    TMixerCtl ctl(Device, Waves);
    RestoreMixer(ctl, TMainSettings::Read(settings));
    EXPECT_EQ(ctl.MicMixerId, MicId());
    EXPECT_EQ(ctl.WaveMixerId, SinkId());
    EXPECT_EQ(ctl.MicMixerName, QStringLiteral("Null Input"));
    EXPECT_EQ(Pactl::Volumes(Source, Lines->Mic), QList<uint32_t>{Pulse(mic)});
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{Pulse(wave), Pulse(wave)}));
    ASSERT_TRUE(WaitUntil([&] { return ctl.MicVolume == mic && ctl.WaveVolume == wave; }, 5000));
}

TEST_F(MixerTest, FirstStartChoosesAMicrophoneBeforeAnyMonitor)
{
    // The first microphone on the server may be another program's: its volume is put back.
    const QList<TMixerLineInfo> sources = Device->Lines(Source);
    const auto mic = std::find_if(sources.begin(), sources.end(), [](const TMixerLineInfo &l) { return !l.IsMonitor; });
    ASSERT_NE(mic, sources.end());
    const QList<uint32_t> kept = Pactl::Volumes(Source, mic->Name);
    struct TPutBack {
        QString Name;
        QList<uint32_t> Volumes;
        ~TPutBack() { Pactl::SetVolumes(Source, Name, Volumes); }
    } putBack{mic->Name, kept};

    TMainSettings first; // "MicMixer" -1 and "MicVolume" 32768
    first.WaveMixer = SinkId();
    TMixerCtl ctl(Device, Waves);
    RestoreMixer(ctl, first);
    EXPECT_EQ(ctl.MicMixerId, mic - sources.begin()) << mic->Name.toStdString();
    // The default volume is applied to it.
    EXPECT_EQ(Device->GetVolume(Source, mic->Name).Left, Level(Pulse(32768)));
    EXPECT_EQ(ctl.MicWaveInDevice(), uint32_t(PositionOf(*Device, Source, mic->Name)));
}

TEST_F(MixerTest, TheProcessMixerIsTheSoundServers)
{
    if (AudioBackend().Kind != TAudioBackendKind::PulseAudio)
        GTEST_SKIP() << AudioBackend().Status.toStdString();
    const std::shared_ptr<IMixerDevice> mixer = MixerBackend();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->BackendName(), QStringLiteral("PulseAudio"));
    EXPECT_GE(PositionOf(*mixer, Sink, Lines->Sink), 0);
}

TEST(MixerWithoutSound, NothingIsChosenAndNothingChanges)
{
    TMixerCtl ctl(nullptr, nullptr);
    QSignalSpy changes(&ctl, &TMixerCtl::OnChange);
    TMainSettings s;
    RestoreMixer(ctl, s);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(ctl.MicMixerId, -1);
    EXPECT_EQ(ctl.WaveMixerId, -1);
    EXPECT_EQ(ctl.MicVolume, 0);
    EXPECT_EQ(ctl.WaveVolume, 0);
    EXPECT_EQ(ctl.Mixer.MixerId(), -1);
    EXPECT_EQ(ctl.Mixer.NumberOfLine(), 0);
    QList<TMixerEntry> mics, speakers;
    ctl.ListMicMixers(mics);
    ctl.ListWaveMixers(speakers);
    EXPECT_TRUE(mics.isEmpty());
    EXPECT_TRUE(speakers.isEmpty());
    EXPECT_EQ(ctl.MicWaveInDevice(), WaveMapper);
    ctl.SetMicVolume(1234);
    EXPECT_EQ(ctl.MicVolume, 0);
    // A session without sound must not store its zeros over the volumes of the next one.
    s.MicVolume = 20000;
    s.WaveVolume = 30000;
    StoreMixer(ctl, s);
    EXPECT_EQ(s.MicMixer, -1);
    EXPECT_EQ(s.MicVolume, 20000);
    EXPECT_EQ(s.WaveVolume, 30000);
}

} // namespace
