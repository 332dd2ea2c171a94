#pragma once

class TMixerCtl;
struct TMainSettings;

// The mixer's choices and volumes in the settings: "MicMixer", "WaveMixer", "MicVolume", "WaveVolume".
void RestoreMixer(TMixerCtl &mixer, const TMainSettings &settings);
// A volume that could not be read (-1), or one without a chosen line, leaves the stored one.
void StoreMixer(const TMixerCtl &mixer, TMainSettings &settings);
