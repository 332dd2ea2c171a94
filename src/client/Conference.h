#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>

#include "client/CommandLine.h"
#include "protocol/SubCodes.h"

class TVeskProtocol;

struct TLoginCredentials {
    QString UserName;
    QString Password;
    bool IsOperator = false;
};

// What a conference needs from whoever shows it: the main window, a private window, or the
// headless driver. Questions are answered synchronously; a window asks the user, the headless
// driver answers on its own.
class IConferenceView {
public:
    virtual ~IConferenceView() = default;
    // A status or chat line (HTML fragment).
    virtual void AddChat(const QString &html) = 0;
    // The reconnection countdown line: appended on the first tick, replaced in place afterwards.
    virtual void ShowCountdown(const QString &html, bool firstTick) = 0;
    virtual void SetCaption(const QString &caption) = 0;
    virtual void SetLoginButton(const QString &caption, bool enabled) = 0;
    virtual void SetCloseButtonVisible(bool visible) = 0;
    virtual void SetSessionControlsEnabled(bool enabled) = 0;
    // Fills in credentials; false when the user cancelled.
    virtual bool AskCredentials(TLoginCredentials &credentials) = 0;
    virtual bool AskYesNo(const QString &text) = 0;
    enum class TLoginErrorAnswer { Retry, Cancel };
    virtual TLoginErrorAnswer ShowLoginError() = 0;
    virtual void ShowMaxLoginErrors(const QString &controlPanelUrl) = 0;
    // The version is no longer accepted (error) or a newer one exists (warning: true to leave).
    virtual void ShowVersionError(const QString &text, const QString &downloadUrl) = 0;
    virtual bool ShowVersionWarning(const QString &text, const QString &downloadUrl) = 0;
    virtual void FlashTaskbar() {}
    virtual void LoggedIn(bool isOperator) { Q_UNUSED(isOperator); }
    virtual void SessionReset() {}
    // Credentials from the command line start a login without asking: the view stores them as the
    // login dialog would with "Store Info" checked.
    virtual void CommandLineCredentials(const TLoginCredentials &credentials) { Q_UNUSED(credentials); }
    // After a refusal of the login (259, 260, 261, 266) or a ban (65538) has been handled.
    virtual void LoginRefused(uint32_t CmdID) { Q_UNUSED(CmdID); }
    // The program must end with this exit status.
    virtual void Terminate(int exitCode) = 0;
};

// One conference as the client takes part in it: the session (login, reconnection, logout) and the
// dispatch of received commands to the handlers of the features. The main conference owns the
// protocol component; a private conference shares it and lives in the main conference's list.
class TConference : public QObject {
    Q_OBJECT

public:
    enum TDispatchState : uint8_t { dsIdle = 0, dsDispatching = 1, dsClosing = 2 };

    using TCommandHandler =
        std::function<void(TConference &conference, int32_t ConfID, int32_t UserID, QByteArrayView Command)>;
    using TTextHandler = std::function<void(TConference &conference, int32_t ConfID, int32_t SenderID,
                                            int32_t DestinationID, QByteArrayView Text)>;
    using TURLHandler = std::function<void(TConference &conference, int32_t ConfID, QByteArrayView URL)>;

    // The main conference: creates the protocol component and binds its events.
    TConference(IConferenceView &view, const TCommandLine &commandLine, QObject *parent = nullptr);
    // A private conference served through the main conference's protocol component.
    TConference(IConferenceView &view, TConference &main, int32_t privateConfID);
    ~TConference() override;

    bool IsMain() const { return FMain == nullptr; }
    TConference &Main() { return FMain ? *FMain : *this; }
    TVeskProtocol &Protocol() { return *FProtocol; }

    int32_t WindowConfID = 0;
    // A private room's window counter, named by its caption once the connection ends.
    int PrivateCounter = 0;
    TDispatchState DispatchState = dsIdle;
    bool IsLoggedIn = false;
    bool CommandLineLoginAllowed = true;
    int LoginErrorCount = 0;
    bool SessionWanted = false; // the login button's Tag
    bool TerminateAfterDisconnect = false;
    bool VideoMailAllowed = false;
    // Operators and users together, kept by the participant list; decides the presentation clean-up.
    int ParticipantCount = 0;
    int InterfaceLanguage = 0; // index 0..4

    // Features register their handlers per command code; codes without one are ignored.
    void SetHandler(uint32_t CmdID, TCommandHandler handler);
    TTextHandler OnText;
    TURLHandler OnURL;
    // cmdAudioClock goes straight to the audio clock, whichever conference it arrives in.
    std::function<void(int32_t tick)> OnAudioClock;
    // Runs for every conference reset (connection lost, refusal, logout), for features to clear state.
    std::function<void(TConference &conference)> OnReset;

    // The login button.
    void LoginClick();
    // Asks nothing: the user confirmed, or the headless driver was told to.
    void Logout();
    void Reconnect();
    // The window's close check: true when it may close now; else the refusal text.
    bool CloseQuery(QString *refusal = nullptr);
    bool ReconnectCountdownActive() const { return FReconnectTimer.isActive(); }
    int ReconnectSecondsLeft() const { return FReconnectTag; }
    const TLoginCredentials &Credentials() const { return FCredentials; }

    // Part of the session handling that the protocol's events drive.
    void JxVeskClient1SocketConnected();
    void JxVeskClient1ConfConnected(int32_t ConfID);
    void JxVeskClient1SocketDisconnected();
    void JxVeskClient1CommandReceived(int32_t ConfID, uint32_t CmdID, QByteArrayView Command, int32_t UserID);
    void JxVeskClient1TextReceived(int32_t ConfID, int32_t SenderID, int32_t DestinationID, QByteArrayView Text);
    void JxVeskClient1URLReceived(int32_t ConfID, QByteArrayView URL);

    // Private conferences of the main conference; searched under the lock.
    TConference *GetPrvInstance(int32_t ConfID);
    TConference *AddPrivate(std::unique_ptr<TConference> conference);
    void FreeChild(TConference *conference);
    QList<TConference *> Privates();
    QRecursiveMutex &PrivatesLock() { return FPrivatesLock; }

    // Reconnection countdown tick length; a second unless a test shortens it.
    void SetReconnectTickMs(int ms) { FReconnectTimer.setInterval(ms); }
    IConferenceView &View() { return FView; }
    const TCommandLine &CommandLine() const { return FCommandLine; }

    // Stops the countdown, ends the connection and frees the private conferences; runs once.
    void Shutdown();

    // Queues the login record from the protocol's stored credentials; a private conference id joins
    // that room on the running connection.
    void SendLoginRecord(int32_t ConfID);

signals:
    void Connected(int32_t ConfID);
    void Disconnected(bool connectionMade);
    // Session state for a joining participant: presenter id, whiteboard state, desktop broadcaster.
    void SessionStateReceived(int32_t presenterID, uint8_t whiteboardState, const QString &broadcaster);
    void ViewModeReceived(bool normalLayout);
    // Any byte, named or not: the receiver decides whether a page answers it.
    void ToolSyncReceived(TToolSync tool);
    // After every reset of the session (connection lost, refusal, logout), after OnReset.
    void SessionCleared();
    // The user logs out: raised before the logout goes to the server, so that talking can end
    // while the others still hear about it.
    void LoggingOut();
    // The logout has been sent.
    void LoggedOut();
    // The reconnection countdown has run out: the connection is opened again.
    void Reopening();

private:
    void StartLogin(const TLoginCredentials &credentials);
    void ReconnectTick();
    void HandleCommand(int32_t ConfID, uint32_t CmdID, QByteArrayView Command, int32_t UserID);
    void LoginRefused(uint32_t CmdID);
    void ResetSession();
    void ErasePresentationFiles();
    void RegisterOwnHandlers();

    IConferenceView &FView;
    TCommandLine FCommandLine;
    TConference *FMain = nullptr;
    TVeskProtocol *FProtocol = nullptr;
    std::unique_ptr<TVeskProtocol> FOwnProtocol;
    TLoginCredentials FCredentials;
    QTimer FReconnectTimer;
    int FReconnectTag = 5;
    QHash<uint32_t, TCommandHandler> FHandlers;

    std::atomic<bool> FClosing{false};
    bool FShutDown = false;
    // A private conference whose logout was sent or whose membership the server ended: closing
    // sends no second logout.
    bool FLeftRoom = false;
    bool FRetryLoginAfterDisconnect = false;
    QRecursiveMutex FPrivatesLock;
    std::vector<std::unique_ptr<TConference>> FPrivates;
};

// The status line patterns of the chat.
QString ChatError(const QString &text); // bold red
QString ChatErrorLines(const QString &a, const QString &b);
QString ChatNotice(const QString &text); // bold green
