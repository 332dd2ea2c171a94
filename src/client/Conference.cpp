/*
 * Runs one conference session and routes what the protocol component reports. The main conference
 * owns the protocol and binds its events. It drives login, the reconnection countdown, logout and
 * closing, and passes each received command to the handler registered for its code. A command,
 * text or URL for another room goes to the private conference with that id, found under the
 * recursive private-list lock. Private conferences share the main one's protocol and are owned by
 * its list. They are freed through a queued call, so that none is destroyed while its own handler
 * runs.
 */
#include "client/Conference.h"

#include <QUrl>

#include "base/HttpRequests.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "protocol/MachineID.h"
#include "protocol/Package.h"
#include "protocol/SubCodes.h"
#include "protocol/VeskProtocol.h"

QString ChatError(const QString &text)
{
    return FormatText(QStringLiteral("<FONT Color=\"#FF0000\"><B>%s</B></FONT>"), {text});
}

QString ChatErrorLines(const QString &a, const QString &b)
{
    return FormatText(QStringLiteral("<FONT Color=\"#FF0000\"><B>%s<BR>%s</B></FONT>"), {a, b});
}

QString ChatNotice(const QString &text)
{
    return FormatText(QStringLiteral("<FONT Color=\"#007F00\"><B>%s</B></FONT>"), {text});
}

static QString ChatDismissed(const QString &text)
{
    return FormatText(QStringLiteral("<FONT Color=\"#408000\"><B>%s</B></FONT>"), {text});
}

TConference::TConference(IConferenceView &view, const TCommandLine &commandLine, QObject *parent)
    : QObject(parent), FView(view), FCommandLine(commandLine)
{
    FOwnProtocol = std::make_unique<TVeskProtocol>();
    FProtocol = FOwnProtocol.get();
    FProtocol->SetPingTimeOutInterval(60);
    FProtocol->SetReceiveTimeOutInterval(240);
    FProtocol->Quality = 1;
    FProtocol->Complexity = 8;
    FProtocol->Channels = 0;
    FProtocol->SampleRate = 0;

    FProtocol->OnSocketConnected = [this](TVeskBaseProtocol *) { JxVeskClient1SocketConnected(); };
    FProtocol->OnSocketDisconnected = [this](TVeskBaseProtocol *) { JxVeskClient1SocketDisconnected(); };
    FProtocol->OnConfConnected = [this](TVeskProtocol *, int32_t ConfID) { JxVeskClient1ConfConnected(ConfID); };
    FProtocol->OnCommandReceived = [this](TVeskProtocol *, int32_t ConfID, uint32_t CmdID, QByteArrayView Command,
                                          int32_t UserID) {
        JxVeskClient1CommandReceived(ConfID, CmdID, Command, UserID);
    };
    FProtocol->OnTextReceived = [this](TVeskProtocol *, int32_t ConfID, int32_t SenderID, int32_t DestinationID,
                                       QByteArrayView Text) {
        JxVeskClient1TextReceived(ConfID, SenderID, DestinationID, Text);
    };
    FProtocol->OnURLReceived = [this](TVeskProtocol *, int32_t ConfID, QByteArrayView URL) {
        JxVeskClient1URLReceived(ConfID, URL);
    };

    FReconnectTimer.setInterval(1000);
    connect(&FReconnectTimer, &QTimer::timeout, this, &TConference::ReconnectTick);
    RegisterOwnHandlers();
}

TConference::TConference(IConferenceView &view, TConference &main, int32_t privateConfID)
    : QObject(nullptr), FView(view), FCommandLine(main.FCommandLine), FMain(&main), FProtocol(main.FProtocol)
{
    WindowConfID = privateConfID;
    IsLoggedIn = true;
    CommandLineLoginAllowed = false;
    InterfaceLanguage = main.InterfaceLanguage;
    RegisterOwnHandlers();
}

// Shutdown sets FShutDown, so an earlier explicit call makes this one do nothing.
TConference::~TConference() { Shutdown(); }

void TConference::Shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    FClosing = true;
    DispatchState = dsClosing;
    FReconnectTimer.stop();
    // Clearing the list destroys each private conference, and each destructor runs its own
    // Shutdown. This happens before Disconnect, so a private conference whose WindowConfID is
    // negative can still send its logout over the shared protocol.
    if (IsMain()) {
        {
            QMutexLocker lock(&FPrivatesLock);
            FPrivates.clear();
        }
        if (FOwnProtocol) {
            // Unbinding first means a connect event arriving late queues no login record on a
            // component that is being closed.
            FOwnProtocol->OnSocketConnected = nullptr;
            FOwnProtocol->Disconnect();
        }
    } else if (WindowConfID < 0 && FProtocol && !FLeftRoom) {
        FProtocol->SendCommand(WindowConfID, cmdLogout, {});
    }
}

void TConference::SetHandler(uint32_t CmdID, TCommandHandler handler)
{
    // An empty handler removes the code. A second registration for the same code replaces the
    // first.
    if (handler)
        FHandlers.insert(CmdID, std::move(handler));
    else
        FHandlers.remove(CmdID);
}

// ---- Session -------------------------------------------------------------------------------

void TConference::LoginClick()
{
    if (FReconnectTimer.isActive()) {
        FView.AddChat(Msg(TMsg::sReconnectCancelled));
        FReconnectTimer.stop();
        // The countdown always restarts from 5, so the next run begins with its first tick again.
        FReconnectTag = 5;
        SessionWanted = false;
    }
    if (IsLoggedIn) {
        // A private conference whose main conference is no longer logged in leaves without asking.
        if (!IsMain() && !Main().IsLoggedIn) {
            Logout();
            return;
        }
        if (FView.AskYesNo(Msg(TMsg::sLogoutConfirmation)))
            Logout();
        return;
    }
    if (!IsMain())
        return; // a private conference joins through its invitation, not through the login dialog

    TLoginCredentials credentials;
    bool fromCommandLine = false;
    if (CommandLineLoginAllowed) {
        if (const auto login = FCommandLine.Login()) {
            credentials = {login->UserName, login->Password, login->IsOperator};
            fromCommandLine = true;
        }
    }
    // Command-line credentials are used at most once. Any later login asks the view, even when no
    // credentials were given.
    CommandLineLoginAllowed = false;
    if (fromCommandLine)
        FView.CommandLineCredentials(credentials);
    else if (!FView.AskCredentials(credentials))
        return;
    StartLogin(credentials);
}

void TConference::StartLogin(const TLoginCredentials &credentials)
{
    // The credentials are kept even when the check below rejects them. Nothing is sent in that
    // case, and SessionWanted stays as it was.
    FCredentials = credentials;
    // A character the server's code page lacks would arrive as "?" and could match another
    // account's name or password.
    if (!FitsWireEncoding(credentials.UserName, WireEncoding()) ||
        !FitsWireEncoding(credentials.Password, WireEncoding())) {
        FView.AddChat(ChatError(
            FormatText(QStringLiteral("The user name or password holds a character that cannot be sent in %s."),
                       {WireEncodingName(WireEncoding())})));
        return;
    }
    try {
        FProtocol->SetAddress(FCommandLine.ServerHost);
        FProtocol->SetPort(FCommandLine.ServerPort);
        FProtocol->Open(credentials.UserName, credentials.Password, QString::fromLatin1(ClientVersionText()),
                        credentials.IsOperator, LanguageNumber(InterfaceLanguage));
    } catch (const EVeltari &e) {
        FView.AddChat(ChatError(e.Message()));
        return;
    }
    // The button is disabled while the connection is being made. JxVeskClient1ConfConnected or a
    // disconnect enables it again.
    FView.SetLoginButton(Msg(TMsg::sLoginTxt), false);
    FView.AddChat(MsgFmt(TMsg::sConnecting, ProductCaption));
    SessionWanted = true;
}

void TConference::JxVeskClient1SocketConnected()
{
    // Communication thread: only queue the login record, from credentials written before Open.
    if (FClosing)
        return;
    // Conference id 0 is the login to the main conference on a fresh connection.
    SendLoginRecord(0);
}

void TConference::SendLoginRecord(int32_t ConfID)
{
    // Every field is read from the protocol component, where Open stored it. A private conference
    // calling this sends the main session's credentials.
    const QByteArray record =
        BuildLoginRecord(FProtocol->LanguageID(), ToWireText(FProtocol->UserName()), ToWireText(FProtocol->Password()),
                         FProtocol->IsOperator(), FProtocol->ClientVersion().toLatin1(), MachineID());
    FProtocol->SendPackage(ConfID, cmdLogin, record.constData(), size_t(record.size()), 0);
}

void TConference::JxVeskClient1ConfConnected(int32_t ConfID)
{
    // A repeated confirmation, or one arriving after closing began, changes nothing.
    if (IsLoggedIn || DispatchState == dsClosing)
        return;
    // The error count starts again at each successful login, so the limit in LoginRefused counts
    // only consecutive refusals.
    LoginErrorCount = 0;
    WindowConfID = ConfID;
    const bool op = FProtocol->IsOperator();
    FView.SetCaption(MsgFmt(op ? TMsg::sMainCaptionOperator : TMsg::sMainCaptionParticipant, ProductCaption));
    FView.SetSessionControlsEnabled(true);
    FView.SetLoginButton(Msg(TMsg::sLogoutTxt), true);
    FView.AddChat(MsgFmt(TMsg::sConnSuccess, ProductCaption));
    FView.SetCloseButtonVisible(false);
    IsLoggedIn = true;
    SessionWanted = true;
    FView.LoggedIn(op);
    FView.FlashTaskbar();
    emit Connected(ConfID);
}

void TConference::ResetSession()
{
    WindowConfID = 0;
    IsLoggedIn = false;
    VideoMailAllowed = false;
    ParticipantCount = 0;
    // Features clear their own state first; SessionCleared follows once WindowConfID and the flags
    // are already reset.
    if (OnReset)
        OnReset(*this);
    if (IsMain()) {
        QMutexLocker lock(&FPrivatesLock);
        FPrivates.clear();
    }
    emit SessionCleared();
}

void TConference::JxVeskClient1SocketDisconnected()
{
    if (DispatchState == dsClosing)
        return;
    LogMsg(QStringLiteral("Socket disconnected"));
    // This is read before ResetSession, and it picks between the "lost" and "failed" texts.
    const bool connectionMade = FProtocol->ConnectionMade();
    FView.SetCaption(IsMain() ? MsgFmt(TMsg::sLinkName, ProductCaption)
                              : MsgFmt(TMsg::sPrivateCaption, PrivateCounter));
    ResetSession();
    emit Disconnected(connectionMade);

    // There are three outcomes. The program ends, or a countdown starts because a session was
    // wanted, or Reconnect runs, which frees a private conference.
    if (TerminateAfterDisconnect) {
        FView.Terminate(0);
    } else if (SessionWanted) {
        FView.SetSessionControlsEnabled(false);
        FView.SetLoginButton(Msg(TMsg::sLoginTxt), true);
        FView.AddChat(MsgFmt(connectionMade ? TMsg::sConnLost : TMsg::sConnFailed, ProductCaption));
        FReconnectTag = 5;
        FReconnectTimer.start();
    } else {
        Reconnect();
    }
    // std::exchange clears the flag, so a retry chosen in the login-error dialog opens the login
    // dialog once, after the connection has ended.
    if (std::exchange(FRetryLoginAfterDisconnect, false))
        LoginClick();
}

void TConference::ReconnectTick()
{
    FView.SetLoginButton(Msg(TMsg::sLoginTxt), false);
    // For example, starting from 5 the ticks show 5, 4, 3, 2, 1 and then 0. The sixth tick
    // reopens, so about six seconds pass at the 1000 ms interval.
    const bool first = FReconnectTag == 5;
    if (first)
        FView.SetCloseButtonVisible(true);
    FView.ShowCountdown(MsgFmt(TMsg::sAttempting, FReconnectTag), first);
    if (FReconnectTag > 0) {
        --FReconnectTag;
        return;
    }
    FReconnectTimer.stop();
    FReconnectTag = 5;
    FView.SetCloseButtonVisible(false);
    FView.AddChat(MsgFmt(TMsg::sConnecting, ProductCaption));
    emit Reopening();
    try {
        // A failed reopen only shows its error. The countdown is not restarted, and the login
        // button stays disabled.
        FProtocol->Reopen();
    } catch (const EVeltari &e) {
        FView.AddChat(ChatError(e.Message()));
    }
}

void TConference::Reconnect()
{
    if (!IsMain()) {
        // The server has ended this membership already.
        FLeftRoom = true;
        // Freeing is queued, so this object stays alive until the current handler returns.
        Main().FreeChild(this);
        return;
    }
    {
        QMutexLocker lock(&FPrivatesLock);
        FPrivates.clear();
    }
    FView.SetSessionControlsEnabled(false);
    FView.SetLoginButton(Msg(TMsg::sLoginTxt), true);
    FView.SetCloseButtonVisible(true);
    FView.SessionReset();
}

void TConference::ErasePresentationFiles()
{
    const int32_t conf = FProtocol->MainConfID();
    LogFmt(QStringLiteral("Erasing PowerPoint files from server. ConfID: %d"), conf);
    const QString url =
        Messages().WebAddress(FormatText(QStringLiteral("/ghosts/download_ppt.php?ConfID=%d&flag=3"), {conf}));
    QString result;
    try {
        // The request blocks this thread. An error is only logged, so logout always goes on.
        result = QString::fromUtf8(HttpGetOnce(url, 30, FCommandLine.Proxy));
    } catch (const EVeltari &e) {
        result = e.Message();
    }
    LogMsg(QStringLiteral("Erase PowerPoint files from server result: ") + result);
}

void TConference::Logout()
{
    // This is cleared first, so a second click or a close check during the steps below sees the
    // session as ended.
    IsLoggedIn = false;
    // Only the main conference erases the files, and only when at most one participant remains and
    // the command line does not forbid it.
    if (ParticipantCount <= 1 && !FCommandLine.NoDelPPT && IsMain())
        ErasePresentationFiles();
    FView.AddChat(ChatError(MsgFmt(TMsg::sLoggedOut, ProductCaption)));
    SessionWanted = false;
    // Raised before the logout command goes out, so handlers can still send over the running
    // session.
    emit LoggingOut();
    FProtocol->SendCommand(WindowConfID, cmdLogout, {});
    // Before a private conference is freed below.
    emit LoggedOut();
    if (!IsMain()) {
        FLeftRoom = true;
        Main().FreeChild(this);
    }
}

bool TConference::CloseQuery(QString *refusal)
{
    // A connection attempt under way refuses too: closing then would leave a half-open session.
    if (!FProtocol || !FProtocol->IsActive() || (!IsLoggedIn && !SessionWanted)) {
        DispatchState = dsClosing;
        FClosing = true;
        return true;
    }
    if (refusal)
        *refusal = IsLoggedIn && FProtocol->IsConnected() ? Msg(TMsg::sPleaseLogoutFirst) : Msg(TMsg::sBusyConnecting);
    return false;
}

void TConference::LoginRefused(uint32_t CmdID)
{
    // A private conference dismissed from its room keeps SessionWanted. Every other refusal clears
    // it, so the disconnect that follows starts no countdown.
    const bool dismissedFromPrivate = CmdID == cmdDismiss && !IsMain();
    if (!dismissedFromPrivate)
        SessionWanted = false;
    switch (CmdID) {
    case cmdInvalidUser:
        FView.AddChat(ChatError(Msg(TMsg::sInvalidUser)));
        ++LoginErrorCount;
        Reconnect();
        FView.SetLoginButton(Msg(TMsg::sLoginTxt), true);
        FView.FlashTaskbar();
        FView.LoginRefused(CmdID);
        // A third consecutive invalid login ends the program with status 3.
        if (LoginErrorCount >= 3) {
            FView.ShowMaxLoginErrors(Messages().WebAddress(u"/controlpanel/login.php"));
            FView.Terminate(3);
        } else if (FView.ShowLoginError() == IConferenceView::TLoginErrorAnswer::Retry) {
            // The refused connection may still be closing; the dialog opens once it has ended.
            if (FProtocol->IsActive())
                FRetryLoginAfterDisconnect = true;
            else
                LoginClick();
        }
        // This returns instead of breaking, because the taskbar flash and the view's LoginRefused
        // already ran above.
        return;
    case cmdInvalidRoom:
    case cmdDisconnected:
        FView.AddChat(CmdID == cmdInvalidRoom ? ChatErrorLines(Msg(TMsg::sInvalidRoom), Msg(TMsg::sContactRoomOperator))
                                              : ChatError(MsgFmt(TMsg::sDisconnected, ProductCaption)));
        if (IsMain()) {
            Reconnect();
        } else {
            FView.SetSessionControlsEnabled(false);
            FView.SetLoginButton(Msg(TMsg::sLoginTxt), true);
        }
        break;
    case cmdUserExists:
        FView.AddChat(ChatError(MsgFmt(TMsg::sUserExists, ProductCaption)));
        Reconnect();
        break;
    case cmdDismiss:
        if (dismissedFromPrivate) {
            Main().View().AddChat(ChatDismissed(Msg(TMsg::sDissmisedFromPrvRoom)));
            FView.SetLoginButton(Msg(TMsg::sLoginTxt), false);
        } else {
            FView.AddChat(ChatError(MsgFmt(TMsg::sBanned, ProductCaption)));
        }
        Reconnect();
        break;
    default:
        // Codes this function does not handle produce no flash and no view notification.
        return;
    }
    FView.FlashTaskbar();
    FView.LoginRefused(CmdID);
}

// ---- Dispatch ------------------------------------------------------------------------------

void TConference::JxVeskClient1CommandReceived(int32_t ConfID, uint32_t CmdID, QByteArrayView Command, int32_t UserID)
{
    // Voice commands are not logged; the rest are logged even while closing.
    if (CmdID != cmdVoice)
        LogFmt(QStringLiteral("Recv Conf: %x, Sender: %d, Command: %x, (closing=%s)") +
                   (IsMain() ? QString() : QStringLiteral(" private conference")),
               ConfID, UserID, CmdID, DispatchState == dsClosing ? QStringLiteral("True") : QStringLiteral("False"));
    if (DispatchState == dsClosing)
        return;
    // On any return the guard puts the state back to idle. The exception is a handler that moved
    // it to closing, such as CloseQuery, because that state must stay.
    struct StateGuard {
        TConference &c;
        ~StateGuard()
        {
            if (c.DispatchState == dsDispatching)
                c.DispatchState = dsIdle;
        }
    } guard{*this};
    DispatchState = dsDispatching;

    // The audio clock goes to this conference's callback before any room routing.
    if (CmdID == cmdAudioClock) {
        if (OnAudioClock)
            OnAudioClock(ConfID);
        return;
    }
    // These conditions apply only once logged in, when WindowConfID is positive. Invitations,
    // voice, voice state and room creation stay with the main conference. Any other code for
    // another room goes to the matching private conference, whose own WindowConfID fails the
    // positive test and so handles it directly. An unknown room falls through to the main
    // conference's handlers.
    if (WindowConfID > 0 && ConfID != WindowConfID && CmdID != cmdPrivateInvite && CmdID != cmdVoice &&
        CmdID != cmdVoiceState && CmdID != cmdPrivateCreated) {
        QMutexLocker lock(&FPrivatesLock);
        if (TConference *prv = GetPrvInstance(ConfID)) {
            prv->JxVeskClient1CommandReceived(ConfID, CmdID, Command, UserID);
            return;
        }
    }
    HandleCommand(ConfID, CmdID, Command, UserID);
}

void TConference::HandleCommand(int32_t ConfID, uint32_t CmdID, QByteArrayView Command, int32_t UserID)
{
    // A code without a registered handler is ignored.
    const auto it = FHandlers.constFind(CmdID);
    if (it != FHandlers.constEnd())
        it.value()(*this, ConfID, UserID, Command);
}

void TConference::RegisterOwnHandlers()
{
    for (uint32_t code : {cmdInvalidUser, cmdInvalidRoom, cmdUserExists, cmdDisconnected, cmdDismiss})
        SetHandler(code, [code](TConference &c, int32_t, int32_t, QByteArrayView) { c.LoginRefused(code); });

    SetHandler(cmdSessionState, [](TConference &c, int32_t, int32_t, QByteArrayView p) {
        // i32 reserved, i32 presenter id, u8 whiteboard state, zero-terminated name.
        if (p.size() < 9)
            return;
        const auto *d = reinterpret_cast<const uint8_t *>(p.data());
        // The presenter id is the second little-endian 32-bit field, at offset 4.
        const int32_t presenter = int32_t(ReadLE32(d + 4));
        const uint8_t whiteboard = d[8];
        const QByteArrayView rest = p.sliced(9);
        const qsizetype end = rest.indexOf('\0');
        const QString name = WireText(end < 0 ? rest : rest.first(end));
        emit c.SessionStateReceived(presenter, whiteboard, name);
    });

    const std::pair<uint32_t, TMsg> redNotices[] = {{cmdConfStopped, TMsg::sErrorConfStopped},
                                                    {cmdConfStoppedDisconnect, TMsg::sErrorConfStoppedDisconnect},
                                                    {cmdMaxUsers, TMsg::sErrorMaxUsers},
                                                    {cmdAccountExpired, TMsg::sErrorAccountExpired}};
    for (const auto &[code, key] : redNotices)
        SetHandler(code, [key = key](TConference &c, int32_t, int32_t, QByteArrayView) {
            c.FView.AddChat(ChatError(Msg(key)));
        });
    SetHandler(cmdLoginDenied, [](TConference &c, int32_t, int32_t, QByteArrayView) {
        c.FView.AddChat(ChatNotice(Msg(TMsg::sErrorLoginDenied)));
    });

    // The notices are shown after the handler returns, as the posted message did.
    SetHandler(cmdVersionError, [](TConference &c, int32_t, int32_t, QByteArrayView) {
        // Queued, so the dialog and Terminate run after the dispatch has returned and the state
        // guard has reset.
        QMetaObject::invokeMethod(
            &c,
            [&c] {
                c.FView.ShowVersionError(Msg(TMsg::sVersionError), Messages().WebAddress(u"/download.html"));
                c.FView.Terminate(1);
            },
            Qt::QueuedConnection);
    });
    SetHandler(cmdVersionWarning, [](TConference &c, int32_t, int32_t, QByteArrayView) {
        QMetaObject::invokeMethod(
            &c,
            [&c] {
                if (c.FView.ShowVersionWarning(Msg(TMsg::sVersionWarning), Messages().WebAddress(u"/download.html"))) {
                    // Setting this on the main conference makes the disconnect handler end the
                    // program with status 0 instead of counting down.
                    c.Main().TerminateAfterDisconnect = true;
                    c.FProtocol->Disconnect();
                }
            },
            Qt::QueuedConnection);
    });
    SetHandler(cmdVideoMailAllowed, [](TConference &c, int32_t, int32_t, QByteArrayView p) {
        // Exactly one byte equal to the "on" byte allows video mail. Any other payload, including
        // an empty one, clears it.
        c.VideoMailAllowed = p.size() == 1 && p[0] == OpByte(TFlag::On);
    });
    SetHandler(cmdViewMode, [](TConference &c, int32_t, int32_t, QByteArrayView p) {
        emit c.ViewModeReceived(p.size() == 1 && p[0] == OpByte(TFlag::On));
    });
    SetHandler(cmdToolSync, [](TConference &c, int32_t, int32_t, QByteArrayView p) {
        if (!p.isEmpty())
            emit c.ToolSyncReceived(TToolSync(uint8_t(p[0])));
    });
    SetHandler(cmdPing, [](TConference &c, int32_t, int32_t, QByteArrayView) {
        // The ping is answered on this conference's own room id.
        c.FProtocol->SendCommand(c.WindowConfID, cmdPing, {});
    });
}

void TConference::JxVeskClient1TextReceived(int32_t ConfID, int32_t SenderID, int32_t DestinationID,
                                            QByteArrayView Text)
{
    if (DispatchState == dsClosing)
        return;
    TConference *target = this;
    QMutexLocker lock(&FPrivatesLock);
    // Only the main conference reroutes, once it has a room. Text for an unknown room still goes
    // to the main conference's handler, and the lock stays held during the call.
    if (IsMain() && WindowConfID != 0 && ConfID != WindowConfID)
        if (TConference *prv = GetPrvInstance(ConfID))
            target = prv;
    if (target->OnText)
        target->OnText(*target, ConfID, SenderID, DestinationID, Text);
}

void TConference::JxVeskClient1URLReceived(int32_t ConfID, QByteArrayView URL)
{
    if (DispatchState == dsClosing)
        return;
    TConference *target = this;
    QMutexLocker lock(&FPrivatesLock);
    // Unlike text, a URL for a room with no private conference is dropped instead of being shown
    // in the main conference.
    if (IsMain() && ConfID != WindowConfID) {
        target = GetPrvInstance(ConfID);
        if (!target)
            return;
    }
    if (target->OnURL)
        target->OnURL(*target, ConfID, URL);
}

// ---- Private conferences -------------------------------------------------------------------

TConference *TConference::GetPrvInstance(int32_t ConfID)
{
    // The mutex is recursive, so callers already holding it can search. The first conference with
    // that id is returned.
    QMutexLocker lock(&FPrivatesLock);
    for (const auto &p : FPrivates)
        if (p->WindowConfID == ConfID)
            return p.get();
    return nullptr;
}

TConference *TConference::AddPrivate(std::unique_ptr<TConference> conference)
{
    QMutexLocker lock(&FPrivatesLock);
    // The list takes ownership. The returned pointer stays valid until FreeChild or a clearing of
    // the list removes it.
    FPrivates.push_back(std::move(conference));
    return FPrivates.back().get();
}

void TConference::FreeChild(TConference *conference)
{
    // Deferred, since the private conference may be running one of its own handlers.
    QMetaObject::invokeMethod(
        this,
        [this, conference] {
            QMutexLocker lock(&FPrivatesLock);
            for (auto it = FPrivates.begin(); it != FPrivates.end(); ++it)
                if (it->get() == conference) {
                    // The conference is moved out and erased, and it is destroyed at return, after
                    // the unlock. Its Shutdown therefore runs without the lock, and FLeftRoom
                    // keeps it from sending a second logout. A pointer no longer in the list is
                    // ignored.
                    std::unique_ptr<TConference> owned = std::move(*it);
                    FPrivates.erase(it);
                    lock.unlock();
                    return;
                }
        },
        Qt::QueuedConnection);
}

QList<TConference *> TConference::Privates()
{
    // This is a snapshot: a conference in it can be freed later by a queued FreeChild or by a
    // clearing of the list.
    QMutexLocker lock(&FPrivatesLock);
    QList<TConference *> list;
    for (const auto &p : FPrivates)
        list.append(p.get());
    return list;
}
