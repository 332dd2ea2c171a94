#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "audio/SoundPlayer.h"

class TChat;
class TConference;
class TParticipants;
class TVoice;

// The alert sounds of the conference windows, played without waiting through the voice's audio
// backend on its output device: the login/logout sound for every applied participant list and for
// the own logout while sound alerts are on ("SoundAlerts"), and the buzz sound for every received
// buzz. The sounds are the program's own, built in. Without a usable device nothing plays and a
// log line says why. Threading: owner thread only.
class TSoundAlerts : public QObject {
    Q_OBJECT
public:
    enum class TSound { LoginLogout, Buzz };
    static QString NameOf(TSound sound);

    explicit TSoundAlerts(TVoice &voice, QObject *parent = nullptr);
    ~TSoundAlerts() override;

    // Setting "SoundAlerts".
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled) { FEnabled = enabled; }

    // Follows one conference window: the main conference, or a private room.
    void Watch(TConference &conference, TParticipants &participants, TChat &chat);
    void Play(TSound sound);

signals:
    // A sound started playing (name: "LOGINLOGOUT" or "BUZZ").
    void Played(const QString &name);
    // A sound could not be played.
    void NotPlayed(const QString &name, const QString &reason);

private:
    TVoice &FVoice;
    std::unique_ptr<TSoundPlayer> FPlayer;
    bool FEnabled = false;
};
