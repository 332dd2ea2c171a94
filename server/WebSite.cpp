/*
 * Serves the conference's HTTP side on a QHttpServer whose routes the constructor registers:
 * pages, participant pictures, emoticons, and the scripts the client calls to move presentations,
 * documents, video messages, recordings and pictures. Uploads go in chunks: a first request
 * creates a ".part" file, each later one appends exactly where the stored bytes end, and the last
 * renames the part over the final name, so an unfinished file never appears under its real name.
 * Downloads start with a logged-in request that returns a random token naming the file, after
 * which chunk requests need only that token. Logins go through Authenticate and CheckPassword,
 * which remembers a successful check for ten minutes so a many-chunk transfer does not repeat the
 * key derivation on every chunk.
 */
#include "server/WebSite.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "base/FormEscape.h"
#include "base/LogFile.h"
#include "server/ConfServer.h"
#include "server/Mail.h"
#include "server/Participant.h"
#include "server/ServerClock.h"

namespace server {

namespace {

// Bodies above 1 MiB are refused before parsing, and the same bound limits the text of a
// translation.
constexpr qsizetype MaxBody = 1024 * 1024;
// Upper bound on one presentation file, summed over its chunks.
constexpr qint64 MaxPresentationSize = 200 * 1024 * 1024;
// Bounds in bytes for one download chunk and one recording block; the requested size is clamped
// into 1 up to these.
constexpr int MaxDownloadChunk = 65536;
constexpr qint64 MaxStreamBlock = 4 * 1024 * 1024;
// Open download tokens; beyond 256 the oldest are forgotten.
constexpr int MaxOpenDownloads = 256;
// Pictures arrive hex-encoded, two characters per byte, so a 4 MiB body holds at most about 2 MiB
// of JPEG.
constexpr qsizetype MaxPictureBody = 4 * 1024 * 1024;
constexpr int MaxPictureSide = 2048;
// A verified password is remembered for ten minutes, in at most 1024 entries.
constexpr qint64 VerifiedForMs = 10 * 60 * 1000;
constexpr int MaxVerified = 1024;

using TStatus = QHttpServerResponse::StatusCode;

QHttpServerResponse Text(const QByteArray &text, TStatus status = TStatus::Ok)
{
    return QHttpServerResponse("text/plain", text, status);
}

QString Esc(const QString &s) { return s.toHtmlEscaped(); }

// CRC-32 of the whole file read in 64 KiB blocks, as decimal text; an empty file gives "0" and an
// unopenable one an empty text.
QByteArray Crc32Text(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    uLong crc = crc32(0L, Z_NULL, 0);
    char buffer[65536];
    for (qint64 n; (n = f.read(buffer, sizeof buffer)) > 0;)
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(n));
    return QByteArray::number(qulonglong(crc));
}

// Fields of a request: the query string of a GET, the body of a POST.
QHash<QByteArray, QByteArray> Fields(const QHttpServerRequest &request)
{
    if (request.method() == QHttpServerRequest::Method::Post)
        return TWebSite::ParseBody(request.body());
    QHash<QByteArray, QByteArray> fields;
    for (const auto &[k, v] : request.query().queryItems(QUrl::FullyDecoded))
        fields.insert(k.toLatin1(), v.toLatin1());
    return fields;
}

} // namespace

// The data folder is read once and captured by value in the routes that serve pictures.
TWebSite::TWebSite(TConfServer &server, QObject *parent) : QObject(parent), FServer(server)
{
    FEmoticons = MakeEmoticons();
    const QString data = FServer.DataFolder();

    FHttp.route("/", [this](const QHttpServerRequest &r) { return StartPage(r); });
    FHttp.route("/conference.html", [this](const QHttpServerRequest &r) { return StartPage(r); });
    // Both picture folders go through ServeFile, which refuses names with separators and paths
    // that resolve outside the folder.
    FHttp.route("/uploads/operators/<arg>", [this, data](const QString &name) {
        return ServeFile(data + QStringLiteral("/uploads/operators"), name);
    });
    FHttp.route("/uploads/users/<arg>",
                [this, data](const QString &name) { return ServeFile(data + QStringLiteral("/uploads/users"), name); });
    // Lists each emoticon code that is not empty, one per line ending in CRLF.
    FHttp.route("/ghosts/emoticons/Emoticons.ini", [this] {
        QByteArray list;
        for (const TEmoticon &e : std::as_const(FEmoticons))
            if (!e.Code.isEmpty())
                list += e.Code.toLatin1() + "\r\n";
        return Text(list);
    });
    // An emoticon picture is found by exact file name; any other name answers 404.
    FHttp.route("/ghosts/emoticons/<arg>", [this](const QString &name) {
        for (const TEmoticon &e : std::as_const(FEmoticons))
            if (e.FileName == name)
                return QHttpServerResponse("image/gif", e.Gif);
        return QHttpServerResponse(TStatus::NotFound);
    });
    FHttp.route("/ghosts/upload_ppt.php", [this](const QHttpServerRequest &r) { return UploadPresentation(r); });
    FHttp.route("/ghosts/download_ppt.php", [this](const QHttpServerRequest &r) { return DownloadPresentation(r); });
    FHttp.route("/ghosts/doc_list.php", [this](const QHttpServerRequest &r) { return ListDocuments(r); });
    FHttp.route("/ghosts/doc_upload.php", [this](const QHttpServerRequest &r) { return UploadDocument(r); });
    FHttp.route("/ghosts/doc_download.php", [this](const QHttpServerRequest &r) { return DownloadDocument(r); });
    FHttp.route("/ghosts/picture_upload.php", [this](const QHttpServerRequest &r) { return UploadPicture(r); });
    FHttp.route("/ghosts/addressbook.php", [this](const QHttpServerRequest &r) { return AddressBook(r); });
    FHttp.route("/ghosts/upload_movie.php", [this](const QHttpServerRequest &r) { return UploadMovie(r); });
    // A configured room gets the bytes it may still store for video messages; any other ConfID
    // gets "0".
    FHttp.route("/ghosts/sleft.php", [this](const QHttpServerRequest &r) {
        const int confID = r.query().queryItemValue(QStringLiteral("ConfID")).toInt();
        return FServer.FindRoom(confID) ? Text(QByteArray::number(MovieSpaceLeft(confID))) : Text("0");
    });
    // Answers "1" or "0" as a video message of that plain name exists in the room's folder.
    FHttp.route("/ghosts/exists.php", [this](const QHttpServerRequest &r) {
        const int confID = r.query().queryItemValue(QStringLiteral("ConfID")).toInt();
        const QString name = r.query().queryItemValue(QStringLiteral("fname"), QUrl::FullyDecoded);
        if (!FServer.FindRoom(confID) || !IsPlainFileName(name))
            return Text("invalid file name");
        return Text(QFile::exists(MovieFolder(confID) + QLatin1Char('/') + name) ? "1" : "0");
    });
    // Screen recordings in the data folder's "recordings" folder, streamed to the player: the
    // player asks the script beside the recording's address, so both places answer.
    FHttp.route("/vsr_download.php", [this](const QHttpServerRequest &r) { return StreamRecording(r); });
    FHttp.route("/recordings/vsr_download.php", [this](const QHttpServerRequest &r) { return StreamRecording(r); });
    FHttp.route("/qlogin/login.php", [this](const QHttpServerRequest &r) { return AccountLogin(r); });
    FHttp.route("/download.html", [this] {
        return Page(QStringLiteral("Download"),
                    QStringLiteral("<p>The newest Meltrix client for Linux is built from the project's sources "
                                   "(<code>scripts/bootstrap</code>) and installed as <code>meltrix</code>.</p>"
                                   "<p>Client version required by this server: %1.</p>")
                        .arg(FServer.Config().MinimumClientVersion.isEmpty()
                                 ? QStringLiteral("any")
                                 : Esc(FServer.Config().MinimumClientVersion)));
    });
    FHttp.route("/translate", [this](const QHttpServerRequest &r) { return TranslatePage(r); });
    FHttp.route("/controlpanel/login.php", [this](const QHttpServerRequest &r) { return ControlPanel(r); });
    // One help page answers all four paths below.
    const auto help = [this] {
        return Page(
            QStringLiteral("Help"),
            QStringLiteral(
                "<h2>Joining a conference</h2><p>Start Meltrix, choose <i>User</i> or <i>Operator</i> and log "
                "in with the name and password your conference operator gave you. Names and passwords are "
                "case-sensitive.</p><h2>Talking</h2><p>Hold <i>Talk</i> while you speak, or switch on "
                "<i>Hands-Free</i>. <i>Mute/Audio</i> silences the others for you.</p><h2>Private rooms</h2>"
                "<p>Right-click a participant and choose <i>Invite Into A Private Room</i>; an invitation that "
                "is not answered in time lapses.</p><h2>Operators</h2><p>Operators grant rights to everybody or "
                "to one user, dismiss users, and in <i>System Settings</i> allow or prevent room logins and "
                "switch conference logging.</p>"));
    };
    // The client's deployment addresses name these pages: start page, help for each role, tips.
    for (const char *path : {"/help.html", "/help/index.html", "/help/conference.html", "/help/operator.html"})
        FHttp.route(QString::fromLatin1(path), help);
    // The client's settings window links its audio section.
    FHttp.route("/faq.html", [this] {
        return Page(
            QStringLiteral("Frequently asked questions"),
            QStringLiteral(
                "<h2 id=\"audio_troubleshooting\">Audio troubleshooting</h2><ul>"
                "<li>Nobody hears you: check that the right microphone is chosen in <i>Settings</i>, that it is "
                "not muted in the system's sound settings, and that you hold <i>Talk</i> or use "
                "<i>Hands-Free</i>.</li>"
                "<li>You hear nobody: check the speaker chosen in <i>Settings</i> and that <i>Mute/Audio</i> is "
                "not on.</li>"
                "<li>Your voice is cut off: lower the silence threshold in <i>Settings</i>.</li></ul>"
                "<h2 id=\"login\">Logging in</h2><p>Names and passwords are case-sensitive. The "
                "<a href=\"/controlpanel/login.php\">control panel</a> gives you a login token to start "
                "Meltrix with.</p>"));
    });
    FHttp.route("/start.html", [this](const QHttpServerRequest &r) { return StartPage(r); });
    FHttp.route("/tips.html", [this] {
        return Page(QStringLiteral("Getting Started Tips"),
                    QStringLiteral(
                        "<ul><li>Hold <i>Talk</i> (or the Control key) while you speak, or switch on "
                        "<i>Hands-Free</i>.</li><li>Right-click a participant for a private message or a private room."
                        "</li><li>The <i>Tools / Features</i> menu holds everything your rights allow."
                        "</li></ul>"));
    });
    // Every response, chunk answers and login pages included, is marked no-store so that no cache
    // keeps it.
    FHttp.afterRequest([](QHttpServerResponse &&resp) {
        resp.addHeader("Cache-Control", "no-store");
        return std::move(resp);
    });
}

// Returns the port actually bound, which differs from port only when port is 0 and the system
// picks one; a failure to listen throws.
quint16 TWebSite::Listen(const QHostAddress &address, quint16 port)
{
    const quint16 used = FHttp.listen(address, port);
    if (!used)
        throw EWebSite(FormatText(QStringLiteral("cannot listen on %s port %d for the web site"),
                                  {address.toString(), int(port)}));
    return used;
}

// A name is plain when it has 1 to 255 UTF-16 units, no separator, control character or DEL, no
// leading '.' and no "..". "report.pdf" passes; ".hidden", "a..b" and "x/y" are refused.
bool TWebSite::IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QChar(0x7F))
            return false;
    return true;
}

// The data field is cut off first: from the first "data=" at the start or "&data=", everything
// after is its value, '=' included. "flag=0&position=0&data=a=b" yields flag "0", position "0" and
// data "a=b". Other pieces split on '&'; one without '=' or with an empty name is dropped, a
// repeated name keeps its last value, and nothing is percent-decoded.
QHash<QByteArray, QByteArray> TWebSite::ParseBody(const QByteArray &body)
{
    QHash<QByteArray, QByteArray> fields;
    QByteArray rest = body;
    // The data field is escaped so that it holds no '&', but it may be followed by nothing else.
    const qsizetype data = rest.startsWith("data=") ? 0 : rest.indexOf("&data=");
    if (data >= 0) {
        fields.insert("data", rest.mid(data + (data == 0 ? 5 : 6)));
        rest.truncate(data);
    }
    for (const QByteArray &piece : rest.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq > 0)
            fields.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return fields;
}

// The title is escaped but the body goes in as HTML, so each caller escapes what it puts into the
// body; the title fills both %1 places.
QHttpServerResponse TWebSite::Page(const QString &title, const QString &body) const
{
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "<style>body{font-family:Verdana,Arial,sans-serif;margin:2em;color:#223}"
                                        "h1{color:#2a4d8f}a{color:#2a4d8f}</style></head><body><h1>%1</h1>%2"
                                        "<hr><p><a href=\"/\">Conferences</a> | <a href=\"/help.html\">Help</a> | "
                                        "<a href=\"/download.html\">Download</a> | "
                                        "<a href=\"/controlpanel/login.php\">Control panel</a></p></body></html>")
                             .arg(Esc(title), body);
    return QHttpServerResponse("text/html; charset=utf-8", html.toUtf8());
}

// A stand-in for a machine-translation page: the first TEXTAREA holds the text with the target
// language in front ("[Spanish] hello"), the second the text as it came.
QHttpServerResponse TWebSite::TranslatePage(const QHttpServerRequest &request) const
{
    // The values are taken from the raw query: the client sends UTF-8 that QUrlQuery would mangle.
    QByteArray language;
    QByteArray source;
    bool haveSource = false;
    // A piece without '=' is skipped; a repeated name keeps its last value.
    for (const QByteArray &piece : request.url().query(QUrl::FullyEncoded).toLatin1().split('&')) {
        const qsizetype eq = piece.indexOf('=');
        const QByteArray name = piece.left(eq);
        if (eq < 0)
            continue;
        if (name == "language") {
            language = QByteArray::fromPercentEncoding(piece.mid(eq + 1));
        } else if (name == "srctext") {
            source = QByteArray::fromPercentEncoding(piece.mid(eq + 1));
            haveSource = true;
        }
    }
    // The language must be "<from>/<to>" with both sides nonempty: "en/es" gives from "en" and to
    // "es", while "en/" or "/es" answers 400.
    const qsizetype slash = language.indexOf('/');
    if (!haveSource || slash <= 0 || slash == language.size() - 1)
        return Text("language=<from>/<to> and srctext are required", TStatus::BadRequest);
    if (source.size() > MaxBody)
        return Text("text too long", TStatus::PayloadTooLarge);
    const QString from = QString::fromUtf8(language.left(slash));
    const QString to = QString::fromUtf8(language.mid(slash + 1));
    const QString text = QString::fromUtf8(source);
    // For srctext "hello" and "en/es" the result box holds "[es] hello"; every inserted text is
    // HTML-escaped.
    return Page(QStringLiteral("Translation results"),
                QStringLiteral("<form><p>%1 to %2:</p><textarea name=\"result\" rows=\"5\" cols=\"60\">%3</textarea>"
                               "<p>Original text:</p><textarea name=\"srctext\" rows=\"5\" cols=\"60\">%4</textarea>"
                               "</form>")
                    .arg(Esc(from), Esc(to), Esc(QLatin1Char('[') + to + QLatin1String("] ") + text), Esc(text)));
}

// Three checks keep the answer inside the folder: the plain-name test, that the path is a regular
// file, and that its canonical path, links resolved, starts with the folder's canonical path plus
// '/'. The content type comes from the extension alone.
QHttpServerResponse TWebSite::ServeFile(const QString &folder, const QString &name) const
{
    if (!IsPlainFileName(name))
        return QHttpServerResponse(TStatus::NotFound);
    const QFileInfo info(folder + QLatin1Char('/') + name);
    // Links could still lead out of the folder.
    if (!info.isFile() ||
        !info.canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')))
        return QHttpServerResponse(TStatus::NotFound);
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return QHttpServerResponse(TStatus::NotFound);
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name().toLatin1();
    return QHttpServerResponse(mime, f.readAll());
}

// Without a ConfID that FindRoom resolves, the page lists the configured rooms in ascending id
// order; with one it shows the title, whether logins are open and who is in the main conference.
QHttpServerResponse TWebSite::StartPage(const QHttpServerRequest &request) const
{
    bool ok = false;
    const int confID = request.query().queryItemValue(QStringLiteral("ConfID")).toInt(&ok);
    const TRoom *room = ok ? FServer.FindRoom(confID) : nullptr;
    if (!room) {
        QString list;
        for (const auto &[id, rc] : FServer.Config().Rooms)
            list += QStringLiteral("<li><a href=\"/conference.html?ConfID=%1\">%2</a></li>").arg(id).arg(Esc(rc.Title));
        return Page(QStringLiteral("Conferences"), QStringLiteral("<ul>%1</ul>").arg(list));
    }
    QString people;
    for (const TParticipant *p : room->Main.Members)
        people += QStringLiteral("<li>%1%2</li>")
                      .arg(Esc(p->Name()), p->IsOperator() ? QStringLiteral(" (operator)") : QString());
    return Page(room->Config.Title, QStringLiteral("<p>Welcome to the conference. Log in with Meltrix to take part.</p>"
                                                   "<p>Room logins are %1.</p><h2>Present now</h2><ul>%2</ul>")
                                        .arg(room->LoginsAllowed ? QStringLiteral("open") : QStringLiteral("closed"),
                                             people.isEmpty() ? QStringLiteral("<li>nobody</li>") : people));
}

// The cache key is a SHA-256 over name, password and stored hash joined by NUL bytes, so another
// password or a changed hash misses the cache and is derived in full. Failures are never cached.
bool TWebSite::CheckPassword(const TAccount &account, const QByteArray &password)
{
    const QByteArray key = QCryptographicHash::hash(
        account.Name.toUtf8() + '\0' + password + '\0' + account.PasswordHash, QCryptographicHash::Sha256);
    const qint64 now = MonotonicMs();
    if (FVerified.value(key, 0) > now)
        return true;
    if (!VerifyPassword(account.PasswordHash, password))
        return false;
    // When the cache is full, expired entries are dropped; if all 1024 are still live, this
    // success goes unremembered but is still accepted.
    if (FVerified.size() >= MaxVerified)
        FVerified.removeIf([now](const auto &entry) { return entry.value() <= now; });
    if (FVerified.size() < MaxVerified)
        FVerified.insert(key, now + VerifiedForMs);
    return true;
}

// The name is decoded as UTF-8; an unknown name still costs one derivation. confID 0 accepts an
// account of any room. A nonzero right must be held entirely by a user, in the user's individual
// mask if set, else in the room's current global mask; operators pass without it. For UploadDocs,
// a user whose mask lacks 0x100000 is refused.
const TAccount *TWebSite::Authenticate(const QByteArray &user, const QByteArray &password, int confID, uint32_t right)
{
    // The client posts names and passwords in UTF-8, the form in which the accounts compare.
    const TAccount *a = FServer.Config().FindAccount(QString::fromUtf8(user));
    if (!a) {
        VerifyAccountPassword(nullptr, password);
        return nullptr;
    }
    if ((confID != 0 && a->RoomID != confID) || !CheckPassword(*a, password))
        return nullptr;
    if (right && !a->IsOperator) {
        const TRoom *room = FServer.FindRoom(a->RoomID);
        if ((room->UserRights.value(a->Name, room->GlobalRights) & right) != right)
            return nullptr;
    }
    return a;
}

// GET shows the form; a POST is checked with confID 0, so an account of any room may log in here.
QHttpServerResponse TWebSite::ControlPanel(const QHttpServerRequest &request)
{
    const QString form = QStringLiteral(
        "<form method=\"post\" action=\"/controlpanel/login.php\"><p>Name: <input name=\"user\"></p>"
        "<p>Password: <input type=\"password\" name=\"password\"></p><p><input type=\"submit\" value=\"Log in\"></p>"
        "</form>");
    if (request.method() != QHttpServerRequest::Method::Post)
        return Page(QStringLiteral("Control panel"), form);
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    // The body is read as a URL query; the password is used twice, as UTF-8 bytes for the check
    // and as text for the token.
    const QUrlQuery q(QString::fromLatin1(request.body()));
    const TAccount *a =
        Authenticate(q.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded).toUtf8(),
                     AccountPassword(q.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded)), 0);
    if (!a)
        return Page(QStringLiteral("Control panel"), QStringLiteral("<p>Login failed.</p>") + form);
    const TRoom *room = FServer.FindRoom(a->RoomID);
    // The password is known here only because it was just given: the token is made now, not stored.
    const QString token = LoginToken(a->Name, q.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded),
                                     a->IsOperator, quint8(QRandomGenerator::global()->bounded(1, 256)));
    // The token's key comes from bounded(1, 256), one byte from 1 to 255 drawn for each page, so
    // one account gets a different token each time.
    return Page(QStringLiteral("Control panel"),
                QStringLiteral("<p>%1, you are %2 of <a href=\"/conference.html?ConfID=%3\">%4</a>.</p>"
                               "<p>Participants present: %5. Room logins: %6. Conference logging: %7.</p>"
                               "<p>Start Meltrix logged in as you: <code>meltrix /login:%8</code></p>")
                    .arg(Esc(a->Name), a->IsOperator ? QStringLiteral("an operator") : QStringLiteral("a user"))
                    .arg(a->RoomID)
                    .arg(Esc(room->Config.Title))
                    .arg(room->Main.Members.size())
                    .arg(room->LoginsAllowed ? QStringLiteral("on") : QStringLiteral("off"),
                         room->Logging ? QStringLiteral("on") : QStringLiteral("off"), token));
}

// The text is UTF-8, so each UTF-8 byte becomes one masked byte. For name "ann", password "pw" and
// a user, "ann pw|1" is 8 bytes, 9 with the key, 18 hex characters; the first two and last two
// characters of the MD5 hex digest are hex-encoded again into 8 more, for 26 characters in all.
QString TWebSite::LoginToken(const QString &name, const QString &password, bool isOperator, quint8 key)
{
    // Key byte, then "name password|role" masked with it, then four check characters from the
    // MD5 digest of the hexadecimal text before them.
    QByteArray bytes(1, char(key));
    for (const char c :
         (name + QLatin1Char(' ') + password + QLatin1Char('|') + QLatin1Char(isOperator ? '2' : '1')).toUtf8())
        bytes += char(c ^ char(key));
    const QByteArray hex = bytes.toHex().toUpper();
    const QByteArray digest = QCryptographicHash::hash(hex, QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(hex + (digest.left(2) + digest.right(2)).toHex().toUpper());
}

// One folder per conference id under the data folder, such as presentations/12.
QString TWebSite::PresentationFolder(int confID) const
{
    return FServer.DataFolder() + QStringLiteral("/presentations/") + QString::number(confID);
}

// Runs one chunk of the upload identified by key. flag 0 starts, needs an account and deletes any
// earlier part; flag 1 continues; flag 2 appends the last chunk, needs an account and renames the
// part over final. Each chunk must start where the stored bytes end: chunks of 1000 bytes come at
// positions 0, 1000 and 2000. A bad escape, a wrong position or passing maxSize abandons the
// upload and deletes its part.
QHttpServerResponse TWebSite::UploadStep(const QHash<QByteArray, QByteArray> &f, const QString &key,
                                         const QString &final, qint64 maxSize, const TAccount *account)
{
    const int flag = f.value("flag").toInt();
    if ((flag == 0 || flag == 2) && !account)
        return Text("ERROR: login failed");
    const QString partial = final + QStringLiteral(".part");
    auto upload = FUploads.find(key);
    if (flag == 0) {
        QDir().mkpath(QFileInfo(final).path());
        QFile::remove(partial);
        upload = FUploads.insert_or_assign(key, TUpload{partial, 0}).first;
    } else if (upload == FUploads.end() || upload->second.Partial != partial) {
        // A continuing chunk needs an upload under this key that writes the same part file; for a
        // movie's last chunk this ties the ConfID it names to the one the upload started in.
        return Text("ERROR: no upload in progress");
    }
    bool escapedOk = false;
    const QByteArray data = FormUnescape(f.value("data"), TUnescape::Lenient, &escapedOk);
    const qint64 position = f.value("position").toLongLong();
    if (!escapedOk || position != upload->second.Size || position + data.size() > maxSize) {
        FUploads.erase(upload);
        QFile::remove(partial);
        return Text("ERROR: invalid chunk");
    }
    QFile file(partial);
    // A failed write answers an error and leaves the upload registered with its earlier size.
    if (!file.open(QIODevice::Append) || file.write(data) != data.size())
        return Text("ERROR: cannot write");
    file.close();
    upload->second.Size += data.size();
    if (flag == 2) {
        FUploads.erase(upload);
        // QFile::rename does not replace an existing file, so the old version is removed first.
        QFile::remove(final);
        if (!QFile::rename(partial, final))
            return Text("ERROR: cannot store");
        LogFmt(QStringLiteral("Upload %s stored"), final);
    }
    return Text("OK");
}

// flag -1 asks whether the file exists, answering its CRC-32 or "0"; flags 0 and 2 need a login to
// this conference, flag 1 none. The final path is the upload key, so one file has at most one
// upload at a time.
QHttpServerResponse TWebSite::UploadPresentation(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const QString name = QString::fromLatin1(f.value("fname"));
    const int confID = f.value("ConfID").toInt();
    if (!IsPlainFileName(name) || !FServer.FindRoom(confID))
        return Text("ERROR: invalid file or conference");
    const QString final = PresentationFolder(confID) + QLatin1Char('/') + name;
    if (f.value("flag").toInt() == -1)
        return Text("OK|" + (QFile::exists(final) ? Crc32Text(final) : QByteArray("0")));
    const bool needsLogin = f.value("flag").toInt() != 1;
    const TAccount *account = needsLogin ? Authenticate(f.value("user"), f.value("password"), confID) : nullptr;
    return UploadStep(f, final, final, MaxPresentationSize, account);
}

QString TWebSite::MovieFolder(int confID) const
{
    return FServer.DataFolder() + QStringLiteral("/movies/") + QString::number(confID);
}

// Counts every file in the room's movie folder, part files included, and never answers below 0.
qint64 TWebSite::MovieSpaceLeft(int confID) const
{
    qint64 used = 0;
    for (QDirIterator it(MovieFolder(confID), QDir::Files); it.hasNext();) {
        it.next();
        used += it.fileInfo().size();
    }
    return std::max<qint64>(0, FServer.Config().MovieQuota - used);
}

// The key ties an upload to the client's address and the file name: the same name sent from two
// addresses makes two uploads.
QHttpServerResponse TWebSite::UploadMovie(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const QString name = QString::fromLatin1(f.value("fname"));
    if (!IsPlainFileName(name))
        return Text("ERROR: invalid file name");
    // The middle chunks name neither the conference nor the user: they continue the upload that
    // the same address started under that name.
    const QString key = QStringLiteral("movie|") + request.remoteAddress().toString() + QLatin1Char('|') + name;
    const int flag = f.value("flag").toInt();
    QString final;
    const TAccount *account = nullptr;
    if (flag == 1) {
        auto it = FUploads.find(key);
        if (it == FUploads.end())
            return Text("ERROR: no upload in progress");
        // A continuing chunk takes its target from the stored part path minus the five characters
        // of ".part".
        final = it->second.Partial.chopped(5);
    } else {
        const int confID = f.value("ConfID").toInt();
        account = Authenticate(f.value("user"), f.value("password"), confID);
        if (!FServer.FindRoom(confID))
            return Text("ERROR: invalid conference");
        final = MovieFolder(confID) + QLatin1Char('/') + name;
    }
    // What the room may still store, counting this file's earlier version and its part as free.
    const qint64 allowed = MovieSpaceLeft(QFileInfo(final).dir().dirName().toInt()) + QFileInfo(final).size() +
                           QFileInfo(final + QStringLiteral(".part")).size();
    return UploadStep(f, key, final, allowed, account);
}

// The hex text is unmasked byte by byte with LoginTokenKey, and its length must be exactly 5 plus
// the length byte: a 2-byte password gives 7 bytes, 14 hex characters. The number is
// little-endian; each account with that number has its password checked, and the last one that
// matches is used.
QHttpServerResponse TWebSite::AccountLogin(const QHttpServerRequest &request)
{
    // The token: account number (4 bytes), password length, password; every byte XOR the key.
    QByteArray token = QByteArray::fromHex(request.query().queryItemValue(QStringLiteral("login")).toLatin1());
    for (char &c : token)
        c = char(c ^ FServer.Config().LoginTokenKey);
    const TAccount *account = nullptr;
    if (token.size() >= 5 && token.size() == 5 + uint8_t(token[4])) {
        const int32_t number = int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(token.constData())));
        for (const TAccount &a : FServer.Config().Accounts)
            if (a.AccountNumber == number && CheckPassword(a, token.mid(5)))
                account = &a;
    }
    if (!account)
        return Page(QStringLiteral("Account"), QStringLiteral("<p>Login failed.</p>"));
    const TRoom *room = FServer.FindRoom(account->RoomID);
    QString movies;
    for (const QFileInfo &fi : QDir(MovieFolder(account->RoomID)).entryInfoList(QDir::Files, QDir::Name))
        if (!fi.fileName().endsWith(QLatin1String(".part")))
            movies += QStringLiteral("<li>%1 (%2 bytes)</li>").arg(Esc(fi.fileName())).arg(fi.size());
    return Page(
        QStringLiteral("Account"),
        QStringLiteral("<p>%1, account %2 of %3.</p><h2>Video messages</h2><ul>%4</ul><p>Space left: %5 bytes.</p>")
            .arg(Esc(account->Name))
            .arg(account->AccountNumber)
            .arg(Esc(room->Config.Title), movies.isEmpty() ? QStringLiteral("<li>none</li>") : movies)
            .arg(MovieSpaceLeft(account->RoomID)));
}

// flag 1 reads one chunk of the file a download token names, with no name or login check; the size
// is clamped to 1 through 65536 and the answer is "OK|<bytes read>|" and the bytes, "OK|0|" at the
// end of the file. Other flags need a plain name and an account: -1 answers the CRC-32, 0 issues a
// token. A bad name, unknown token or missing file answers "2".
QHttpServerResponse TWebSite::DownloadStep(const QHash<QByteArray, QByteArray> &f, const QString &folder,
                                           const QString &name, const TAccount *account)
{
    const int flag = f.value("flag").toInt();
    if (flag == 1) {
        const QString file = FDownloads.value(f.value("internal_name"));
        if (file.isEmpty())
            return Text("2");
        QFile in(file);
        const qint64 position = f.value("position").toLongLong();
        const int size = std::clamp(f.value("size").toInt(), 1, MaxDownloadChunk);
        if (!in.open(QIODevice::ReadOnly) || position < 0 || position > in.size() || !in.seek(position))
            return Text("ERROR: invalid position");
        const QByteArray data = in.read(size);
        return QHttpServerResponse("application/octet-stream", "OK|" + QByteArray::number(data.size()) + '|' + data);
    }
    if (!IsPlainFileName(name))
        return Text("2");
    if (!account)
        return Text("ERROR: login failed");
    const QString file = folder + QLatin1Char('/') + name;
    if (!QFileInfo(file).isFile())
        return Text("2");
    if (flag == -1)
        return Text("OK|" + Crc32Text(file));
    if (flag == 0) {
        // 12 random bytes become a 24-character hex token; tokens beyond the newest 256 are
        // dropped from both the map and the order list.
        QByteArray token(12, '\0');
        QRandomGenerator::system()->generate(token.begin(), token.end());
        token = token.toHex();
        FDownloads.insert(token, file);
        FDownloadOrder.append(token);
        while (FDownloadOrder.size() > MaxOpenDownloads)
            FDownloads.remove(FDownloadOrder.takeFirst());
        return Text("OK|" + QByteArray::number(QFileInfo(file).size()) + '|' + token);
    }
    return Text("ERROR: unknown step");
}

// flag 3 erases the conference's whole presentation folder and every download token pointing into
// it, but only while at most one participant is in the main conference. Other flags go to
// DownloadStep, with a login needed except for flag 1.
QHttpServerResponse TWebSite::DownloadPresentation(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const int confID = f.value("ConfID").toInt();
    TRoom *room = FServer.FindRoom(confID);
    if (!room)
        return Text("2");
    if (f.value("flag").toInt() == 3) {
        // Asked by the last participant leaving; with others still present the files stay.
        if (room->Main.Members.size() > 1)
            return Text("ERROR: participants are still present");
        const QString folder = PresentationFolder(confID);
        QDir(folder).removeRecursively();
        FDownloads.removeIf([&folder](const auto &entry) { return entry.value().startsWith(folder + '/'); });
        LogFmt(QStringLiteral("Presentation files of conference %d erased"), confID);
        return Text("OK");
    }
    const bool needsLogin = f.value("flag").toInt() != 1;
    const TAccount *account = needsLogin ? Authenticate(f.value("user"), f.value("password"), confID) : nullptr;
    return DownloadStep(f, PresentationFolder(confID), QString::fromLatin1(f.value("fname")), account);
}

QString TWebSite::DocumentFolder(int confID) const
{
    return FServer.DataFolder() + QStringLiteral("/documents/") + QString::number(confID);
}

// The caller names an account by number (opid) in its room and gives its password in "pass". A
// "files" field, percent-encoded names separated by '|', deletes those files for operators only,
// skipping names that are not plain. The answer lists the remaining files in name order as
// "name|size|" repeated, part files left out: "a.pdf|1200|b.txt|5|".
QHttpServerResponse TWebSite::ListDocuments(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const int confID = f.value("confid").toInt();
    const int opid = f.value("opid").toInt();
    // The list names its caller by account number and password only.
    const TAccount *account = nullptr;
    for (const TAccount &a : FServer.Config().Accounts)
        if (a.AccountNumber == opid && a.RoomID == confID)
            account = &a;
    if (!account || !CheckPassword(*account, f.value("pass")))
        return Text("ERROR: login failed");
    const QString folder = DocumentFolder(confID);
    if (f.contains("files")) {
        if (!account->IsOperator)
            return Text("ERROR: only operators delete documents");
        for (const QByteArray &encoded : f.value("files").split('|')) {
            const QString name = QString::fromLatin1(QByteArray::fromPercentEncoding(encoded));
            if (IsPlainFileName(name) && QFile::remove(folder + QLatin1Char('/') + name))
                LogFmt(QStringLiteral("Document %s of conference %d deleted by %s"), name, confID, account->Name);
        }
    }
    QByteArray list;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &fi : files)
        if (!fi.fileName().endsWith(QLatin1String(".part")))
            list += fi.fileName().toLatin1() + '|' + QByteArray::number(fi.size()) + '|';
    return Text(list);
}

// flag 1 starts, flag 3 ends and any other value continues; the login must carry the UploadDocs
// right. Names ending in ".part" are refused so a document cannot clash with another upload's part
// file.
QHttpServerResponse TWebSite::UploadDocument(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const int confID = f.value("confid").toInt();
    const int flag = f.value("flag").toInt();
    const QString name = QString::fromLatin1(QByteArray::fromPercentEncoding(f.value("fname")));
    if (!IsPlainFileName(name) || name.endsWith(QLatin1String(".part")))
        return Text("ERROR: invalid file name");
    if (!Authenticate(f.value("user"), f.value("password"), confID, Rights::UploadDocs))
        return Text("ERROR: login failed");
    const QString folder = DocumentFolder(confID);
    const QString final = folder + QLatin1Char('/') + name;
    const QString partial = final + QStringLiteral(".part");
    const qint64 fileSize = f.value("fsize").toLongLong();
    const qint64 position = f.value("position").toLongLong();

    // The quota counts every other file in the folder, other uploads' parts included, but not this
    // document's own final file or part, which it replaces. With a 512 MiB quota and 500 MiB of
    // other files, an fsize of 20 MiB answers "33".
    qint64 stored = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        it.next();
        if (it.filePath() != final && it.filePath() != partial)
            stored += it.fileInfo().size();
    }
    if (fileSize < 0 || stored + fileSize > FServer.Config().DocumentQuota)
        return Text("33");

    // An empty file travels as the final request alone.
    const bool starts = flag == 1 || (flag == 3 && position == 0 && fileSize == 0);
    // A start deletes any earlier part; a continuing chunk needs the part to exist and hold
    // exactly position bytes.
    if (starts) {
        QDir().mkpath(folder);
        QFile::remove(partial);
    } else if (!QFile::exists(partial) || QFileInfo(partial).size() != position) {
        return Text("ERROR: no upload in progress at this position");
    }
    bool escapedOk = false;
    const QByteArray data = FormUnescape(f.value("data"), TUnescape::Lenient, &escapedOk);
    // No chunk may reach past fsize, and after the last chunk the part must hold exactly fsize
    // bytes, else the answer is a size mismatch and the part is kept.
    if (!escapedOk || position != (starts ? 0 : QFileInfo(partial).size()) || position + data.size() > fileSize)
        return Text("ERROR: invalid chunk");
    QFile file(partial);
    if (!file.open(QIODevice::Append) || file.write(data) != data.size())
        return Text("ERROR: cannot write");
    file.close();
    if (flag == 3) {
        if (QFileInfo(partial).size() != fileSize)
            return Text("ERROR: size mismatch");
        QFile::remove(final);
        if (!QFile::rename(partial, final))
            return Text("ERROR: cannot store");
        LogFmt(QStringLiteral("Document %s of conference %d stored"), name, confID);
    }
    return Text("OK");
}

QHttpServerResponse TWebSite::DownloadDocument(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = Fields(request);
    const int confID = f.value("confid").toInt();
    const bool needsLogin = f.value("flag").toInt() != 1;
    const TAccount *account =
        needsLogin ? Authenticate(f.value("user"), f.value("password"), confID, Rights::DownloadDocs) : nullptr;
    return DownloadStep(f, DocumentFolder(confID),
                        QString::fromLatin1(QByteArray::fromPercentEncoding(f.value("fname"))), account);
}

// The picture comes hex-encoded in Upload_File; Upload_Size must equal its decoded length, it must
// load as JPEG, and neither side may exceed 2048 pixels. It is written as "<account name>.jpg" in
// the folder for the account's role, replacing any earlier one.
QHttpServerResponse TWebSite::UploadPicture(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxPictureBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = TWebSite::ParseBody(request.body());
    const TAccount *a = Authenticate(f.value("Upload_name"), f.value("Upload_pass"), 0);
    if (!a)
        return Text("Upload failed: login failed");
    const QByteArray jpeg = QByteArray::fromHex(f.value("Upload_File"));
    QImage image;
    if (jpeg.size() != f.value("Upload_Size").toInt() || !image.loadFromData(jpeg, "JPG") ||
        image.width() > MaxPictureSide || image.height() > MaxPictureSide)
        return Text("Upload failed: not a JPEG picture");
    // The client names its own picture "<name>.jpg"; the role comes from the account, not the form.
    const QString name = a->Name + QStringLiteral(".jpg");
    if (!IsPlainFileName(name))
        return Text("Upload failed: the account name cannot name a file");
    const QString folder = FServer.DataFolder() + QLatin1Char('/') + TConfServer::PictureFolder(a->IsOperator);
    QDir().mkpath(folder);
    QFile out(folder + QLatin1Char('/') + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
        return Text("Upload failed: cannot store");
    LogFmt(QStringLiteral("Picture of %s stored"), a->Name);
    return Text("Upload OK");
}

// Flag 1 answers "OK" and one "id|name|email" line per entry; flag 2 removes the ids in List,
// '|'-separated with empty pieces skipped; flag 3 writes one message per selected entry and stops
// at the first that fails, keeping those already written.
QHttpServerResponse TWebSite::AddressBook(const QHttpServerRequest &request)
{
    if (request.body().size() > MaxBody)
        return QHttpServerResponse(TStatus::PayloadTooLarge);
    const QHash<QByteArray, QByteArray> f = ParseBody(request.body());
    const QByteArray &pass = FServer.Config().AddressBookPass;
    const int32_t opid = f.value("OpID").toInt();
    // The client sends a fixed pass value and no password: the book is only shown to the
    // operator who is logged in from the same address.
    if (pass.isEmpty() || f.value("Pass") != pass || !FServer.OperatorConnectedFrom(opid, request.remoteAddress()))
        return Text("ERROR: not allowed");
    TAddressBook book(FServer.DataFolder(), opid);
    QSet<int32_t> selected;
    for (const QByteArray &id : f.value("List").split('|'))
        if (!id.isEmpty())
            selected.insert(id.toInt());
    switch (f.value("Flag").toInt()) {
    case 1: {
        QByteArray answer = "OK\n";
        for (const TAddressBook::TEntry &e : book.Entries())
            answer += QByteArray::number(e.ID) + '|' + e.Name.toLatin1() + '|' + e.Email.toLatin1() + '\n';
        return Text(answer);
    }
    case 2:
        book.Remove(selected);
        return Text("OK");
    case 3: {
        const QString subject = QUrl::fromPercentEncoding(f.value("Subject"));
        const QString content = QUrl::fromPercentEncoding(f.value("Content"));
        TMailFolder mail(FServer.DataFolder());
        for (const TAddressBook::TEntry &e : book.Entries())
            if (selected.contains(e.ID) &&
                mail.Write(QStringLiteral("message"),
                           QStringLiteral("From operator %1\nTo: %2 <%3>\nSubject: %4\n\n%5\n")
                               .arg(QString::number(opid), e.Name, e.Email, subject, content))
                    .isEmpty())
                return Text("ERROR: cannot write the message");
        return Text("OK");
    }
    default:
        return Text("ERROR: unknown request");
    }
}

// A leading "recordings/", 11 characters, is stripped so both forms name the same file. flag -1
// answers size and CRC-32; flag 1 answers "OK|" and up to 4 MiB from position, with no length
// field; any other flag is an invalid request, and a name that is not plain or not a file answers
// "22".
QHttpServerResponse TWebSite::StreamRecording(const QHttpServerRequest &request)
{
    const QUrlQuery q = request.query();
    QString name = q.queryItemValue(QStringLiteral("fname"), QUrl::FullyDecoded);
    if (name.startsWith(QLatin1String("recordings/")))
        name = name.mid(11);
    const QString file = FServer.DataFolder() + QStringLiteral("/recordings/") + name;
    if (!IsPlainFileName(name) || !QFileInfo(file).isFile())
        return Text("22");
    const int flag = q.queryItemValue(QStringLiteral("flag")).toInt();
    if (flag == -1)
        return Text("OK|" + QByteArray::number(QFileInfo(file).size()) + '|' + Crc32Text(file));
    QFile in(file);
    const qint64 position = q.queryItemValue(QStringLiteral("position")).toLongLong();
    const qint64 size = std::clamp<qint64>(q.queryItemValue(QStringLiteral("size")).toLongLong(), 1, MaxStreamBlock);
    if (flag != 1 || !in.open(QIODevice::ReadOnly) || position < 0 || position > in.size() || !in.seek(position))
        return Text("ERROR: invalid request");
    return QHttpServerResponse("application/octet-stream", "OK|" + in.read(size));
}

} // namespace server
