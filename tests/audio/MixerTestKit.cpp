/*
 * Support for mixer tests against a PulseAudio server. Pactl wraps the pactl command to load
 * modules and to read or set raw volumes outside the mixer under test. TPrivateLines loads a null
 * source and a null sink named after the process id, and unloads them when destroyed. The suite
 * fixture creates these lines once and connects the mixer and wave devices. SetUp skips each test
 * when either the lines or the devices are missing, and OwnLines points a controller at the
 * private lines by their positions in the mixer's lists.
 */
#include "tests/audio/MixerTestKit.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace Pactl {

bool Run(const QStringList &arguments, QString *out)
{
    // Waits up to ten seconds; a timeout, a crash or a non-zero exit all count as failure, and out
    // is left untouched then.
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return true;
}

int LoadModule(const QString &module, const QStringList &arguments)
{
    QString out;
    if (!Run(QStringList{QStringLiteral("load-module"), module} + arguments, &out))
        return -1;
    bool ok = false;
    // pactl prints the new module's index alone; output that is not an integer, such as an empty
    // one, yields -1.
    const int index = out.trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool UnloadModule(int index) { return Run({QStringLiteral("unload-module"), QString::number(index)}); }

QList<uint32_t> Volumes(TMixerLineKind kind, const QString &name)
{
    QString out;
    const bool source = kind == TMixerLineKind::Source;
    if (!Run({source ? QStringLiteral("get-source-volume") : QStringLiteral("get-sink-volume"), name}, &out))
        return {};
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: ..." or "Volume: mono: 65536 / ..."
    QList<uint32_t> volumes;
    static const QRegularExpression channel(QStringLiteral("[a-z-]+:\\s+(\\d+)\\s+/"));
    // Only the first output line is scanned; each "name: number /" match adds one channel's raw
    // volume, so a stereo sink gives two entries and a mono source one.
    for (auto it = channel.globalMatch(out.section(QLatin1Char('\n'), 0, 0)); it.hasNext();)
        volumes.append(it.next().captured(1).toUInt());
    return volumes;
}

bool SetVolumes(TMixerLineKind kind, const QString &name, const QList<uint32_t> &volumes)
{
    QStringList arguments{
        kind == TMixerLineKind::Source ? QStringLiteral("set-source-volume") : QStringLiteral("set-sink-volume"), name};
    for (uint32_t v : volumes)
        arguments << QString::number(v);
    return Run(arguments);
}

} // namespace Pactl

TPrivateLines::TPrivateLines()
{
    // The process id keeps the names apart when several test programs share the server.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    Mic = QStringLiteral("veltari_mixer_mic_") + tag;
    Sink = QStringLiteral("veltari_mixer_spk_") + tag;
    SinkDescription = QStringLiteral("MixerTestSpeakers") + tag;
    // Without a server no module load is tried and both indexes stay -1, so Loaded() is false.
    if (!Pactl::Run({QStringLiteral("info")})) {
        FProblem = QStringLiteral("no PulseAudio server answers pactl");
        return;
    }
    FMicModule = Pactl::LoadModule(QStringLiteral("module-null-source"),
                                   {QStringLiteral("source_name=") + Mic, QStringLiteral("channels=1")});
    FSinkModule = Pactl::LoadModule(
        QStringLiteral("module-null-sink"),
        {QStringLiteral("sink_name=") + Sink, QStringLiteral("sink_properties=device.description=") + SinkDescription});
    if (!Loaded())
        FProblem = QStringLiteral("the server refused the null source or sink");
}

TPrivateLines::~TPrivateLines()
{
    if (FMicModule >= 0)
        Pactl::UnloadModule(FMicModule);
    if (FSinkModule >= 0)
        Pactl::UnloadModule(FSinkModule);
}

int PositionOf(IMixerDevice &mixer, TMixerLineKind kind, const QString &name)
{
    const QList<TMixerLineInfo> lines = mixer.Lines(kind);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].Name == name)
            return int(i);
    return -1;
}

void PulseMixerTest::SetUpTestSuite()
{
    Lines = new TPrivateLines;
    QString error;
    Device = TPulseMixerDevice::Connect(error);
    Waves = TPulseAudioDevice::Connect(error);
}

void PulseMixerTest::TearDownTestSuite()
{
    // The devices are released before the lines they use are unloaded.
    Device.reset();
    Waves.reset();
    delete Lines;
    Lines = nullptr;
}

void PulseMixerTest::SetUp()
{
    if (!Lines->Loaded())
        GTEST_SKIP() << Lines->Problem().toStdString();
    if (!Device || !Waves)
        GTEST_SKIP() << "no PulseAudio server answers";
}

std::unique_ptr<TMixerCtl> PulseMixerTest::OwnLines(std::shared_ptr<IAudioDevice> waveDevices)
{
    auto ctl = std::make_unique<TMixerCtl>(Device, waveDevices ? waveDevices : Waves);
    ctl->SelectMicMixer(MicId());
    ctl->SelectWaveMixer(SinkId());
    return ctl;
}
