#include "voice/MixerSettings.h"

#include "audio/Mixer.h"
#include "client/Settings.h"

namespace {

bool InScale(int v) { return v >= 0 && v <= TMixerCtl::MaxVolume; }

} // namespace

void RestoreMixer(TMixerCtl &mixer, const TMainSettings &settings)
{
    mixer.SelectMicMixer(settings.MicMixer);
    mixer.SelectWaveMixer(settings.WaveMixer);
    mixer.SetMicVolume(settings.MicVolume);
    mixer.SetWaveVolume(settings.WaveVolume);
}

void StoreMixer(const TMixerCtl &mixer, TMainSettings &settings)
{
    settings.MicMixer = mixer.MicMixerId;
    settings.WaveMixer = mixer.WaveMixerId;
    // Only a volume read from a chosen line: a session without one keeps the stored volumes.
    if (mixer.MicMixerId >= 0 && InScale(mixer.MicVolume))
        settings.MicVolume = mixer.MicVolume;
    if (mixer.WaveMixerId >= 0 && InScale(mixer.WaveVolume))
        settings.WaveVolume = mixer.WaveVolume;
}
