/*
 * Drives a TClientSession from text commands and reports what happens as JSON event lines. Signals
 * from the conference, the participants, the voice, the room controls and the desktop sharing are
 * connected once in the constructor, and each one becomes an event. Lines from TCommandReader
 * queue up in FCommands, and RunCommands executes them in order until a wait, a logout or the end
 * of the run stops it. A wait is either a single-shot timer or a condition that WaitConditionMet
 * checks again whenever that state changes. Finish keeps the first exit code, drops the queue,
 * pauses the reader and exits the event loop from a queued call.
 */
#include "headless/HeadlessClient.h"

#include <QCoreApplication>
#include <QImageReader>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Chat.h"
#include "client/Participants.h"
#include "client/RoomControls.h"
#include "headless/CommandReader.h"
#include "panoview/Panoview.h"
#include "panoview/PanoviewControl.h"
#include "platform/screen/VirtualScreen.h"
#include "protocol/VeskProtocol.h"
#include "voice/Voice.h"

namespace {

// A participant list as a JSON array of {"id","name"}.
QByteArray ParticipantsJson(const TUserList &list)
{
    // A size above 1 means an element has already been written, so commas go only between objects;
    // an empty list gives [].
    QByteArray json = "[";
    for (const TUserPtr &user : list) {
        if (json.size() > 1)
            json += ',';
        json += "{\"id\":" + QByteArray::number(user->ID) + ",\"name\":" + JsonString(user->Name) + '}';
    }
    return json + ']';
}

} // namespace

THeadlessClient::THeadlessClient(const THeadlessOptions &options, TEventStream &events)
    : FOptions(options), FEvents(events), FHandsFreeWanted(options.CommandLine.HandsFree)
{
    FSession = std::make_unique<TClientSession>(*this, FOptions.CommandLine, FOptions.AudioDevice);
    // A negative language is clamped to 0, as RunHeadless does for the interface language.
    FSession->Conference().InterfaceLanguage = std::max(FOptions.CommandLine.Language, 0);
    // Nothing is shown, so no picture is fetched or cached.
    FSession->Participants().DisplayUserPics = false;

    FWaitTimer.setSingleShot(true);
    // When a timed wait runs out, the queue continues with the command after the wait.
    connect(&FWaitTimer, &QTimer::timeout, this, &THeadlessClient::RunCommands);
    // The server ends the connection after a logout; should it not, the program still ends.
    FLogoutTimer.setSingleShot(true);
    FLogoutTimer.setInterval(5000);
    // If the Disconnected handler has already finished the run, Finish ignores this timer's call,
    // so the first exit code stays.
    connect(&FLogoutTimer, &QTimer::timeout, this, [this] { Finish(heOk); });

    ConnectCoreEvents();
    ConnectVoice();
    ConnectRoomControls();
    ConnectPanoview();
}

// The session ends the connection before it takes the features down.
THeadlessClient::~THeadlessClient() = default;

void THeadlessClient::Start()
{
    // The reader is a child of this object and is deleted with it. FReader stays null until Start,
    // which is why RunCommands and Finish check it.
    FReader = new TCommandReader(FOptions.CommandFd, this);
    FReader->OnLine = [this](const QString &line) { CommandLineReceived(line); };
    FReader->OnError = [this](const QString &error) { Error(error); };
    FReader->OnEnd = [this] { InputEnded(); };
    FSession->Conference().LoginClick();
}

void THeadlessClient::Error(const QString &text) { Emit(TJsonLine("error").Add("text", text)); }

// ---- What happens in the conference ---------------------------------------------------------

void THeadlessClient::ConnectCoreEvents()
{
    TConference &c = FSession->Conference();
    connect(&c, &TConference::Connected, this, [this](int32_t ConfID) {
        // The event carries the conference ID and the own user ID. A "wait connected" is not ended
        // by this event alone, because WaitConditionMet also needs the rights.
        Emit(TJsonLine("connected").Add("conf", ConfID).Add("id", FSession->Conference().Protocol().OwnUserID()));
        WaitConditionMet();
    });
    connect(&c, &TConference::Disconnected, this, [this](bool connectionMade) {
        Emit(TJsonLine("disconnected").Add("connectionMade", connectionMade));
        // A disconnect during a logout is the normal end. Any other disconnect is only reported,
        // and the program keeps running.
        if (FLoggingOut)
            Finish(heOk);
    });
    // Received texts are reported as the chat shows them (private prefix, buzz replaced), with
    // sender and addressee; no chat view keeps them.
    c.OnText = [this](TConference &, int32_t ConfID, int32_t SenderID, int32_t DestinationID, QByteArrayView Text) {
        const QString line = FSession->Chat().ReceivedLine(SenderID, DestinationID, Text);
        // ReceivedLine gives an empty string for a text that is not to be shown, and then no event
        // is written.
        if (line.isEmpty())
            return;
        Emit(TJsonLine("chat").Add("conf", ConfID).Add("from", SenderID).Add("to", DestinationID).Add("html", line));
    };
    c.OnURL = [this](TConference &, int32_t ConfID, QByteArrayView URL) {
        // Trailing zero bytes are trimmed from the URL before it is decoded as wire text.
        Emit(TJsonLine("url").Add("conf", ConfID).Add("url", WireText(WithoutTrailingZeros(URL))));
    };

    TParticipants &p = FSession->Participants();
    connect(&p, &TParticipants::UserListApplied, this, [this] {
        Emit(TJsonLine("participants")
                 .AddRaw("operators", ParticipantsJson(FSession->Participants().Operators))
                 .AddRaw("users", ParticipantsJson(FSession->Participants().Users)));
    });
    connect(&p, &TParticipants::RightsReceived, this, [this](int32_t, int32_t mask) {
        // An operator's mask is the conference's; a user's is its own.
        const int32_t user = FSession->Participants().IsOperator() ? 0 : FSession->Conference().Protocol().OwnUserID();
        Emit(TJsonLine("rights").Add("mask", mask).Add("user", user));
        FRightsKnown = true;
        WaitConditionMet();
    });
    // A new session must deliver its own rights before a later "wait connected" counts as met.
    connect(&c, &TConference::SessionCleared, this, [this] { FRightsKnown = false; });
    connect(&p, &TParticipants::IndividualRightsReceived, this,
            [this](int32_t userID, int32_t mask) { Emit(TJsonLine("rights").Add("mask", mask).Add("user", userID)); });
    connect(&p, &TParticipants::UserListRejected, this, &THeadlessClient::Error);
}

void THeadlessClient::ConnectVoice()
{
    TVoice &voice = FSession->Voice();
    TTalkWindow &window = voice.MainWindow();
    connect(&window, &TTalkWindow::StateChanged, this, &THeadlessClient::TalkStateChanged);
    connect(&window, &TTalkWindow::MessageWanted, this, &THeadlessClient::Error);
    connect(&voice, &TVoice::MessageWanted, this, &THeadlessClient::Error);
    connect(&voice, &TVoice::VoiceClockReadyChanged, this, &THeadlessClient::TalkStateChanged);
    connect(&voice, &TVoice::PlaybackChanged, this, [this](bool started) {
        // std::exchange returns the old state, so an event is written only when playback actually
        // flips; repeated reports of the same state write nothing.
        if (std::exchange(FPlayback, started) != started)
            Emit(TJsonLine("playback").Add("on", started));
    });
}

void THeadlessClient::TalkStateChanged()
{
    const TTalkWindow &w = FSession->Voice().MainWindow();
    // Talking counts when either the talk lamp or the hands-free lamp shows Speaking.
    const bool talking = w.LedTalk() == TLamp::Speaking || w.LedHandsFree() == TLamp::Speaking;
    if (talking != FTalking) {
        FTalking = talking;
        Emit(TJsonLine("talking").Add("on", talking));
    }
    const bool available = w.TalkPossible();
    if (available != FVoiceAvailable) {
        FVoiceAvailable = available;
        Emit(TJsonLine("voice").Add("available", available));
        // Voice becoming available can end a "wait voice".
        WaitConditionMet();
    }
    // Not from inside the talk controls' own handling.
    if (FHandsFreeWanted)
        QMetaObject::invokeMethod(this, &THeadlessClient::ApplyHandsFree, Qt::QueuedConnection);
}

void THeadlessClient::AddChat(const QString &html) { Emit(TJsonLine("status").Add("html", html)); }

void THeadlessClient::ShowCountdown(const QString &html, bool firstTick)
{
    Q_UNUSED(firstTick);
    Emit(TJsonLine("status").Add("html", html).Add("countdown", true));
}

void THeadlessClient::ShowVersionError(const QString &text, const QString &downloadUrl)
{
    Error(text + QLatin1Char(' ') + downloadUrl);
}

bool THeadlessClient::ShowVersionWarning(const QString &text, const QString &downloadUrl)
{
    Emit(TJsonLine("status").Add("html", text + QLatin1Char(' ') + downloadUrl));
    return false;
}

void THeadlessClient::LoginRefused(uint32_t CmdID)
{
    Emit(TJsonLine("refused").Add("cmd", int64_t(CmdID)));
    // Login refusals end the run with heRefused, unless an exit code was already set.
    Finish(heRefused);
}

void THeadlessClient::Terminate(int exitCode) { Finish(exitCode); }

// ---- Commands -------------------------------------------------------------------------------

void THeadlessClient::CommandLineReceived(const QString &line)
{
    // After Finish, and for blank lines, nothing is queued.
    if (FExitCode || IsBlankCommandLine(line))
        return;
    FCommands.push_back(line);
    // Reading pauses at MaxQueuedCommands and resumes in RunCommands only below half of that, so a
    // queue at the limit does not switch the reader on and off with every line.
    if (FCommands.size() >= MaxQueuedCommands)
        FReader->SetPaused(true);
    RunCommands();
}

void THeadlessClient::RunCommands()
{
    // A wait or a logout stops this loop and keeps the rest of the queue. A line that does not
    // parse is reported, and the next line runs.
    while (!Waiting() && !FCommands.empty()) {
        const QString line = std::move(FCommands.front());
        FCommands.pop_front();
        QString error;
        if (const std::optional<THeadlessCommand> command = ParseHeadlessCommand(line, error))
            Execute(*command);
        else
            Error(error);
    }
    // The reader is not resumed after Finish, which has paused it for good.
    if (FReader && !FExitCode && FCommands.size() < MaxQueuedCommands / 2)
        FReader->SetPaused(false);
    // The end of the input finishes the run only once every queued command has run and no wait is
    // active, so a final "wait 5" still waits its five seconds.
    if (FInputEnded && FCommands.empty() && !Waiting())
        Finish(heOk);
}

bool THeadlessClient::Waiting() const
{
    // A FWaitUntil other than Time means a condition wait is active. The exit code and the logout
    // flag keep the queue from running after the end or during a logout.
    return FExitCode || FLoggingOut || FWaitTimer.isActive() || FWaitUntil != THeadlessCommand::TUntil::Time;
}

void THeadlessClient::WaitConditionMet()
{
    using TUntil = THeadlessCommand::TUntil;
    // "connected" needs both the login and the rights received for this session; "voice" needs
    // talking to be possible.
    const bool met = (FWaitUntil == TUntil::Connected && FSession->Conference().IsLoggedIn && FRightsKnown) ||
                     (FWaitUntil == TUntil::Voice && FVoiceAvailable);
    if (!met)
        return;
    FWaitUntil = TUntil::Time;
    // After the event that ended the wait has been reported.
    QMetaObject::invokeMethod(this, &THeadlessClient::RunCommands, Qt::QueuedConnection);
}

void THeadlessClient::InputEnded()
{
    FInputEnded = true;
    RunCommands();
}

bool THeadlessClient::RequireSession()
{
    // Both the login flag and a live protocol connection are required.
    if (FSession->Conference().IsLoggedIn && FSession->Conference().Protocol().IsConnected())
        return true;
    Error(QStringLiteral("not logged in"));
    return false;
}

void THeadlessClient::Execute(const THeadlessCommand &command)
{
    using TKind = THeadlessCommand::TKind;
    TParticipants &people = FSession->Participants();
    switch (command.Kind) {
    case TKind::Say:
        Say(0, command.Text);
        break;
    case TKind::Private:
        Say(command.ID, command.Text);
        break;
    case TKind::TalkDown:
    case TKind::TalkUp:
        Talk(command.Kind == TKind::TalkDown);
        break;
    case TKind::HandsFree:
        SetHandsFreeWanted(command.On);
        break;
    case TKind::Mute:
        if (RequireSession())
            FSession->Voice().TeCBMuteClick(command.On);
        break;
    case TKind::Push:
        if (!RequireSession())
            break;
        if (!people.PushURL(command.Text))
            Error(QStringLiteral("pushing pages needs the Co-Browser right"));
        break;
    case TKind::Rights:
    case TKind::Dismiss: {
        if (!RequireSession())
            break;
        if (!people.IsOperator()) {
            Error(QStringLiteral("only operators change rights or dismiss participants"));
            break;
        }
        // "rights 0 MASK" edits the mask of the whole conference, matching the user 0 in "rights"
        // events.
        if (command.Kind == TKind::Rights && command.ID == 0) {
            switch (people.EditGlobalRights(command.Mask)) {
            case TParticipants::TRightsEdit::InProgress:
                Error(Msg(TMsg::sTransactionInProgress));
                break;
            case TParticipants::TRightsEdit::Undone:
                Error(QStringLiteral("the rights cannot be changed now"));
                break;
            case TParticipants::TRightsEdit::Sent:
            case TParticipants::TRightsEdit::Unchanged:
                break;
            }
            break;
        }
        // Operators hold every right and cannot be dismissed: only users are meant.
        const TUserPtr user = people.Users.FindByID(command.ID);
        if (!user) {
            Error(QStringLiteral("no user with id %1").arg(command.ID));
            break;
        }
        if (command.Kind == TKind::Rights)
            people.SetIndividualRights(*user, command.Mask);
        else
            people.DismissUsers({user});
        break;
    }
    case TKind::RoomLogin:
    case TKind::Logging:
        RoomControl(command.Kind == TKind::Logging, command.Op);
        break;
    case TKind::Wait:
        if (command.Until == THeadlessCommand::TUntil::Time)
            FWaitTimer.start(command.WaitMs);
        else
            FWaitUntil = command.Until;
        // A condition that already holds ends the wait at once. For a timed wait the check finds
        // no condition and returns at once.
        WaitConditionMet();
        break;
    case TKind::Logout:
        Logout();
        break;
    case TKind::Quit:
        Finish(heOk);
        break;
    case TKind::PanoviewBroadcast:
    case TKind::PanoviewView:
    case TKind::PanoviewStop:
    case TKind::PanoviewSave:
    case TKind::ScreenDraw:
        Panoview(command);
        break;
    }
}

void THeadlessClient::ConnectRoomControls()
{
    TRoomControls &controls = FSession->RoomControls();
    connect(&controls, &TRoomControls::RoomLoginStateReceived, this,
            [this](bool on) { Emit(TJsonLine("roomlogin").Add("on", on)); });
    connect(&controls, &TRoomControls::ConfLoggingStateReceived, this,
            [this](bool on) { Emit(TJsonLine("logging").Add("on", on)); });
}

void THeadlessClient::RoomControl(bool logging, TRoomControlOp op)
{
    if (!RequireSession())
        return;
    TRoomControls &controls = FSession->RoomControls();
    bool sent = false;
    switch (op) {
    case TRoomControlOp::On:
    case TRoomControlOp::Off:
        // Each control call returns false when nothing was sent, and that is reported as missing
        // operator rights.
        sent = logging ? controls.SetConfLogging(op == TRoomControlOp::On)
                       : controls.SetRoomLogin(op == TRoomControlOp::On);
        break;
    case TRoomControlOp::Query:
        sent = logging ? controls.QueryConfLogging() : controls.QueryRoomLogin();
        break;
    case TRoomControlOp::Purge:
        // Purge exists only for logging. For room login nothing is sent, so it is reported as an
        // error.
        sent = logging && controls.PurgeConfLogs();
        break;
    }
    if (!sent)
        Error(QStringLiteral("only operators use the room controls"));
}

void THeadlessClient::Say(int32_t targetID, const QString &html)
{
    if (!RequireSession())
        return;
    // A private line never goes to everybody: an addressee who is not there is an error.
    if (targetID != 0) {
        // A private line may go to any participant, operators included, unlike "rights" and
        // "dismiss".
        const TUserPtr user = FSession->Participants().FindByID(targetID);
        if (!user) {
            Error(QStringLiteral("no participant with id %1").arg(targetID));
            return;
        }
        // The chat addresses the target by its Serial, not by its ID.
        FSession->Chat().SetPrivateTarget(user->Serial);
    } else if (FSession->Chat().PrivateTarget()) {
        FSession->Chat().ClearPrivateTarget();
    }
    const TChat::TSendResult result = FSession->Chat().SendHtml(html);
    // The target is cleared after sending, so a later "say" cannot go out as private.
    if (FSession->Chat().PrivateTarget())
        FSession->Chat().ClearPrivateTarget();
    if (result == TChat::TSendResult::NotAllowed)
        Error(Msg(TMsg::sNotAllowedToType));
}

void THeadlessClient::Talk(bool down)
{
    if (!RequireSession())
        return;
    TTalkWindow &w = FSession->Voice().MainWindow();
    // While hands-free is down, the talk button is not pressed by commands.
    if (w.HandsFreeDown()) {
        Error(QStringLiteral("Hands-Free is on"));
        return;
    }
    if (down) {
        // "talk down" while talk is already down does nothing and reports no error.
        if (w.TalkDown())
            return;
        if (!w.TalkEnabled()) {
            Error(QStringLiteral("talking is not possible now"));
            return;
        }
        // Presses and releases go through the same handlers as a mouse click on the talk button.
        w.TeBtnTalkMouseDown(TTalkSender::Mouse);
    } else {
        if (!w.TalkDown()) {
            Error(QStringLiteral("talk is not down"));
            return;
        }
        w.TeBtnTalkMouseUp(TTalkSender::Mouse);
    }
}

void THeadlessClient::SetHandsFreeWanted(bool on)
{
    TTalkWindow &w = FSession->Voice().MainWindow();
    // Hands-free cannot be asked for while talk is held by hand. Talk being down because of
    // hands-free itself is allowed.
    if (on && w.TalkDown() && !w.HandsFreeDown()) {
        Error(QStringLiteral("talk is down"));
        return;
    }
    FHandsFreeWanted = on;
    // When on, hands-free is applied now if possible, and otherwise later from TalkStateChanged.
    // When off, it is released only if it is down.
    if (on)
        ApplyHandsFree();
    else if (w.HandsFreeDown())
        w.TeBtnHandsFreeClick(false);
}

void THeadlessClient::ApplyHandsFree()
{
    TTalkWindow &w = FSession->Voice().MainWindow();
    // Each condition that blocks hands-free is checked here, so both the command and the queued
    // calls from TalkStateChanged can call this at any time.
    if (FExitCode || !FHandsFreeWanted || w.HandsFreeDown() || w.TalkingWindow() || !FVoiceAvailable ||
        !w.HandsFreeEnabled())
        return;
    w.TeBtnHandsFreeClick(true);
}

void THeadlessClient::Logout()
{
    // When not logged in there is nothing to log out from, so the run ends at once.
    if (!FSession->Conference().IsLoggedIn) {
        Finish(heOk);
        return;
    }
    // FLoggingOut makes Waiting true, so no further command runs. The Disconnected handler or the
    // five-second timer then finishes the run.
    FLoggingOut = true;
    FLogoutTimer.start();
    FSession->Conference().Logout();
}

void THeadlessClient::Quit() { Finish(heOk); }

void THeadlessClient::Finish(int exitCode)
{
    // The first exit code wins: a refused login followed by a signal still ends with heRefused.
    if (FExitCode)
        return;
    FExitCode = exitCode;
    FWaitTimer.stop();
    FWaitUntil = THeadlessCommand::TUntil::Time;
    FLogoutTimer.stop();
    FCommands.clear();
    if (FReader)
        FReader->SetPaused(true);
    LogFmt(QStringLiteral("Headless client ends with exit code %d"), exitCode);
    // QCoreApplication::exit only stops a loop that is running. Because the call is queued, it
    // takes effect even if Finish runs before exec has started, and it runs after the current
    // handler has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

// ---- Desktop sharing ------------------------------------------------------------------------

namespace {

TJsonLine PanoviewEvent(const char *state)
{
    return std::move(TJsonLine("panoview").Add("state", QString::fromLatin1(state)));
}

// A picture for the virtual screen, checked for size before it is read.
bool ReadScreenPicture(const QString &file, QImage &image, QString &error)
{
    QImageReader reader(file);
    // reader.size() reads only the file header, so an oversized picture is rejected before any
    // pixels are decoded. A format whose size cannot be told this way is rejected too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > TPanoviewViewer::MaxSide || size.height() > TPanoviewViewer::MaxSide) {
        error = QStringLiteral("%1: not a picture of at most %2 x %2 pixels").arg(file).arg(TPanoviewViewer::MaxSide);
        return false;
    }
    if (!reader.read(&image)) {
        error = QStringLiteral("%1: %2").arg(file, reader.errorString());
        return false;
    }
    return true;
}

} // namespace

void THeadlessClient::ConnectPanoview()
{
    TPanoviewControl &pv = FSession->Panoview();
    connect(&pv, &TPanoviewControl::Granted, this, [this](const QRect &area, int encoding) {
        Emit(PanoviewEvent("granted")
                 .Add("x", int32_t(area.x()))
                 .Add("y", int32_t(area.y()))
                 .Add("width", int32_t(area.width()))
                 .Add("height", int32_t(area.height()))
                 .Add("encoding", int32_t(encoding)));
    });
    connect(&pv, &TPanoviewControl::Admitted, this, [this] { Emit(PanoviewEvent("admitted")); });
    connect(&pv, &TPanoviewControl::SetupReceived, this, [this](int encoding, int width, int height) {
        Emit(PanoviewEvent("setup")
                 .Add("encoding", int32_t(encoding))
                 .Add("width", int32_t(width))
                 .Add("height", int32_t(height)));
    });
    connect(&pv, &TPanoviewControl::Refused, this, [this](const QString &message, const QString &serverText) {
        Emit(PanoviewEvent("refused").Add("text", serverText).Add("message", message));
    });
    connect(&pv, &TPanoviewControl::StartFailed, this,
            [this](const QString &message) { Emit(PanoviewEvent("failed").Add("message", message)); });
    connect(&pv, &TPanoviewControl::Ended, this,
            [this] { Emit(PanoviewEvent("ended").Add("message", FSession->Panoview().Status())); });
    connect(&pv, &TPanoviewControl::ModeChanged, this, [this](TPanoviewControl::TMode mode) {
        // Of all mode changes, only the change to None is reported, as "closed".
        if (mode == TPanoviewControl::TMode::None)
            Emit(PanoviewEvent("closed"));
    });
    // The question is reported, not answered: "panoview view" is the Yes.
    connect(&pv, &TPanoviewControl::ViewQuestion, this, [this](const QString &broadcaster, const QString &question) {
        Emit(PanoviewEvent("inuse").Add("broadcaster", broadcaster).Add("message", question));
    });
    connect(&pv, &TPanoviewControl::TileApplied, this, [this](const QRect &area) {
        Emit(TJsonLine("pvtile")
                 .Add("x", int32_t(area.x()))
                 .Add("y", int32_t(area.y()))
                 .Add("width", int32_t(area.width()))
                 .Add("height", int32_t(area.height())));
    });
}

void THeadlessClient::Panoview(const THeadlessCommand &command)
{
    using TKind = THeadlessCommand::TKind;
    TPanoviewControl &pv = FSession->Panoview();
    QString error;
    switch (command.Kind) {
    case TKind::PanoviewBroadcast:
        if (!RequireSession())
            return;
        // The error depends on the mode: with nothing shared, the right is missing; otherwise
        // another sharing is in the way.
        if (!pv.MayBroadcast())
            return Error(pv.Mode() == TPanoviewControl::TMode::None
                             ? QStringLiteral("broadcasting the desktop needs the Panoview right")
                             : QStringLiteral("the desktop is already shared or viewed; \"panoview stop\" first"));
        try {
            // Broadcast reports failure by throwing EPanoview, and its message is written as an
            // error event.
            pv.Broadcast(command.Area, command.Encoding);
        } catch (const EPanoview &e) {
            Error(e.Message());
        }
        return;
    case TKind::PanoviewView:
        if (RequireSession() && !pv.View())
            Error(QStringLiteral("the desktop is already shared or viewed; \"panoview stop\" first"));
        return;
    case TKind::PanoviewStop:
        // Stopping needs no session, so desktop sharing can be closed even after a disconnect.
        pv.Close();
        return;
    case TKind::PanoviewSave:
        // Saving needs a picture received while viewing; it writes PNG whatever the file name's
        // extension.
        if (pv.Viewer().Picture().isNull())
            return Error(QStringLiteral("there is no shared desktop picture to save"));
        if (!pv.Viewer().Picture().save(command.Text, "PNG"))
            return Error(QStringLiteral("cannot write %1").arg(command.Text));
        Emit(PanoviewEvent("saved").Add("file", command.Text));
        return;
    case TKind::ScreenDraw: {
        const TScreenBackend backend = ScreenBackend();
        // Drawing needs the virtual screen backend with a screen object, as set up by RunHeadless.
        if (backend.Kind != TScreenBackendKind::Virtual || !backend.Screen)
            return Error(QStringLiteral("screen draw needs a virtual screen"));
        QImage image;
        if (!ReadScreenPicture(command.Text, image, error))
            return Error(error);
        backend.Screen->Draw(command.Position, image);
        Emit(TJsonLine("drawn").Add("file", command.Text));
        return;
    }
    // Execute passes only the desktop and screen kinds here, so this branch is never reached from
    // it.
    default:
        return;
    }
}
