/*
 * Runs the audio loopback test. Start opens playback and the main window's test capture with the
 * same block size. Loop writes each captured block to the playout, and Stop ends capture before
 * playback.
 */
#include "voice/AudioTest.h"

#include "base/LogFile.h"
#include "voice/Voice.h"
#include "voice/VoicePlayout.h"

void TAudioTest::Start(TTalkWindow &main, uint32_t inputDevice, uint32_t outputDevice, int blockBytes)
{
    TAudioOut &out = FPlayout.AudioOut1();
    FPlayout.SetStarted(true);
    // Playback is stopped and the positions are reset before the new device and buffer size are
    // set, so the test starts from an empty playout.
    out.StopNow();
    LogFmt(QStringLiteral("Open input device %d"), int32_t(inputDevice));
    FPlayout.ResetPositions();
    LogFmt(QStringLiteral("Open output device %d"), int32_t(outputDevice));
    out.SetWaveDevice(outputDevice);
    out.SetBufferSize(blockBytes);
    main.StartTestCapture(inputDevice, blockBytes);
    // A failure to start output is only logged; capture keeps running.
    if (!out.Start())
        LogMsg(out.LastError());
    LogMsg(QStringLiteral("Record and play started"));
}

void TAudioTest::Stop(TTalkWindow &main)
{
    LogMsg(QStringLiteral("Stop record"));
    main.StopTestCapture();
    LogMsg(QStringLiteral("Stop play"));
    FPlayout.AudioOut1().StopNow();
    LogMsg(QStringLiteral("Record and play stopped"));
}

void TAudioTest::Loop(const uint8_t *buffer, int bytes) { FPlayout.Write(buffer, bytes); }
