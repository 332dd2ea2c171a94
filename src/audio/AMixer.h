#pragma once

#include <cstdint>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "platform/audio/MixerDevice.h"

// The kinds of lines and controls, numbered as the mixer model has always numbered them.
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;

struct TMixerLine {
    uint32_t ComponentType = 0;
    QString Name;       // the device's description
    QString DeviceName; // the sound system's name of the device behind the line
    TMixerLineKind Kind = TMixerLineKind::Source;
};

struct TMixerControl {
    uint32_t ControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    bool Multiple = false; // a multiple-item control (a selector), never a volume
    bool Disabled = false;
};
using TMixerControls = QList<TMixerControl>;

struct TMixerConnection {
    TMixerLine Line;
    TMixerControls Controls;
};
using TMixerConnections = QList<TMixerConnection>;

struct TMixerDestination {
    TMixerLine Line;
    TMixerControls Controls;
    TMixerConnections Connections;
};
using TMixerDestinations = QList<TMixerDestination>;

// What GetVolume finds; a line without a volume control keeps these starting values.
struct TMixerLevels {
    int Left = -1;
    int Right = -1;
    bool Stereo = false;
    bool VolumeDisabled = true;
};

// A model of one mixer device at a time. On a sound server every capture device stands for a
// recording line and every playback device for a wave-out line: mixer N holds a wave-in
// destination whose one source line is capture device N (a microphone, or the undefined line for a
// monitor), and a speakers destination whose one wave-out line is playback device N, as far as
// those devices exist. Opening a mixer reads the device lists anew.
class TAudioMixer : public QObject {
    Q_OBJECT
public:
    // Opens mixer 0 when there is one. device may be null: then there is no mixer at all.
    explicit TAudioMixer(std::shared_ptr<IMixerDevice> device, QObject *parent = nullptr);
    ~TAudioMixer() override;

    // Capture devices, playback devices and mixers as the sound system has them now.
    int SourceCount();
    int SinkCount();
    int MixerCount();

    int MixerId() const { return FMixerId; }
    // Opens mixer id; an id outside the mixers leaves the component on its current mixer (false).
    bool SetMixerId(int id);
    const QString &ProductName() const { return FProductName; }
    int NumberOfLine() const { return int(Destinations.size()); }
    TMixerDestinations Destinations;

    // Line -1 is the destination line itself.
    TMixerLevels GetVolume(int Destination, int Line);
    // Right -1 means Left; values beyond the scale are clamped. False when the line or its
    // control is missing or the sound system refused.
    bool SetVolume(int Destination, int Line, int Left, int Right = -1);

    // The line of a connection, or null.
    const TMixerLine *FindLine(int Destination, int Line) const;

signals:
    // A line came or went (on any device of the sound system).
    void OnLineChange();
    // A volume changed, by this program or another one.
    void OnControlChange();

private:
    const TMixerControl *VolumeControl(int Destination, int Line) const;

    std::shared_ptr<IMixerDevice> FDevice;
    std::unique_ptr<TMixerWatch> FWatch;
    int FMixerId = -1;
    QString FProductName;
};
