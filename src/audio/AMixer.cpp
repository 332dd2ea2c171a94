/*
 * Presents an IMixerDevice's source and sink lines as mixer destinations using the MIXERLINE
 * component types; mixer id n pairs the nth source with the nth sink. SetMixerId rebuilds
 * Destinations, each with one connection line that carries one default control. FindLine and
 * VolumeControl index into Destinations, where Line -1 means the destination itself. GetVolume and
 * SetVolume resolve a line this way, then address the device by line kind and device name. Device
 * change notifications become the OnLineChange and OnControlChange signals.
 */
#include "audio/AMixer.h"

#include <algorithm>

TAudioMixer::TAudioMixer(std::shared_ptr<IMixerDevice> device, QObject *parent)
    : QObject(parent), FDevice(std::move(device))
{
    // Without a device nothing is watched and every count is 0.
    if (!FDevice)
        return;
    FWatch = FDevice->Watch(this, [this](uint32_t changes) {
        if (changes & MixerLinesChanged)
            emit OnLineChange();
        if (changes & MixerVolumeChanged)
            emit OnControlChange();
    });
    // The first mixer is selected as soon as there is any line.
    if (MixerCount() > 0)
        SetMixerId(0);
}

TAudioMixer::~TAudioMixer() = default;

int TAudioMixer::SourceCount() { return FDevice ? int(FDevice->Lines(TMixerLineKind::Source).size()) : 0; }

int TAudioMixer::SinkCount() { return FDevice ? int(FDevice->Lines(TMixerLineKind::Sink).size()) : 0; }

// Example: 2 sources and 1 sink give ids 0 and 1, and id 1 then has only a wave-in destination.
int TAudioMixer::MixerCount() { return std::max(SourceCount(), SinkCount()); }

bool TAudioMixer::SetMixerId(int id)
{
    if (!FDevice || id < 0)
        return false;
    const QList<TMixerLineInfo> sources = FDevice->Lines(TMixerLineKind::Source);
    const QList<TMixerLineInfo> sinks = FDevice->Lines(TMixerLineKind::Sink);
    if (id >= std::max(sources.size(), sinks.size()))
        return false;
    // Destinations are cleared only after the id is known to be valid, so a rejected id keeps the
    // previous selection.
    Destinations.clear();
    FMixerId = id;
    auto add = [this](uint32_t destinationType, uint32_t sourceType, TMixerLineKind kind, const TMixerLineInfo &info) {
        TMixerDestination d;
        d.Line = {destinationType, info.Description, info.Name, kind};
        d.Connections.append({{sourceType, info.Description, info.Name, kind}, {TMixerControl{}}});
        Destinations.append(d);
    };
    if (id < sources.size()) {
        const TMixerLineInfo &source = sources[id];
        // A monitor source gets an undefined source type instead of microphone.
        add(MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
            source.IsMonitor ? MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED : MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
            TMixerLineKind::Source, source);
    }
    if (id < sinks.size())
        add(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, TMixerLineKind::Sink, sinks[id]);
    // The name comes from the source's destination when there is one, otherwise from the sink's.
    FProductName = Destinations.isEmpty() ? QString() : Destinations.front().Line.Name;
    return true;
}

const TMixerLine *TAudioMixer::FindLine(int Destination, int Line) const
{
    if (Destination < 0 || Destination >= Destinations.size())
        return nullptr;
    const TMixerDestination &d = Destinations[Destination];
    if (Line == -1)
        return &d.Line;
    if (Line < 0 || Line >= d.Connections.size())
        return nullptr;
    return &d.Connections[Line].Line;
}

const TMixerControl *TAudioMixer::VolumeControl(int Destination, int Line) const
{
    if (!FindLine(Destination, Line))
        return nullptr;
    const TMixerDestination &d = Destinations[Destination];
    const TMixerControls &controls = Line == -1 ? d.Controls : d.Connections[Line].Controls;
    for (const TMixerControl &c : controls)
        if (c.ControlType == MIXERCONTROL_CONTROLTYPE_VOLUME && !c.Multiple)
            return &c;
    return nullptr;
}

TMixerLevels TAudioMixer::GetVolume(int Destination, int Line)
{
    TMixerLevels levels;
    const TMixerControl *control = VolumeControl(Destination, Line);
    if (!control)
        return levels;
    const TMixerLine &line = *FindLine(Destination, Line);
    const TMixerVolume v = FDevice->GetVolume(line.Kind, line.DeviceName);
    // A device that reports no channels yields the default levels.
    if (v.Channels == 0)
        return levels;
    levels.Left = v.Left;
    // A mono line reports the same level on both sides, and Stereo stays false.
    if (v.Channels < 2) {
        levels.Right = levels.Left;
    } else {
        levels.Right = v.Right;
        levels.Stereo = true;
    }
    levels.VolumeDisabled = control->Disabled;
    return levels;
}

bool TAudioMixer::SetVolume(int Destination, int Line, int Left, int Right)
{
    const TMixerControl *control = VolumeControl(Destination, Line);
    if (!control)
        return false;
    // Right -1 means the same level as Left.
    if (Right == -1)
        Right = Left;
    const TMixerLine &line = *FindLine(Destination, Line);
    // Levels are clamped before narrowing: 70000 becomes 65535 and -5 becomes 0.
    return FDevice->SetVolume(line.Kind, line.DeviceName, uint16_t(std::clamp(Left, 0, 65535)),
                              uint16_t(std::clamp(Right, 0, 65535)));
}
