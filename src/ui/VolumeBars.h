#pragma once

#include <QObject>
#include <QPointer>

class QSlider;
class TMixerCtl;

// The volume track bars of a conference window on the mixer: each bar shows its line's volume,
// moving it sets the volume, and a change the mixer reports (made here or by another program)
// moves the bar without the position being sent back.
class TVolumeBars : public QObject {
    Q_OBJECT
public:
    static constexpr int PageSize = 2048;

    // Sets the bars' range (0..65535), page size and hints and shows the volumes at once. The bars
    // stay disabled until the window is connected.
    TVolumeBars(TMixerCtl &mixer, QSlider *micTrackBar, QSlider *volTrackBar, QObject *parent = nullptr);

    // The window is connected to its conference (its buttons were set for that state).
    void SetConnected(bool connected);
    // Positions from the volumes; a bar is enabled while the window is connected and its line has
    // a volume that can be set. Runs on every OnChange of the mixer.
    void Update();

private:
    void Moved(bool mic, int position);

    TMixerCtl &FMixer;
    QPointer<QSlider> FMic;
    QPointer<QSlider> FVol;
    bool FConnected = false;
    bool FUpdating = false;
};
