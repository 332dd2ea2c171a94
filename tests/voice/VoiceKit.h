#pragma once

// Clients with conference voice against the real reference server, for the voice tests and the
// voice benchmark.

#include <memory>

#include <QString>

#include "tests/client/PeopleKit.h"
#include "voice/Voice.h"

// A virtual sound card: input is captured from a WAV file (silence when empty), played blocks are
// appended to output (dropped when empty).
std::shared_ptr<IAudioDevice> VirtualDevice(const QString &input, const QString &output);

// A client with conference voice that takes its codec settings and rights from its participants.
struct TVoiceClient : TPeopleClient {
    TVoiceClient(quint16 port, const QString &name, std::shared_ptr<IAudioDevice> device);
    // Logs in and waits until the speech encoder exists and the clock is set.
    bool Login();
    int32_t ID() const;

    // The session's voice.
    TVoice &Voice;
};
