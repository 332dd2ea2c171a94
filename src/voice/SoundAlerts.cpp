/*
 * Plays the two built-in alert sounds when conference, participant and chat signals arrive. Watch
 * connects one window's signals. Applied participant lists and the own logout play the
 * login/logout sound only while alerts are enabled, and a buzz always plays. Play takes the parsed
 * sound from a process-wide cache filled on first request and hands it to the player with the
 * voice's current output device. The result is reported by Played, or by a log line and NotPlayed.
 */
#include "voice/SoundAlerts.h"

#include <QFile>

#include "base/LogFile.h"
#include "client/Chat.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "voice/Voice.h"

namespace {

// Parsed once; an unreadable sound stays null and is reported each time it is wanted.
std::shared_ptr<const TWaveSound> BuiltInSound(TSoundAlerts::TSound sound, QString &error)
{
    static std::shared_ptr<const TWaveSound> sounds[2];
    static QString errors[2];
    static bool loaded[2] = {false, false};
    const int i = int(sound);
    // The flag is set before loading, so a sound that failed to open or parse is never tried again
    // and its stored error is returned on every later call.
    if (!loaded[i]) {
        loaded[i] = true;
        QFile file(QStringLiteral(":/sounds/%1.wav").arg(TSoundAlerts::NameOf(sound)));
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw EWaveFile(file.errorString());
            const QByteArray image = file.readAll();
            sounds[i] = std::make_shared<const TWaveSound>(
                ParseWave(reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size())));
        } catch (const EVeltari &e) {
            errors[i] = e.Message();
        }
    }
    error = errors[i];
    return sounds[i];
}

} // namespace

QString TSoundAlerts::NameOf(TSound sound)
{
    // Any value other than Buzz names the login/logout sound, and the name also picks the resource
    // file.
    return sound == TSound::Buzz ? QStringLiteral("BUZZ") : QStringLiteral("LOGINLOGOUT");
}

TSoundAlerts::TSoundAlerts(TVoice &voice, QObject *parent)
    : QObject(parent), FVoice(voice), FPlayer(std::make_unique<TSoundPlayer>(voice.Device()))
{
}

TSoundAlerts::~TSoundAlerts() = default;

void TSoundAlerts::Watch(TConference &conference, TParticipants &participants, TChat &chat)
{
    connect(&participants, &TParticipants::UserListApplied, this, [this] {
        if (FEnabled)
            Play(TSound::LoginLogout);
    });
    connect(&conference, &TConference::LoggedOut, this, [this] {
        if (FEnabled)
            Play(TSound::LoginLogout);
    });
    // Unlike the two handlers above, a buzz does not check FEnabled.
    connect(&chat, &TChat::Buzz, this, [this] { Play(TSound::Buzz); });
}

void TSoundAlerts::Play(TSound sound)
{
    const QString name = NameOf(sound);
    QString error;
    std::shared_ptr<const TWaveSound> wave = BuiltInSound(sound, error);
    if (wave && FPlayer->Play(std::move(wave), FVoice.OutputDevice())) {
        emit Played(name);
        return;
    }
    // A load or parse error takes precedence, and the player's LastError is used only when the
    // sound itself was loaded.
    if (error.isEmpty())
        error = FPlayer->LastError();
    LogFmt(QStringLiteral("Sound %s not played: %s"), name, error);
    emit NotPlayed(name, error);
}
