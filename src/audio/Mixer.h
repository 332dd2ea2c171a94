#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "audio/AMixer.h"
#include "platform/audio/AudioDevice.h"

// One entry of a device list of the settings window.
struct TMixerEntry {
    QString Name;
    int Id = -1; // the mixer id
    bool operator==(const TMixerEntry &) const = default;
};

// The microphone and speaker lines chosen for the volume track bars and the settings window, on
// one mixer component that is opened on whichever mixer an operation needs. A chosen line is
// followed by its device's name, so that it stays chosen while devices before it in the lists
// come and go (its mixer id is then updated).
class TMixerCtl : public QObject {
    Q_OBJECT
public:
    // The prefix of a recording line that is not a microphone (a monitor of a sink).
    static constexpr const char *FallbackPrefix = "!!! ";

    // The scale of MicVolume and WaveVolume.
    static constexpr int MaxVolume = 65535;

    // mixer: the volume controls (null: no mixer at all). waveDevices: the devices capture opens,
    // matched by name to tell the wave-in device of a mixer (null: none, every line gives WaveMapper).
    TMixerCtl(std::shared_ptr<IMixerDevice> mixer, std::shared_ptr<IAudioDevice> waveDevices,
              QObject *parent = nullptr);
    ~TMixerCtl() override;

    TAudioMixer Mixer;
    int MicDestination = -1;
    int MicLine = -1;
    int MicMixerId = -1;
    int WaveDestination = -1;
    int WaveLine = -1;
    int WaveMixerId = -1;
    QString MicMixerName;
    QString WaveMixerName;
    // 0..65535, or -1 when the line has no volume control; 0 before the first read.
    int MicVolume = 0;
    int WaveVolume = 0;
    bool MicVolumeDisabled = false;
    bool WaveVolumeDisabled = false;
    // True while Refresh raises OnChange: volumes set meanwhile are not written back.
    bool Refreshing = false;

    // Id outside the capture devices: the first microphone, else the first other recording line.
    void SelectMicMixer(int Id);
    // Id outside the playback devices: the first mixer with a wave-out line.
    void SelectWaveMixer(int Id);
    // Reads both volumes and raises OnChange.
    void Refresh();
    // V outside 0..65535 is ignored.
    void SetMicVolume(int V);
    void SetWaveVolume(int V);
    // Appends the eligible mixers; a recording line that is not a microphone gets FallbackPrefix.
    void ListMicMixers(QList<TMixerEntry> &Strings);
    void ListWaveMixers(QList<TMixerEntry> &Strings);
    // The capture device of the microphone mixer; WaveMapper when none is chosen or none matches.
    uint32_t MicWaveInDevice();
    // Playback always goes through the default device.
    uint32_t WaveOutDevice() const { return WaveMapper; }
    // The capture or playback device of any mixer (the settings window's audio test uses the
    // devices chosen in its lists); WaveMapper when none matches.
    uint32_t WaveInDeviceOf(int mixerId);
    uint32_t WaveOutDeviceOf(int mixerId);

signals:
    // Raised after every refresh.
    void OnChange();

private:
    struct TChoice {
        int &MixerId;
        int &Destination;
        int &Line;
        QString &DeviceName;
    };
    TChoice MicChoice() { return {MicMixerId, MicDestination, MicLine, FMicDeviceName}; }
    TChoice WaveChoice() { return {WaveMixerId, WaveDestination, WaveLine, FWaveDeviceName}; }
    using TLineTest = std::function<bool(const TMixerLine &)>;
    static TLineTest OfType(uint32_t sourceType);
    // The first line passing test in the destinations of destinationType of the open mixer.
    bool FindOpenLine(uint32_t destinationType, const TLineTest &test, int &destination, int &line) const;
    // Opens mixer after mixer until one has such a line; that one stays open.
    bool FindInMixers(uint32_t destinationType, const TLineTest &test, int &mixerId, int &destination, int &line);
    void Take(TChoice choice, int mixerId, int destination, int line);
    // Opens the chosen line's mixer; false when the line is gone.
    bool OpenChosen(TChoice choice, uint32_t destinationType);
    void ReadVolume(TChoice choice, uint32_t destinationType, int &volume, bool &disabled);
    void WriteVolume(TChoice choice, uint32_t destinationType, int V);
    // The wave device opened for a line, by its name; WaveMapper when none has it.
    uint32_t DeviceOf(const TMixerLine *line, bool capture);
    uint32_t DeviceOfMixer(int mixerId, bool capture);

    std::shared_ptr<IAudioDevice> FWaveDevices;
    QString FMicDeviceName;
    QString FWaveDeviceName;
};
