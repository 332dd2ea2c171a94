/*
 * Follows a chosen microphone line and speaker line across the mixers of one TAudioMixer, which
 * keeps a single mixer open at a time. A choice is a TChoice of references to the member fields,
 * so Take writes straight into MicMixerId, MicDestination and the rest even though the struct is
 * passed by value. Each volume read or write first reopens the chosen mixer through OpenChosen,
 * which finds the line again by its device name when its stored position no longer matches.
 * Refresh reads both volumes and raises OnChange, and writes made while it runs are dropped.
 */
#include "audio/Mixer.h"

namespace {

// A value outside 0..MaxVolume, such as -1, makes WriteVolume do nothing.
bool InScale(int v) { return v >= 0 && v <= TMixerCtl::MaxVolume; }

} // namespace

TMixerCtl::TMixerCtl(std::shared_ptr<IMixerDevice> mixer, std::shared_ptr<IAudioDevice> waveDevices, QObject *parent)
    : QObject(parent), Mixer(std::move(mixer)), FWaveDevices(std::move(waveDevices))
{
    // A volume change on any control is read back through Refresh.
    connect(&Mixer, &TAudioMixer::OnControlChange, this, &TMixerCtl::Refresh);
    // A chosen line that goes away shows as a line without volume.
    connect(&Mixer, &TAudioMixer::OnLineChange, this, &TMixerCtl::Refresh);
}

TMixerCtl::~TMixerCtl() = default;

TMixerCtl::TLineTest TMixerCtl::OfType(uint32_t sourceType)
{
    return [sourceType](const TMixerLine &line) { return line.ComponentType == sourceType; };
}

bool TMixerCtl::FindOpenLine(uint32_t destinationType, const TLineTest &test, int &destination, int &line) const
{
    // Destinations are searched in order, then their connections, so the first match wins;
    // destination and line are written only on success.
    for (int d = 0; d < Mixer.Destinations.size(); ++d) {
        const TMixerDestination &dest = Mixer.Destinations[d];
        if (dest.Line.ComponentType != destinationType)
            continue;
        for (int l = 0; l < dest.Connections.size(); ++l) {
            if (test(dest.Connections[l].Line)) {
                destination = d;
                line = l;
                return true;
            }
        }
    }
    return false;
}

bool TMixerCtl::FindInMixers(uint32_t destinationType, const TLineTest &test, int &mixerId, int &destination, int &line)
{
    // A mixer that cannot be opened is skipped. On success that mixer stays open, so FindLine and
    // GetVolume then work on it.
    const int count = Mixer.MixerCount();
    for (int id = 0; id < count; ++id) {
        if (Mixer.SetMixerId(id) && FindOpenLine(destinationType, test, destination, line)) {
            mixerId = id;
            return true;
        }
    }
    return false;
}

void TMixerCtl::Take(TChoice choice, int mixerId, int destination, int line)
{
    choice.MixerId = mixerId;
    choice.Destination = destination;
    choice.Line = line;
    // TChoice holds references, so these assignments change the member fields although choice is a
    // copy. FindLine reads the mixer the caller has just opened.
    choice.DeviceName = Mixer.FindLine(destination, line)->DeviceName;
}

bool TMixerCtl::OpenChosen(TChoice choice, uint32_t destinationType)
{
    // An unset choice, with -1 in any field, is never searched for.
    if (choice.MixerId < 0 || choice.Destination < 0 || choice.Line < 0)
        return false;
    // Fast path: the stored position still holds a line with the same device name. Example: with
    // lines A, B, C and B chosen at index 1, removing A leaves C at index 1, so the names differ
    // and the search below finds B at index 0.
    if (Mixer.SetMixerId(choice.MixerId)) {
        const TMixerLine *line = Mixer.FindLine(choice.Destination, choice.Line);
        if (line && line->DeviceName == choice.DeviceName)
            return true;
    }
    // Devices before it came or went: look for the line where it is now.
    const QString name = choice.DeviceName;
    int id, d, l;
    if (!FindInMixers(
            destinationType, [&name](const TMixerLine &line) { return line.DeviceName == name; }, id, d, l))
        return false;
    Take(choice, id, d, l);
    return true;
}

void TMixerCtl::SelectMicMixer(int Id)
{
    int id, d, l;
    // MicMixerId is reset first. A line found below writes its mixer id back through Take; if none
    // is found it stays -1.
    if (Id < 0 || Id >= Mixer.SourceCount()) {
        MicMixerId = -1;
        // A microphone anywhere before any other recording line: on a sound server the monitors
        // of the sinks usually come first, and recording those would send the speakers' sound.
        for (uint32_t type : {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED}) {
            if (FindInMixers(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, OfType(type), id, d, l)) {
                Take(MicChoice(), id, d, l);
                break;
            }
        }
        Refresh();
        return;
    }
    MicMixerId = Id;
    // Within the given mixer a microphone is preferred, and another recording line, named with
    // FallbackPrefix, is taken only when no microphone exists. When neither exists, the previous
    // positions stay and no refresh is raised.
    Mixer.SetMixerId(Id);
    if (FindOpenLine(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, OfType(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE), d, l)) {
        Take(MicChoice(), Id, d, l);
        MicMixerName = Mixer.FindLine(d, l)->Name;
    } else if (FindOpenLine(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, OfType(MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED), d, l)) {
        Take(MicChoice(), Id, d, l);
        MicMixerName = QLatin1String(FallbackPrefix) + Mixer.FindLine(d, l)->Name;
    } else {
        return;
    }
    Refresh();
}

void TMixerCtl::SelectWaveMixer(int Id)
{
    int id, d, l;
    if (Id < 0 || Id >= Mixer.SinkCount()) {
        WaveMixerId = -1;
        // Automatic choice: the first mixer with a wave-out line on a speakers destination.
        if (FindInMixers(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, OfType(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), id, d, l))
            Take(WaveChoice(), id, d, l);
        Refresh();
        return;
    }
    WaveMixerId = Id;
    Mixer.SetMixerId(Id);
    // Every speakers destination in turn; the last one with a wave-out line wins.
    for (int dest = 0; dest < Mixer.Destinations.size(); ++dest) {
        const TMixerDestination &destination = Mixer.Destinations[dest];
        if (destination.Line.ComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            continue;
        for (int line = 0; line < destination.Connections.size(); ++line) {
            if (destination.Connections[line].Line.ComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
                Take(WaveChoice(), Id, dest, line);
                WaveMixerName = destination.Connections[line].Line.Name;
                break;
            }
        }
    }
    Refresh();
}

void TMixerCtl::ReadVolume(TChoice choice, uint32_t destinationType, int &volume, bool &disabled)
{
    if (choice.MixerId < 0 || choice.Destination < 0 || choice.Line < 0)
        return;
    TMixerLevels levels; // a line that is gone reads as one without a volume control
    if (OpenChosen(choice, destinationType))
        levels = Mixer.GetVolume(choice.Destination, choice.Line);
    // A stereo control is read as one value; Left 40000 and Right 20000 give 30000.
    volume = (levels.Left + levels.Right) / 2;
    disabled = levels.VolumeDisabled;
}

void TMixerCtl::Refresh()
{
    Refreshing = true;
    // Resets Refreshing on leaving, including when ReadVolume or a handler of OnChange throws, so
    // that volume writes are not blocked permanently.
    struct TDone {
        bool &Flag;
        ~TDone() { Flag = false; }
    } done{Refreshing};
    ReadVolume(MicChoice(), MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MicVolume, MicVolumeDisabled);
    ReadVolume(WaveChoice(), MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, WaveVolume, WaveVolumeDisabled);
    emit OnChange();
}

void TMixerCtl::WriteVolume(TChoice choice, uint32_t destinationType, int V)
{
    // Refreshing blocks writes triggered by OnChange handlers. OpenChosen also reopens the chosen
    // mixer, which another operation may have switched away from.
    if (Refreshing || !InScale(V) || !OpenChosen(choice, destinationType))
        return;
    // Both channels get V, so any balance between them is lost.
    Mixer.SetVolume(choice.Destination, choice.Line, V, V);
}

void TMixerCtl::SetMicVolume(int V) { WriteVolume(MicChoice(), MIXERLINE_COMPONENTTYPE_DST_WAVEIN, V); }

void TMixerCtl::SetWaveVolume(int V) { WriteVolume(WaveChoice(), MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, V); }

void TMixerCtl::ListMicMixers(QList<TMixerEntry> &Strings)
{
    const int count = Mixer.MixerCount();
    for (int id = 0; id < count; ++id) {
        Mixer.SetMixerId(id);
        for (const TMixerDestination &dest : Mixer.Destinations) {
            if (dest.Line.ComponentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
                continue;
            auto line = [&](uint32_t type) -> const TMixerLine * {
                for (const TMixerConnection &c : dest.Connections)
                    if (c.Line.ComponentType == type)
                        return &c.Line;
                return nullptr;
            };
            // A microphone ends the search of this mixer. A destination with only another
            // recording line adds a FallbackPrefix entry and the search goes on, so one mixer can
            // be listed twice, e.g. "!!! Monitor" and then "Mic".
            if (const TMixerLine *mic = line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)) {
                Strings.append({mic->Name, id});
                break;
            }
            if (const TMixerLine *other = line(MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED))
                Strings.append({QLatin1String(FallbackPrefix) + other->Name, id});
        }
    }
}

void TMixerCtl::ListWaveMixers(QList<TMixerEntry> &Strings)
{
    const int count = Mixer.MixerCount();
    for (int id = 0; id < count; ++id) {
        Mixer.SetMixerId(id);
        for (const TMixerDestination &dest : Mixer.Destinations) {
            if (dest.Line.ComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
                continue;
            // Only the first wave-out line of each speakers destination is listed, so a mixer with
            // several such destinations appears once for each.
            for (const TMixerConnection &c : dest.Connections) {
                if (c.Line.ComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
                    Strings.append({c.Line.Name, id});
                    break;
                }
            }
        }
    }
}

uint32_t TMixerCtl::DeviceOf(const TMixerLine *line, bool capture)
{
    if (!line)
        return WaveMapper;
    if (!FWaveDevices)
        return WaveMapper;
    // The device number is the index in the capture or playback list: with sources named A, B, C
    // and a line whose DeviceName is B, the result is 1.
    const QList<TAudioDeviceInfo> list = capture ? FWaveDevices->Sources() : FWaveDevices->Sinks();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].Name == line->DeviceName)
            return uint32_t(i);
    return WaveMapper;
}

uint32_t TMixerCtl::MicWaveInDevice()
{
    // OpenChosen may move MicDestination and MicLine to the line's current position before they
    // are read below.
    if (MicMixerId < 0 || !OpenChosen(MicChoice(), MIXERLINE_COMPONENTTYPE_DST_WAVEIN))
        return WaveMapper;
    return DeviceOf(Mixer.FindLine(MicDestination, MicLine), true);
}

uint32_t TMixerCtl::WaveInDeviceOf(int mixerId) { return DeviceOfMixer(mixerId, true); }

uint32_t TMixerCtl::WaveOutDeviceOf(int mixerId) { return DeviceOfMixer(mixerId, false); }

uint32_t TMixerCtl::DeviceOfMixer(int mixerId, bool capture)
{
    // Leaves mixerId open; operations on the chosen lines later reopen their own mixers through
    // OpenChosen.
    if (mixerId < 0 || mixerId >= (capture ? Mixer.SourceCount() : Mixer.SinkCount()) || !Mixer.SetMixerId(mixerId))
        return WaveMapper;
    // Unlike SelectMicMixer, a microphone and another recording line are accepted in one pass, so
    // whichever comes first in the mixer wins.
    const TLineTest usable = capture ? TLineTest([](const TMixerLine &line) {
        return line.ComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE ||
               line.ComponentType == MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    })
                                     : OfType(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
    int d, l;
    if (!FindOpenLine(capture ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, usable, d,
                      l))
        return WaveMapper;
    return DeviceOf(Mixer.FindLine(d, l), capture);
}
