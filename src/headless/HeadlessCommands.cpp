/*
 * Turns one line of the headless command protocol into a checked THeadlessCommand, or into no
 * command plus a readable reason in error. ParseHeadlessCommand splits off the first word with
 * NextWord and picks the branch for that name. Each branch pulls its own arguments with the same
 * helper and checks them with the small validators for participant IDs, rights masks, on/off
 * words, web addresses and screen numbers. Every branch refuses words left over, so a line is
 * taken whole or not at all; nothing here carries a command out.
 */
#include "headless/HeadlessCommands.h"

#include <cmath>

#include <QUrl>

#include "panoview/PanoviewControl.h"
#include "panoview/TileEncoder.h"

namespace {

using TKind = THeadlessCommand::TKind;

// The first word of text and what follows the blanks after it.
QStringView NextWord(QStringView &text)
{
    // Trimming first skips leading blanks and runs of blanks between words; on an empty view the
    // word is empty. Example: "  private 7 <b>hi</b>" gives "private" and leaves "7 <b>hi</b>".
    text = text.trimmed();
    qsizetype end = 0;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QStringView word = text.first(end);
    // The remainder is trimmed too, so callers test rest.isEmpty() to find extra words.
    text = text.sliced(end).trimmed();
    return word;
}

// Base 10 only; an empty word fails to parse. zeroAllowed lets "rights 0" name the global rights,
// while "private" and "dismiss" need 1 or more; the INT32_MAX bound keeps the cast below from
// wrapping.
std::optional<int32_t> ParticipantID(QStringView word, bool zeroAllowed)
{
    bool ok = false;
    const qlonglong id = word.toLongLong(&ok, 10);
    if (!ok || id < (zeroAllowed ? 0 : 1) || id > INT32_MAX)
        return std::nullopt;
    return int32_t(id);
}

// Decimal, or hexadecimal after "0x"; any 32-bit pattern.
std::optional<int32_t> RightsMask(QStringView word)
{
    bool ok = false;
    qulonglong value = 0;
    // "0x" in either case switches to base 16; "0x" alone leaves an empty word, which fails.
    // "0xFFFFFFFF" is 4294967295, in range, and comes back as int32_t -1 with the same bits.
    if (word.startsWith(u"0x", Qt::CaseInsensitive))
        value = word.sliced(2).toULongLong(&ok, 16);
    else
        value = word.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return int32_t(uint32_t(value));
}

std::optional<bool> OnOff(QStringView word)
{
    // Only exact lower-case words count; "ON" is refused.
    if (word == u"on")
        return true;
    if (word == u"off")
        return false;
    return std::nullopt;
}

// Every participant's browser loads a pushed address, so only web pages are sent.
bool IsWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// A screen coordinate or size, 0..MaxSide.
std::optional<int> ScreenNumber(QStringView word)
{
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    // The same upper bound serves for coordinates and for sizes.
    if (!ok || value < 0 || value > TPanoviewViewer::MaxSide)
        return std::nullopt;
    return value;
}

} // namespace

QString CommandTooLong() { return QStringLiteral("command line longer than %1 characters").arg(MaxCommandLineChars); }

bool IsBlankCommandLine(QStringView line)
{
    const QStringView text = line.trimmed();
    // Only a leading "#" marks a comment, after trimming; a "#" later on a line stays part of the
    // command.
    return text.isEmpty() || text.startsWith(u'#');
}

std::optional<THeadlessCommand> ParseHeadlessCommand(QStringView line, QString &error)
{
    // Length is checked before any splitting, so an over-long line is refused as a whole.
    if (line.size() > MaxCommandLineChars) {
        error = CommandTooLong();
        return std::nullopt;
    }
    QStringView rest = line;
    const QString name = NextWord(rest).toString();
    THeadlessCommand c;
    // Sets error to "usage: ..." and gives an empty result, which converts to an empty optional in
    // every branch.
    const auto fail = [&](const QString &usage) {
        error = QStringLiteral("usage: %1").arg(usage);
        return std::nullopt;
    };
    // For commands without arguments; any word left gives a usage error naming only the first
    // word, e.g. "logout now" gives "usage: logout".
    const auto noArguments = [&](TKind kind) -> std::optional<THeadlessCommand> {
        if (!rest.isEmpty())
            return fail(name);
        c.Kind = kind;
        return c;
    };

    if (name == u"say") {
        if (rest.isEmpty())
            return fail(QStringLiteral("say HTML"));
        c.Kind = TKind::Say;
        // The HTML is the rest of the line with its inner blanks kept: "say  a  b" sends "a  b".
        c.Text = rest.toString();
        return c;
    }
    if (name == u"private") {
        // The ID must be 1 or more, and the message is everything after it.
        const auto id = ParticipantID(NextWord(rest), false);
        if (!id || rest.isEmpty())
            return fail(QStringLiteral("private ID HTML"));
        c.Kind = TKind::Private;
        c.ID = *id;
        c.Text = rest.toString();
        return c;
    }
    if (name == u"talk") {
        const QStringView how = NextWord(rest);
        // "talk" alone yields an empty word and so fails.
        if (!rest.isEmpty() || (how != u"down" && how != u"up"))
            return fail(QStringLiteral("talk down|up"));
        c.Kind = how == u"down" ? TKind::TalkDown : TKind::TalkUp;
        return c;
    }
    if (name == u"handsfree" || name == u"mute") {
        const auto on = OnOff(NextWord(rest));
        if (!on || !rest.isEmpty())
            return fail(name + QStringLiteral(" on|off"));
        c.Kind = name == u"mute" ? TKind::Mute : TKind::HandsFree;
        c.On = *on;
        return c;
    }
    if (name == u"push") {
        // Only one word is taken, so an address with blanks fails on the leftover words before it
        // is checked.
        const QString url = NextWord(rest).toString();
        if (!rest.isEmpty() || url.isEmpty())
            return fail(QStringLiteral("push URL"));
        // A separate message from the usage one, so the refused address is shown.
        if (!IsWebAddress(url)) {
            error = QStringLiteral("push takes an http:// or https:// address, not \"%1\"").arg(url);
            return std::nullopt;
        }
        c.Kind = TKind::Push;
        c.Text = url;
        return c;
    }
    if (name == u"rights") {
        // Both words are read before checking, so a missing or bad mask gives the same usage
        // message as a bad ID.
        const auto id = ParticipantID(NextWord(rest), true);
        const auto mask = RightsMask(NextWord(rest));
        if (!id || !mask || !rest.isEmpty())
            return fail(QStringLiteral("rights ID MASK (ID 0: the global rights)"));
        c.Kind = TKind::Rights;
        c.ID = *id;
        c.Mask = *mask;
        return c;
    }
    if (name == u"dismiss") {
        const auto id = ParticipantID(NextWord(rest), false);
        if (!id || !rest.isEmpty())
            return fail(QStringLiteral("dismiss ID"));
        c.Kind = TKind::Dismiss;
        c.ID = *id;
        return c;
    }
    if (name == u"roomlogin" || name == u"logging") {
        const bool logging = name == u"logging";
        const QStringView what = NextWord(rest);
        std::optional<TRoomControlOp> op;
        if (what == u"on")
            op = TRoomControlOp::On;
        else if (what == u"off")
            op = TRoomControlOp::Off;
        else if (what == u"query")
            op = TRoomControlOp::Query;
        else if (what == u"purge" && logging)
            op = TRoomControlOp::Purge;
        // "purge" is only set for logging, so "roomlogin purge" ends here with the roomlogin
        // usage.
        if (!op || !rest.isEmpty())
            return fail(logging ? QStringLiteral("logging on|off|query|purge")
                                : QStringLiteral("roomlogin on|off|query"));
        c.Kind = logging ? TKind::Logging : TKind::RoomLogin;
        c.Op = *op;
        return c;
    }
    if (name == u"wait") {
        const QStringView what = NextWord(rest);
        c.Kind = TKind::Wait;
        // A condition word counts only when nothing follows it; "wait connected x" falls through
        // to the number parse and fails.
        if (rest.isEmpty() && (what == u"connected" || what == u"voice")) {
            c.Until = what == u"connected" ? THeadlessCommand::TUntil::Connected : THeadlessCommand::TUntil::Voice;
            return c;
        }
        bool ok = false;
        const double seconds = what.toDouble(&ok);
        // isfinite keeps NaN and infinities out, and the bound keeps the milliseconds within int:
        // 86400 s gives 86400000 ms.
        if (!ok || !rest.isEmpty() || !std::isfinite(seconds) || seconds < 0 || seconds > MaxWaitSeconds)
            return fail(QStringLiteral("wait SECONDS (0 to %1) | wait connected | wait voice").arg(MaxWaitSeconds));
        // Rounded to the nearest millisecond: "wait 1.5" gives 1500, "wait 0.0004" gives 0.
        c.WaitMs = int(std::lround(seconds * 1000));
        return c;
    }
    if (name == u"panoview") {
        const QStringView what = NextWord(rest);
        if (what == u"broadcast") {
            const QString usage = QStringLiteral("panoview broadcast [X Y W H] [jpeg|gif] (each number 0..%1)")
                                      .arg(TPanoviewViewer::MaxSide);
            c.Kind = TKind::PanoviewBroadcast;
            // Defaults first, so a bare "panoview broadcast" sends GIF tiles of the default area.
            c.Encoding = pveGif;
            c.Area = QRect(TPanoviewControl::DefaultLeft, TPanoviewControl::DefaultTop, TPanoviewControl::DefaultWidth,
                           TPanoviewControl::DefaultHeight);
            QList<QStringView> words;
            while (!rest.isEmpty())
                words.append(NextWord(rest));
            // The encoding is an optional last word, so "panoview broadcast jpeg" keeps the
            // default area.
            if (!words.isEmpty() && (words.last() == u"jpeg" || words.last() == u"gif")) {
                c.Encoding = words.last() == u"jpeg" ? pveJpeg : pveGif;
                words.removeLast();
            }
            // Either four numbers or none; "panoview broadcast 0 0 640 480 jpeg" sets the area to
            // 640 by 480 at the origin.
            if (words.size() == 4) {
                std::optional<int> n[4];
                for (int i = 0; i < 4; ++i)
                    n[i] = ScreenNumber(words[i]);
                // X and Y may be 0, but width and height must be at least 1.
                if (!n[0] || !n[1] || !n[2] || !n[3] || *n[2] < 1 || *n[3] < 1)
                    return fail(usage);
                c.Area = QRect(*n[0], *n[1], *n[2], *n[3]);
            } else if (!words.isEmpty()) {
                return fail(usage);
            }
            return c;
        }
        if (what == u"view")
            return noArguments(TKind::PanoviewView);
        if (what == u"stop")
            return noArguments(TKind::PanoviewStop);
        if (what == u"save") {
            // The file is the whole rest of the line, so names with blanks work; the ".png" ending
            // is not checked here.
            c.Text = rest.toString();
            if (c.Text.isEmpty())
                return fail(QStringLiteral("panoview save FILE.png"));
            c.Kind = TKind::PanoviewSave;
            return c;
        }
        // Reached for a missing or unknown word after "panoview".
        return fail(QStringLiteral("panoview broadcast [X Y W H] [jpeg|gif] | view | stop | save FILE.png"));
    }
    if (name == u"screen") {
        const QStringView what = NextWord(rest);
        QList<QStringView> words;
        while (!rest.isEmpty())
            words.append(NextWord(rest));
        std::optional<int> x, y;
        // Exactly three words are needed: file, X, Y; only then can x and y be set, which also
        // keeps words[0] below in range.
        if (words.size() == 3) {
            x = ScreenNumber(words[1]);
            y = ScreenNumber(words[2]);
        }
        // Checked after collecting, so a wrong sub-word and bad numbers give the same usage
        // message.
        if (what != u"draw" || !x || !y)
            return fail(QStringLiteral("screen draw FILE X Y"));
        c.Kind = TKind::ScreenDraw;
        c.Text = words[0].toString();
        c.Position = QPoint(*x, *y);
        return c;
    }
    if (name == u"logout")
        return noArguments(TKind::Logout);
    if (name == u"quit")
        return noArguments(TKind::Quit);
    // The name is cut to 64 characters, so the message stays short even when the first word is
    // very long.
    error = QStringLiteral("unknown command \"%1\"").arg(name.left(64));
    return std::nullopt;
}
