/*
 * Keeps the conference chat as one HTML text, adds sent and received lines to it and hands the
 * whole page to the view through WriteChat at a throttled rate. Incoming text arrives through the
 * conference's OnText handler and is decoded, marked private where needed and appended. Outgoing
 * text goes from a QTextDocument through RTF and HTML to the protocol. A private target, held as a
 * participant serial, is set from a sender link and dropped when that participant leaves the
 * lists. FChatText is trimmed and may be replaced; FHistory only collects appended lines and is
 * what Save Chat writes.
 */
#include "client/Chat.h"

#include <chrono>

#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "client/RtfToHtml.h"
#include "client/RtfWriter.h"
#include "protocol/VeskProtocol.h"

namespace {

// Uses the steady clock, so the write throttle is not thrown off when the wall clock is set.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Shown in place of the "///" that a buzz carries.
const QString BuzzText = QStringLiteral("\u00ABBuzz...\u00BB");
const QLatin1String PrivateLinkPrefix("http://private/");

} // namespace

// The script always scrolls to the end for the first 8 updates. After that it follows only when,
// before the growth, the reader was within 94 pixels of the bottom.
const QString &TChat::ChatHeader()
{
    // The script keeps the newest line in view while the reader stays at the bottom; the chat
    // view of the program does the same natively.
    static const QString header = QStringLiteral(
        "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<STYLE type=\"text/css\">"
        ".text_scris {font-family: verdana; font-size: 12px;}"
        "BODY {background-color: #FFFFFF; color: #0000FF; font-family: Verdana; font-size: 12px; margin: 2px;}"
        "</STYLE>"
        "<SCRIPT type=\"text/javascript\">"
        "var updates = 0; var lastHeight = 0;"
        "function toEnd() { window.scrollTo(0, document.body.scrollHeight); lastHeight = document.body.scrollHeight; }"
        "function grown() {"
        " var b = document.body; var growth = b.scrollHeight - lastHeight;"
        " if (updates < 8 || b.scrollHeight - b.scrollTop - growth <= 94) toEnd();"
        " updates++; lastHeight = b.scrollHeight; }"
        "window.onload = function() { setTimeout(toEnd, 10);"
        " if (window.MutationObserver) new MutationObserver(grown).observe(document.body,"
        " {childList: true, subtree: true, characterData: true}); };"
        "</SCRIPT></HEAD>"
        "<BODY bgcolor=\"#FFFFFF\" text=\"#0000FF\">"
        "<TABLE border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\"><TR><TD>"
        "<FONT class=\"text_scris\">");
    return header;
}

const QString &TChat::ChatFooter()
{
    static const QString footer = QStringLiteral("</FONT></TD></TR></TABLE></BODY></HTML>");
    return footer;
}

TChat::TChat(TConference &conference, TParticipants &participants, QObject *parent)
    : QObject(parent), FConference(conference), FParticipants(participants)
{
    // Single shot: each expiry gives at most one write, and ScheduleWrite starts the timer again
    // when more text comes within the interval.
    FWriteChatTimer.setSingleShot(true);
    FWriteChatTimer.setInterval(FIntervalMs);
    connect(&FWriteChatTimer, &QTimer::timeout, this, [this] {
        FWriteChatTimer.stop();
        // A write already queued will show the newest text, so a second one is not posted.
        if (!FWritePending)
            PostWrite();
    });
    // Takes over the conference's OnText handler, so received text reaches TextReceived.
    conference.OnText = [this](TConference &, int32_t ConfID, int32_t SenderID, int32_t DestinationID,
                               QByteArrayView text) { TextReceived(ConfID, SenderID, DestinationID, text); };
    connect(&participants, &TParticipants::UserListApplied, this, [this] {
        // After a new user list, a target whose serial is no longer present is dropped, and the
        // view is told through PrivateTargetChanged.
        if (FPrivateTarget && !FParticipants.FindBySerial(FPrivateTarget))
            ClearPrivateTarget();
    });
    connect(&participants, &TParticipants::ListsCleared, this, [this] {
        if (FPrivateTarget)
            ClearPrivateTarget();
    });
}

// ---- Chat text and refresh ----------------------------------------------------------------------

void TChat::AddChat(const QString &html, bool replace)
{
    // Trimming happens before the new line is added. Once the text passes ChatTextLimit, only the
    // last ChatTextKept characters stay, and a leading fragment up to the first "<BR>" within
    // LineBreakSearch characters is dropped too. The saved history is never trimmed.
    if (FChatText.size() > ChatTextLimit) {
        FChatText = FChatText.right(ChatTextKept);
        // No tag cut in two at the start: up to the first line break within reach goes too.
        const qsizetype br = FChatText.indexOf(QLatin1String("<BR>"));
        if (br >= 0 && br < LineBreakSearch)
            FChatText.remove(0, br + 4);
    }
    // Replacing changes the view text only. FHistory keeps just what was appended, so replaced
    // text such as a countdown never reaches a saved chat.
    if (replace) {
        FChatText = html + QLatin1String("<BR>");
    } else {
        FChatText += html + QLatin1String("<BR>");
        FHistory += html + QLatin1String("<BR>");
    }
    ScheduleWrite();
}

void TChat::AddChatFmt(const QString &format, const QVariantList &args, bool replace)
{
    AddChat(FormatText(format, args), replace);
}

void TChat::ShowCountdown(const QString &html, bool firstTick)
{
    // The text as it stood at the first tick is kept, and each tick replaces the view with that
    // text plus the tick's own line. Successive ticks therefore overwrite each other instead of
    // piling up.
    if (firstTick)
        FCountdownBase = FChatText;
    AddChat(FCountdownBase + html, true);
}

QString TChat::Document() const { return ChatHeader() + FChatText + ChatFooter(); }

// Also changes the timer's interval. FNextWriteMs, set by the last write, keeps its old value
// until the next write.
void TChat::SetWriteIntervalMs(int ms)
{
    FIntervalMs = ms;
    FWriteChatTimer.setInterval(ms);
}

void TChat::ScheduleWrite()
{
    // Within the interval after the last write, the timer defers the write and runs the full
    // interval from its start. Example: with a 500 ms interval, a write at 0 and text at 100 ms,
    // the timer starts and fires at 600 ms. Outside the interval, a write is posted at once unless
    // one is already queued.
    if (NowMs() < FNextWriteMs) {
        if (!FWriteChatTimer.isActive())
            FWriteChatTimer.start();
    } else if (!FWritePending) {
        PostWrite();
    }
}

void TChat::PostWrite()
{
    FWritePending = true;
    // The call is queued, so every AddChat made in the same turn of the event loop is covered by a
    // single WriteChat with the whole document.
    QMetaObject::invokeMethod(this, &TChat::WriteNow, Qt::QueuedConnection);
}

void TChat::WriteNow()
{
    // Nothing is emitted while the conference closes.
    if (FConference.DispatchState == TConference::dsClosing)
        return;
    emit WriteChat(Document());
    FWritePending = false;
    // The throttle interval starts from the moment of this write.
    FNextWriteMs = NowMs() + FIntervalMs;
}

// ---- Private target -----------------------------------------------------------------------------

void TChat::SetPrivateTarget(int serial)
{
    const TUserPtr user = FParticipants.FindBySerial(serial);
    // An unknown serial leaves the current target as it is.
    if (!user)
        return;
    FPrivateTarget = serial;
    emit PrivateTargetChanged(serial, MsgFmt(TMsg::sPrivateMessageTo, user->Name));
}

void TChat::ClearPrivateTarget()
{
    FPrivateTarget = 0;
    emit PrivateTargetChanged(0, QString());
}

// ---- Sending ------------------------------------------------------------------------------------

TChat::TSendResult TChat::SendDocument(const QTextDocument &input)
{
    // The plain text is only checked for being blank; the RTF still comes from the whole document,
    // trailing spaces and breaks included.
    QString text = input.toPlainText();
    while (!text.isEmpty() &&
           (text.back() == QChar(0) || text.back() == QLatin1Char('\t') || text.back() == QLatin1Char('\n') ||
            text.back() == QLatin1Char('\r') || text.back() == QLatin1Char(' ') ||
            text.back() == QChar::ParagraphSeparator || text.back() == QChar::LineSeparator))
        text.chop(1);
    if (text.isEmpty())
        return TSendResult::Empty;
    return SendRtf(DocumentToRtf(input));
}

TChat::TSendResult TChat::SendRtf(QByteArrayView rtf)
{
    // Trailing zero bytes and line breaks do not count as content.
    while (!rtf.isEmpty() && (rtf.back() == '\0' || rtf.back() == '\n' || rtf.back() == '\r'))
        rtf.chop(1);
    if (rtf.isEmpty())
        return TSendResult::Empty;
    QString html;
    try {
        html = RtfToHtml(rtf);
    } catch (const ERtfToHtml &e) {
        AddChat(ChatError(e.Message()));
        return TSendResult::Refused;
    }
    return SendHtml(html);
}

TChat::TSendResult TChat::SendHtml(const QString &html)
{
    // Without the text right nothing is sent, even after the RTF has been converted.
    if (!FParticipants.HasRight(riText))
        return TSendResult::NotAllowed;
    TVeskProtocol &protocol = FConference.Protocol();
    // Operators' lines carry no colour, so they take the page's default text colour; other users'
    // lines are black. The sender name is the protocol's own user name.
    const QString line =
        FormatText(FParticipants.IsOperator() ? QStringLiteral("<B>%s: </B>%s")
                                              : QStringLiteral("<FONT COLOR=BLACK><B>%s: </B>%s</FONT>"),
                   {protocol.UserName(), html});
    int32_t target = 0;
    // The serial is turned into the participant's ID at send time. If that participant is gone,
    // the target is cleared and the line goes to everyone with target 0.
    if (FPrivateTarget) {
        if (const TUserPtr user = FParticipants.FindBySerial(FPrivateTarget))
            target = user->ID;
        else
            ClearPrivateTarget();
    }
    // ToWireHtml turns characters that the wire code page lacks into numeric character references
    // instead of "?".
    protocol.SendText(FConference.WindowConfID, ToWireHtml(line), target);
    return TSendResult::Sent;
}

// ---- Receiving ----------------------------------------------------------------------------------

QString TChat::ReceivedLine(int32_t SenderID, int32_t DestinationID, QByteArrayView text, bool *buzz) const
{
    // Trailing zero padding is dropped before the text is decoded with the client's wire encoding.
    QString message = WireText(WithoutTrailingZeros(text));
    const qsizetype buzzAt = message.indexOf(QLatin1String("///"));
    // Only the first "///" counts. A buzz is reported even when the message holds nothing else.
    if (buzzAt >= 0)
        message.replace(buzzAt, 3, BuzzText);
    if (buzz)
        *buzz = buzzAt >= 0;
    if (message.isEmpty())
        return QString();
    QString line = message;
    if (SenderID != 0 && DestinationID != 0) {
        const TUserPtr sender = FParticipants.FindByID(SenderID);
        if (SenderID == FConference.Protocol().OwnUserID()) {
            const TUserPtr addressee = FParticipants.FindByID(DestinationID);
            line = FormatText(
                QStringLiteral("<FONT COLOR=GREEN><B>[%s] </B></FONT>%s"),
                {MsgFmt(TMsg::sPrivateTo, addressee ? addressee->Name : QString::number(DestinationID)), message});
        } else if (sender) {
            line =
                FormatText(QStringLiteral("<FONT COLOR=GREEN><B>[</B></FONT><a href=\"http://private/%d/\">"
                                          "<FONT COLOR=GREEN><B>%s</B></FONT></a><FONT COLOR=GREEN><B>] </B></FONT>%s"),
                           {sender->Serial, MsgFmt(TMsg::sPrivateFrom, sender->Name), message});
        } else {
            line = FormatText(QStringLiteral("<FONT COLOR=GREEN><B>[</B></FONT><FONT COLOR=GREEN><B>%s</B></FONT></a>"
                                             "<FONT COLOR=GREEN><B>] </B></FONT>%s"),
                              {MsgFmt(TMsg::sPrivateFrom, QString::number(SenderID)), message});
        }
    }
    // When a replacer is set, emoticons are replaced in the finished line, tags included.
    if (ReplaceEmoticons)
        line = ReplaceEmoticons(line);
    return line;
}

void TChat::TextReceived(int32_t, int32_t SenderID, int32_t DestinationID, QByteArrayView text)
{
    if (FConference.DispatchState == TConference::dsClosing)
        return;
    bool buzz = false;
    const QString line = ReceivedLine(SenderID, DestinationID, text, &buzz);
    // A buzz is signalled even when the line itself is empty and nothing is added.
    if (buzz)
        emit Buzz();
    if (line.isEmpty())
        return;
    AddChat(line);
    // Each received line that is shown also flashes the taskbar.
    FConference.View().FlashTaskbar();
}

// ---- Links, Save Chat, translation lists --------------------------------------------------------

bool TChat::LinkClicked(const QUrl &url)
{
    const QString text = url.toString();
    // Returns true only for about:blank; every other link is handled here and returns false.
    if (text == QLatin1String("about:blank"))
        return true;
    if (text.startsWith(PrivateLinkPrefix, Qt::CaseInsensitive) && text.endsWith(QLatin1Char('/'))) {
        bool ok = false;
        const int serial = text.mid(PrivateLinkPrefix.size(), text.size() - PrivateLinkPrefix.size() - 1).toInt(&ok);
        if (ok)
            SetPrivateTarget(serial);
        return false;
    }
    // Chat links come from other participants: only what a browser or mail program handles safely.
    const QString scheme = url.scheme().toLower();
    // Links with any other scheme are only logged.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        emit OpenUrl(url);
    else
        LogMsg(QStringLiteral("Chat link not opened: ") + text);
    return false;
}

QString TChat::SaveChatFileName(const QString &chosen)
{
    // An empty name stays empty and a name with any suffix is kept: "log" becomes "log.html",
    // while "log.txt" stays as it is.
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + QLatin1String(".html");
}

void TChat::SaveChat(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EChat(FormatText(QStringLiteral("Cannot create %s: %s"), {fileName, file.errorString()}));
    // Saves FHistory, the untrimmed appended lines, as UTF-8 with the same header and footer as
    // the view.
    file.write((ChatHeader() + FHistory + ChatFooter()).toUtf8());
    if (!file.commit())
        throw EChat(FormatText(QStringLiteral("Cannot write %s: %s"), {fileName, file.errorString()}));
}

QStringList TChat::TranslateLanguages()
{
    return {QStringLiteral("English"),   QStringLiteral("Spanish"), QStringLiteral("French"),
            QStringLiteral("Italian"),   QStringLiteral("German"),  QStringLiteral("Dutch"),
            QStringLiteral("Portuguese")};
}

QStringList TChat::TranslateTargets(const QString &source)
{
    QStringList all = TranslateLanguages();
    // English translates to every other language, and any other source translates to English only.
    // Example: "Spanish" gives {"English"}.
    if (source == all.first())
        return all.mid(1);
    return {all.first()};
}
