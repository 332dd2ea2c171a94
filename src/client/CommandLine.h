#pragma once

#include <optional>

#include <QNetworkProxy>
#include <QString>
#include <QStringList>

// Where the login goes unless "/server:" names another conference server.
inline constexpr char DefaultConferenceHost[] = "127.0.0.1";
inline constexpr quint16 DefaultConferencePort = 8081;

// A "/login:" token longer than this is ignored; it carries two short fields.
inline constexpr int MaxLoginTokenLength = 1024;

enum class TProgramMode { Conference, AudioPlayer, ScreenPlayer };

// Credentials handed over on the command line, filled into the login dialog.
struct TCommandLineLogin {
    QString UserName;
    QString Password;
    bool IsOperator = false;
};

// The program's arguments, read once at start. The "/x" switches keep their old spelling and
// matching: compared in upper case, the first matching argument counts, a switch with a value
// (written with a trailing colon) matches an argument that begins with it and keeps the rest as
// typed. Since paths begin with "/" too, an argument is a switch only when it matches a known
// one; anything else is a file name.
struct TCommandLine {
    bool Player = false;    // "/player"
    bool VPlayer = false;   // "/vplayer"
    bool Debug = false;     // "/debug"
    bool Mp3Wizard = false; // "/mp3wizard"
    bool NoDelPPT = false;  // "/nodelppt"
    QString Proxy;          // "/proxy:", empty when absent

    std::optional<QString> LoginToken; // "/login:"
    std::optional<QString> User;       // "/u:"
    std::optional<QString> Operator;   // "/o:"
    std::optional<QString> Password;   // "/p:"

    // "/ENGLISH" … "/ITALIAN" as the interface language index 0..4, -1 without any; when
    // several are given the last in that list wins.
    int Language = -1;

    QString ServerHost = QString::fromLatin1(DefaultConferenceHost); // "/server:HOST[:PORT]"
    quint16 ServerPort = DefaultConferencePort;
    bool ServerGiven = false; // "/server:" named the server: the settings do not
    QString BasicURL;         // "/web:URL" without a trailing "/"; empty: the settings' or the language data's

    bool Help = false; // "--help", "-h"
    bool Headless = false;
    QString Mic;     // "--mic FILE"
    QString Speaker; // "--speaker FILE"
    bool HandsFree = false;
    QString Events;   // "--events FILE"
    QString Commands; // "--commands FILE"
    QString Screen;   // "--screen virtual:WxH": a virtual screen instead of the X display

    QStringList Files;  // every argument that is no switch, in order
    QStringList Errors; // one line per argument that could not be used

    TProgramMode Mode() const;
    // "/proxy:HOST[:PORT]" (an "http://" in front is allowed, the port defaults to 80) as the
    // proxy of every web request; no proxy when absent or unusable.
    QNetworkProxy NetworkProxy() const;
    // The file the players open: the last argument that is no switch, or empty.
    QString LastFile() const { return Files.isEmpty() ? QString() : Files.last(); }
    // "/login:" decides alone when present (a void token means no command-line login); else
    // "/u:" (user) or "/o:" (operator) with "/p:" as the password.
    std::optional<TCommandLineLogin> Login() const;
};

// Arguments without the program name.
TCommandLine ParseCommandLine(const QStringList &arguments);

// The address forms "/server:" and the settings accept. A host is a name, an IPv4 address or an
// IPv6 address (bare or in brackets); "HOST:PORT" and "[IPv6]:PORT" add a port from 1 to 65535,
// without one the port stays as given.
bool ParseServerHost(const QString &text, QString &host);
bool ParseServerAddress(const QString &text, QString &host, quint16 &port);
bool ParseServerPort(QStringView text, quint16 &port);
// An http:// or https:// address without user, query or fragment, returned without a trailing "/".
bool ParseWebBaseAddress(const QString &text, QString &base);
QString CommandLineHelp(const QString &programName);

// The "/login:" token: hexadecimal text of a key byte, the masked text "name password" followed
// by a separator and the role character ("2": operator), and four check characters taken from the
// MD5 digest of the hexadecimal text before them. Anything malformed gives no login.
std::optional<TCommandLineLogin> DecodeLoginToken(QStringView token);
// Builds a token as the web site hands it out.
QString EncodeLoginToken(const TCommandLineLogin &login, quint8 key);
