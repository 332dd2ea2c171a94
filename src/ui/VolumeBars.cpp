/*
 * Binds a conference window's microphone and speaker sliders to the mixer. The constructor sets up
 * each slider that is present and routes its moves to Moved. Update copies the mixer's volumes
 * into the sliders at construction, on SetConnected and on each OnChange of the mixer. While it
 * runs, FUpdating is raised so that the valueChanged it causes is not written back as a volume.
 */
#include "ui/VolumeBars.h"

#include <QSlider>

#include "audio/Mixer.h"
#include "ui/Retranslate.h"
#include "ui/VoicePanel.h"

TVolumeBars::TVolumeBars(TMixerCtl &mixer, QSlider *micTrackBar, QSlider *volTrackBar, QObject *parent)
    : QObject(parent), FMixer(mixer), FMic(micTrackBar), FVol(volTrackBar)
{
    const struct {
        QSlider *Bar;
        bool Mic;
        const char *Hint;
    } bars[2] = {{micTrackBar, true, QT_TRANSLATE_NOOP("TVoicePanel", "Adjust microphone volume.")},
                 {volTrackBar, false, QT_TRANSLATE_NOOP("TVoicePanel", "Adjust speakers volume.")}};
    for (const auto &b : bars) {
        // A null slider is skipped here, and Update skips it too, so a window may have either bar
        // alone.
        if (!b.Bar)
            continue;
        b.Bar->setRange(0, 65535);
        b.Bar->setPageStep(PageSize);
        TrTip<TVoicePanel>(b.Bar, b.Hint);
        connect(b.Bar, &QSlider::valueChanged, this, [this, mic = b.Mic](int position) { Moved(mic, position); });
    }
    connect(&FMixer, &TMixerCtl::OnChange, this, &TVolumeBars::Update);
    Update();
}

void TVolumeBars::SetConnected(bool connected)
{
    FConnected = connected;
    Update();
}

void TVolumeBars::Update()
{
    FUpdating = true;
    auto show = [this](QSlider *bar, int volume, bool disabled, int mixerId) {
        if (!bar)
            return;
        // A bar in the user's hand keeps his position; the next move sets the volume anyway.
        if (!bar->isSliderDown())
            bar->setValue(volume);
        // Enabled only while connected, with the line's volume not disabled and a mixer id of zero
        // or more; a mixer id of -1 keeps the bar disabled.
        bar->setEnabled(FConnected && !disabled && mixerId >= 0);
    };
    show(FMic, FMixer.MicVolume, FMixer.MicVolumeDisabled, FMixer.MicMixerId);
    show(FVol, FMixer.WaveVolume, FMixer.WaveVolumeDisabled, FMixer.WaveMixerId);
    FUpdating = false;
}

void TVolumeBars::Moved(bool mic, int position)
{
    // Positions set by Update come back through valueChanged; dropping them keeps the mixer from
    // being written with its own values.
    if (FUpdating)
        return;
    // A volume that cannot be set must not disturb the window.
    try {
        if (mic)
            FMixer.SetMicVolume(position);
        else
            FMixer.SetWaveVolume(position);
    } catch (...) {
    }
}
