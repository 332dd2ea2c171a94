#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "audio/Mixer.h"
#include "platform/audio/MixerDevice.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/audio/PulseMixerDevice.h"
#include "tests/support/WaitUntil.h"

// pactl, the sound server's own command-line client: the outside program that changes and reads
// volumes behind the mixer's back.
namespace Pactl {
// Runs pactl with arguments; false when it could not run or failed. out gets its standard output.
bool Run(const QStringList &arguments, QString *out = nullptr);
// Loads a module; its index, or -1.
int LoadModule(const QString &module, const QStringList &arguments);
bool UnloadModule(int index);
// The raw per-channel volumes of a line ("get-sink-volume"/"get-source-volume"); empty when gone.
QList<uint32_t> Volumes(TMixerLineKind kind, const QString &name);
bool SetVolumes(TMixerLineKind kind, const QString &name, const QList<uint32_t> &volumes);
} // namespace Pactl

// Lines of this test program's own on the running server, so that other programs turning the
// shared sinks cannot disturb it: a mono null source (a microphone) and a stereo null sink with
// its monitor. Unloaded when destroyed.
class TPrivateLines {
public:
    TPrivateLines();
    ~TPrivateLines();
    TPrivateLines(const TPrivateLines &) = delete;
    TPrivateLines &operator=(const TPrivateLines &) = delete;

    bool Loaded() const { return FMicModule >= 0 && FSinkModule >= 0; }
    // Why the lines could not be loaded.
    const QString &Problem() const { return FProblem; }

    QString Mic;  // source name
    QString Sink; // sink name; its monitor is Sink + ".monitor"
    QString SinkDescription;

private:
    int FMicModule = -1;
    int FSinkModule = -1;
    QString FProblem;
};

// The position of the line named name in the mixer's list of its kind, or -1.
int PositionOf(IMixerDevice &mixer, TMixerLineKind kind, const QString &name);

// Tests on the server's mixer and this program's own lines; skipped when no server answers.
class PulseMixerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static int MicId() { return PositionOf(*Device, TMixerLineKind::Source, Lines->Mic); }
    static int MonitorId()
    {
        return PositionOf(*Device, TMixerLineKind::Source, Lines->Sink + QStringLiteral(".monitor"));
    }
    static int SinkId() { return PositionOf(*Device, TMixerLineKind::Sink, Lines->Sink); }
    // A controller with this program's microphone and sink chosen; waveDevices as TMixerCtl takes
    // them (null: the server's).
    static std::unique_ptr<TMixerCtl> OwnLines(std::shared_ptr<IAudioDevice> waveDevices = {});

    static inline TPrivateLines *Lines = nullptr;
    static inline std::shared_ptr<TPulseMixerDevice> Device;
    static inline std::shared_ptr<TPulseAudioDevice> Waves;
};
