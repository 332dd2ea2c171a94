/*
 * Turns the program's arguments into a TCommandLine and checks the addresses and login tokens they
 * carry. ParseCommandLine walks the arguments once: "--" ends option parsing, "--name" options
 * fill their fields directly, and "/x" switches are matched against the Switches table into one
 * slot per switch id. Those slots are then copied into the fields, and the server, proxy and web
 * values are checked with the same address parsers the header exposes. Login tokens are
 * hexadecimal text: a key byte, text masked by XOR with that key, and four check characters from
 * an MD5 digest. DecodeLoginToken and EncodeLoginToken read and write this layout.
 */
#include "client/CommandLine.h"
#include "base/WireText.h"

#include <array>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>

namespace {

// The order is load-bearing: each id indexes both Switches and the found array in
// ParseCommandLine, swCount sizes both, and swEnglish through swItalian must stay contiguous
// because the language loop adds 0..4 to swEnglish.
enum TSwitchId {
    swPlayer,
    swVPlayer,
    swDebug,
    swMp3Wizard,
    swProxy,
    swLogin,
    swUser,
    swOperator,
    swPassword,
    swNoDelPPT,
    swEnglish,
    swSpanish,
    swDeutsch,
    swRomanian,
    swItalian,
    swServer,
    swWeb,
    swCount
};

struct TSwitch {
    const char *Name; // upper case; a trailing colon marks a switch with a value
    TSwitchId Id;
};

// Entries are tried in this order and the first that matches ends the search. No entry can also
// match an argument meant for another: "/PROXY:x" fails "/P:" at its third character.
constexpr std::array<TSwitch, swCount> Switches{{
    {"/PLAYER", swPlayer},
    {"/VPLAYER", swVPlayer},
    {"/DEBUG", swDebug},
    {"/MP3WIZARD", swMp3Wizard},
    {"/PROXY:", swProxy},
    {"/LOGIN:", swLogin},
    {"/U:", swUser},
    {"/O:", swOperator},
    {"/P:", swPassword},
    {"/NODELPPT", swNoDelPPT},
    {"/ENGLISH", swEnglish},
    {"/SPANISH", swSpanish},
    {"/DEUTSCH", swDeutsch},
    {"/ROMANIAN", swRomanian},
    {"/ITALIAN", swItalian},
    {"/SERVER:", swServer},
    {"/WEB:", swWeb},
}};

// ASCII-only upper-case comparison: the switches are ASCII, and a locale's case rules must not
// turn some other argument into one.
bool SameUpper(QChar c, char sw)
{
    // Only a to z is folded, so a non-ASCII letter can never equal an upper-case switch character.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z' ? char16_t(u - 'a' + 'A') : u) == char16_t(sw);
}

bool MatchesSwitch(const QString &argument, const char *name, qsizetype &valueStart)
{
    // A name ending in ":" matches any argument that begins with it, so "/u:Bob" matches "/U:"
    // with the value starting at 3. Other names need the exact length, so "/DEBUGX" is not
    // "/DEBUG".
    const qsizetype length = qsizetype(qstrlen(name));
    const bool withValue = name[length - 1] == ':';
    if (argument.size() < length || (!withValue && argument.size() != length))
        return false;
    for (qsizetype i = 0; i < length; ++i)
        if (!SameUpper(argument.at(i), name[i]))
            return false;
    valueStart = length;
    return true;
}

bool IsHostName(QStringView host)
{
    // Only the character set and the total length are checked, so an IPv4 address passes as digits
    // and dots.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool ParseServerPort(QStringView text, quint16 &port)
{
    // At most five ASCII digits, so signs and spaces never reach toInt. "0" and "65536" are
    // refused, while "08081" gives 8081.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int n = text.toInt();
    if (n < 1 || n > 65535)
        return false;
    port = quint16(n);
    return true;
}

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; a bare IPv6 address has no port.
bool ParseServerAddress(const QString &text, QString &host, quint16 &port)
{
    QString h;
    QStringView portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        h = text.mid(1, close - 1);
        const QStringView rest = QStringView(text).mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
            hasPort = true;
        }
        if (QHostAddress(h).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (text.count(QLatin1Char(':')) > 1) {
        if (QHostAddress(text).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        h = text;
    } else {
        // "example.org:8081" splits at its only colon. "host:" gives empty port text, which
        // ParseServerPort refuses.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        h = colon < 0 ? text : text.left(colon);
        if (colon >= 0) {
            portText = QStringView(text).mid(colon + 1);
            hasPort = true;
        }
        if (!IsHostName(h))
            return false;
    }
    // Starting from the caller's port keeps it when no port is written. Host and port are assigned
    // only on success, so a failed parse leaves both outputs untouched.
    quint16 p = port;
    if (hasPort && !ParseServerPort(portText, p))
        return false;
    host = h;
    port = p;
    return true;
}

bool ParseServerHost(const QString &text, QString &host)
{
    QString h;
    quint16 port = 0; // stays 0 only when the text names no port
    // ParseServerPort never yields 0, so a nonzero port means the text named one, and such text is
    // refused here.
    if (!ParseServerAddress(text, h, port) || port != 0)
        return false;
    host = h;
    return true;
}

// Kept without a trailing "/" since every page path is appended to it.
bool ParseWebBaseAddress(const QString &text, QString &base)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    base = url.adjusted(QUrl::StripTrailingSlash).toString(QUrl::FullyEncoded);
    // Any "/" still at the end after the adjustment is chopped, so the stored base never ends with
    // one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return true;
}

namespace {

// "/proxy:" may carry the scheme of the proxy address in front.
bool ParseProxy(const QString &text, QString &host, quint16 &port)
{
    QString rest = text;
    if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        rest = rest.mid(7);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    port = 80;
    return ParseServerAddress(rest, host, port);
}

bool IsHexText(QStringView text)
{
    for (QChar c : text) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!ok)
            return false;
    }
    return true;
}

bool HasControlCharacter(const QString &text)
{
    // Everything below space and DEL counts, so tabs and line breaks make a token field unusable.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// The first two and the last two digits of the lower-case MD5 digest of the text.
QByteArray LoginCheckCharacters(const QByteArray &hexText)
{
    // The digest's hex text is lower case, so the check is four lower-case hex characters: the
    // first two and the last two of 32.
    const QByteArray digest = QCryptographicHash::hash(hexText, QCryptographicHash::Md5).toHex();
    return digest.left(2) + digest.right(2);
}

} // namespace

TProgramMode TCommandLine::Mode() const
{
    // Player is tested first, so "/player" wins when "/vplayer" is also given.
    if (Player)
        return TProgramMode::AudioPlayer;
    if (VPlayer)
        return TProgramMode::ScreenPlayer;
    return TProgramMode::Conference;
}

QNetworkProxy TCommandLine::NetworkProxy() const
{
    QString host;
    quint16 port = 0;
    // An unusable value quietly means no proxy; ParseCommandLine has already put the error in
    // Errors.
    if (Proxy.isEmpty() || !ParseProxy(Proxy, host, port))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
}

std::optional<TCommandLineLogin> TCommandLine::Login() const
{
    // A present token decides alone: an invalid token gives no login even when "/u:" is also
    // given.
    if (LoginToken)
        return DecodeLoginToken(*LoginToken);
    TCommandLineLogin login;
    // An empty value such as "/u:" counts as absent, and a user name wins over an operator name.
    if (User && !User->isEmpty()) {
        login.UserName = *User;
    } else if (Operator && !Operator->isEmpty()) {
        login.UserName = *Operator;
        login.IsOperator = true;
    } else {
        return std::nullopt;
    }
    login.Password = Password.value_or(QString());
    return login;
}

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine cl;
    // Each slot holds the text after the switch; value-less switches store an empty string, and
    // only has_value marks them as given.
    std::array<std::optional<QString>, swCount> found;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded) {
            cl.Files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h")) {
            cl.Help = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            // The value is either after "=" or the next argument. The next argument is taken
            // whatever it looks like, so "--mic --headless" reads "--headless" as the file name.
            const qsizetype eq = argument.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? argument : argument.left(eq);
            const bool inlineValue = eq >= 0;
            QString *target = nullptr;
            if (name == QLatin1String("--mic"))
                target = &cl.Mic;
            else if (name == QLatin1String("--speaker"))
                target = &cl.Speaker;
            else if (name == QLatin1String("--events"))
                target = &cl.Events;
            else if (name == QLatin1String("--commands"))
                target = &cl.Commands;
            else if (name == QLatin1String("--screen"))
                target = &cl.Screen;
            if (target) {
                QString value;
                if (inlineValue)
                    value = argument.mid(eq + 1);
                else if (i + 1 < arguments.size())
                    value = arguments.at(++i);
                // A missing value leaves the field as it was and adds one error line; only
                // --screen gets its own wording.
                if (value.isEmpty() && target == &cl.Screen)
                    cl.Errors << QStringLiteral("%1 needs virtual:WIDTHxHEIGHT").arg(name);
                else if (value.isEmpty())
                    cl.Errors << QStringLiteral("%1 needs a file name").arg(name);
                else
                    *target = value;
                continue;
            }
            bool *flag = nullptr;
            if (name == QLatin1String("--help"))
                flag = &cl.Help;
            else if (name == QLatin1String("--headless"))
                flag = &cl.Headless;
            else if (name == QLatin1String("--handsfree"))
                flag = &cl.HandsFree;
            // Flag options take no "=value", and any unknown "--" name is reported, not treated as
            // a file.
            if (!flag)
                cl.Errors << QStringLiteral("Unknown option: %1").arg(name);
            else if (inlineValue)
                cl.Errors << QStringLiteral("%1 takes no value").arg(name);
            else
                *flag = true;
            continue;
        }

        bool isSwitch = false;
        for (const TSwitch &sw : Switches) {
            qsizetype valueStart = 0;
            if (MatchesSwitch(argument, sw.Name, valueStart)) {
                isSwitch = true;
                if (!found[sw.Id]) // the first match counts
                    found[sw.Id] = argument.mid(valueStart);
                break;
            }
        }
        // Paths beginning with "/" land here unless they match a switch.
        if (!isSwitch)
            cl.Files << argument;
    }

    cl.Player = found[swPlayer].has_value();
    cl.VPlayer = found[swVPlayer].has_value();
    cl.Debug = found[swDebug].has_value();
    cl.Mp3Wizard = found[swMp3Wizard].has_value();
    cl.NoDelPPT = found[swNoDelPPT].has_value();
    cl.Proxy = found[swProxy].value_or(QString());
    cl.LoginToken = found[swLogin];
    cl.User = found[swUser];
    cl.Operator = found[swOperator];
    cl.Password = found[swPassword];

    // The order of this list decides, not the order on the command line.
    for (int language = 0; language < 5; ++language)
        if (found[swEnglish + language])
            cl.Language = language;

    // On failure ServerHost and ServerPort keep their defaults, because ParseServerAddress writes
    // nothing then.
    cl.ServerGiven = found[swServer] && ParseServerAddress(*found[swServer], cl.ServerHost, cl.ServerPort);
    if (found[swServer] && !cl.ServerGiven)
        cl.Errors << QStringLiteral("/server: wants HOST or HOST:PORT with a port from 1 to 65535, not \"%1\"")
                         .arg(*found[swServer]);
    if (!cl.Proxy.isEmpty()) {
        QString host;
        quint16 port = 0;
        // Parsed only to report the error; NetworkProxy parses Proxy again when it is used.
        if (!ParseProxy(cl.Proxy, host, port))
            cl.Errors << QStringLiteral("/proxy: wants HOST or HOST:PORT, not \"%1\"").arg(cl.Proxy);
    }
    // BasicURL is set only when the address is usable, so an empty BasicURL still means the
    // settings decide.
    if (found[swWeb] && !ParseWebBaseAddress(*found[swWeb], cl.BasicURL))
        cl.Errors << QStringLiteral("/web: wants an http:// or https:// address, not \"%1\"").arg(*found[swWeb]);
    return cl;
}

QString CommandLineHelp(const QString &programName)
{
    // %2:%3 are the default host and port, filled by the two arg calls below.
    return QStringLiteral("Usage: %1 [switches] [file]\n"
                          "\n"
                          "  /player              start the audio player\n"
                          "  /vplayer             start the screen recording player (\"/player\" wins over it)\n"
                          "  /debug               screen recording player: show its controls, keep the window size\n"
                          "  /mp3wizard           the web audio player wizard acts as the main window\n"
                          "  /server:HOST[:PORT]  conference server (default: the settings', else %2:%3)\n"
                          "  /web:URL             base address of the conference web site (default: the settings')\n"
                          "  /proxy:HOST[:PORT]   web proxy for every web request\n"
                          "  /login:TOKEN         log in with a token handed out by the web site\n"
                          "  /u:NAME              log in as the user NAME\n"
                          "  /o:NAME              log in as the operator NAME\n"
                          "  /p:PASSWORD          password for /u: or /o:\n"
                          "  /nodelppt            keep the room's presentation files on the server at logout\n"
                          "  /ENGLISH /SPANISH /DEUTSCH /ROMANIAN /ITALIAN\n"
                          "                       interface language, until the settings have been saved once\n"
                          "  --headless           run the conference client without windows\n"
                          "  --mic FILE           headless: microphone from a WAV file\n"
                          "  --speaker FILE       headless: speakers into a WAV file\n"
                          "  --handsfree          headless: speak hands-free\n"
                          "  --events FILE        headless: write what happens to FILE\n"
                          "  --commands FILE      headless: read commands from FILE\n"
                          "  --screen virtual:WxH share a virtual screen of W x H pixels, not the X display\n"
                          "  --help, -h           show this text\n"
                          "\n"
                          "Switches beginning with \"/\" may be typed in any case. An argument that is no switch\n"
                          "is a file name; after \"--\" every argument is one.\n")
        .arg(programName, QString::fromLatin1(DefaultConferenceHost))
        .arg(DefaultConferencePort);
}

std::optional<TCommandLineLogin> DecodeLoginToken(QStringView token)
{
    // A length above 10, even, and within the limit means at least six bytes: the key, one masked
    // byte and four check bytes. Because the check is computed over the token's hex text as given,
    // changing the case of its letters breaks the check.
    if (token.size() <= 10 || token.size() % 2 != 0 || token.size() > MaxLoginTokenLength || !IsHexText(token))
        return std::nullopt;
    const QByteArray hex = token.toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    const qsizetype m = bytes.size();
    // The last four bytes are the check characters themselves; they must equal those computed from
    // the hex text before their eight hex digits.
    if (bytes.right(4) != LoginCheckCharacters(hex.left(hex.size() - 8)))
        return std::nullopt;

    const char key = bytes.at(0);
    // The key byte and the four check bytes are excluded; every byte between them is unmasked with
    // the key.
    QByteArray plain = bytes.mid(1, m - 5);
    for (char &c : plain)
        c = char(c ^ key);
    const QString text = Utf8OrCodePageText(plain);

    // "name password" + separator + role
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // The blank must exist and not be first, and at least the separator and the role character
    // must follow it.
    if (blank <= 0 || text.size() - blank - 1 < 2)
        return std::nullopt;
    TCommandLineLogin login;
    login.UserName = text.left(blank);
    // "bob pw|2" has its blank at 3 and size 8, which gives password "pw" and an operator. The
    // separator is never checked, and any role other than '2' means a user.
    login.Password = text.mid(blank + 1, text.size() - blank - 3);
    login.IsOperator = text.back() == QLatin1Char('2');
    if (HasControlCharacter(login.UserName) || HasControlCharacter(login.Password))
        return std::nullopt;
    return login;
}

QString EncodeLoginToken(const TCommandLineLogin &login, quint8 key)
{
    // Layout: the key byte, then each UTF-8 byte of "name password|role" XORed with the key.
    QByteArray bytes(1, char(key));
    const QByteArray plain = (login.UserName + QLatin1Char(' ') + login.Password + QLatin1Char('|') +
                              QLatin1Char(login.IsOperator ? '2' : '1'))
                                 .toUtf8();
    for (char c : plain)
        bytes += char(c ^ char(key));
    const QByteArray hex = bytes.toHex().toUpper();
    // The check is computed over the upper-case hex text, and its four lower-case characters are
    // appended as upper-case hex, which is what DecodeLoginToken compares against.
    return QString::fromLatin1(hex + LoginCheckCharacters(hex).toHex().toUpper());
}
