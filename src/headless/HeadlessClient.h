#pragma once

#include <deque>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "client/CommandLine.h"
#include "client/Conference.h"
#include "headless/EventStream.h"
#include "headless/HeadlessCommands.h"
#include "platform/audio/AudioDevice.h"
#include "session/ClientSession.h"

class TCommandReader;

// Exit statuses of the headless client.
enum THeadlessExit : int { heOk = 0, heBadArguments = 2, heRefused = 3 };

// What the headless client is given besides the conference command line.
struct THeadlessOptions {
    TCommandLine CommandLine;
    // Commands come from this descriptor (standard input unless "--commands" named a file).
    int CommandFd = 0;
    // Capture and playback, as chosen at start-up.
    std::shared_ptr<IAudioDevice> AudioDevice;
};

// The conference client without windows: the conference core that the main window shows,
// answering its questions on its own, reporting what happens as JSON lines and taking commands
// line by line. Sound goes through the audio device of its options (the virtual device reading the
// "--mic" file; the speaker file records what it plays).
class THeadlessClient : public QObject, public IConferenceView {
    Q_OBJECT
public:
    // Commands wait while this many lines are queued.
    static constexpr size_t MaxQueuedCommands = 256;

    THeadlessClient(const THeadlessOptions &options, TEventStream &events);
    ~THeadlessClient() override;

    // Starts the command-line login and reading commands.
    void Start();
    // Ends the program as "quit" does; used for SIGTERM and SIGINT.
    void Quit();
    // Set once the client has decided to end; QCoreApplication::exit has been called with it.
    std::optional<int> ExitCode() const { return FExitCode; }

    TClientSession &Session() { return *FSession; }
    TConference &Conference() { return FSession->Conference(); }

    // IConferenceView
    void AddChat(const QString &html) override;
    void ShowCountdown(const QString &html, bool firstTick) override;
    void SetCaption(const QString &) override {}
    void SetLoginButton(const QString &, bool) override {}
    void SetCloseButtonVisible(bool) override {}
    void SetSessionControlsEnabled(bool) override {}
    bool AskCredentials(TLoginCredentials &) override { return false; }
    bool AskYesNo(const QString &) override { return true; }
    TLoginErrorAnswer ShowLoginError() override { return TLoginErrorAnswer::Cancel; }
    void ShowMaxLoginErrors(const QString &) override {}
    void ShowVersionError(const QString &text, const QString &downloadUrl) override;
    bool ShowVersionWarning(const QString &text, const QString &downloadUrl) override;
    void LoginRefused(uint32_t CmdID) override;
    void Terminate(int exitCode) override;

private:
    void Emit(const TJsonLine &line) { FEvents.Write(line); }
    void Error(const QString &text);
    void ConnectCoreEvents();
    void ConnectVoice();
    void ConnectRoomControls();
    void ConnectPanoview();
    void Panoview(const THeadlessCommand &command);

    // Commands, one at a time in the order they came.
    void CommandLineReceived(const QString &line);
    void RunCommands();
    // Carries out one command; false when it must wait (a running "wait").
    void Execute(const THeadlessCommand &command);
    bool RequireSession();
    void Say(int32_t targetID, const QString &html);
    // "roomlogin" (logging false) and "logging".
    void RoomControl(bool logging, TRoomControlOp op);
    void Talk(bool down);
    void SetHandsFreeWanted(bool on);
    void ApplyHandsFree();
    void Logout();
    void InputEnded();
    // A "wait" (time or condition) or the end holds the commands back.
    bool Waiting() const;
    // Ends a "wait connected" or "wait voice" whose condition holds.
    void WaitConditionMet();

    // Leaves with the exit status (the first decision counts).
    void Finish(int exitCode);
    void TalkStateChanged();

    THeadlessOptions FOptions;
    TEventStream &FEvents;
    std::unique_ptr<TClientSession> FSession;
    TCommandReader *FReader = nullptr;

    std::deque<QString> FCommands;
    QTimer FWaitTimer;
    THeadlessCommand::TUntil FWaitUntil = THeadlessCommand::TUntil::Time;
    bool FInputEnded = false;
    bool FLoggingOut = false;
    QTimer FLogoutTimer;
    std::optional<int> FExitCode;

    bool FHandsFreeWanted = false;
    bool FTalking = false;
    bool FVoiceAvailable = false;
    bool FPlayback = false;
    // The session's rights have come: what the participant may do is known.
    bool FRightsKnown = false;
};
