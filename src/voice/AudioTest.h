#pragma once

#include <cstdint>

class TTalkWindow;
class TVoicePlayout;

// The settings dialog's press-and-hold audio test: the main window's capture plays straight back
// through the playout. Threading: owner thread only (capture and playback completions are queued
// calls to it).
class TAudioTest {
public:
    explicit TAudioTest(TVoicePlayout &playout) : FPlayout(playout) {}

    // The settings dialog is open with its test button enabled: captured blocks play back.
    bool Available() const { return FAvailable; }
    void SetAvailable(bool available) { FAvailable = available; }

    // Opens capture on the main window and playback, both with blocks of blockBytes.
    void Start(TTalkWindow &main, uint32_t inputDevice, uint32_t outputDevice, int blockBytes);
    void Stop(TTalkWindow &main);
    // One captured block of the test.
    void Loop(const uint8_t *buffer, int bytes);

private:
    TVoicePlayout &FPlayout;
    bool FAvailable = false;
};
