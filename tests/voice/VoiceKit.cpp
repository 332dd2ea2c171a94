/*
 * Builds the pieces the voice tests share: a virtual sound card from two WAV file names, and a
 * people client whose login also waits for its voice. Login fails when either the base login or
 * that wait fails.
 */
#include "tests/voice/VoiceKit.h"

#include "platform/audio/VirtualAudioDevice.h"
#include "protocol/VeskProtocol.h"

std::shared_ptr<IAudioDevice> VirtualDevice(const QString &input, const QString &output)
{
    return std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{input, output});
}

TVoiceClient::TVoiceClient(quint16 port, const QString &name, std::shared_ptr<IAudioDevice> device)
    : TPeopleClient(port, name, name.startsWith(QLatin1String("op")), std::move(device)), Voice(Session->Voice())
{
}

bool TVoiceClient::Login()
{
    return TPeopleClient::Login() &&
           WaitUntil([this] { return Voice.VoiceClockReady() && Voice.SpeechEncoder() != nullptr; });
}

int32_t TVoiceClient::ID() const { return Conf->Protocol().OwnUserID(); }
