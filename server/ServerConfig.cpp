/*
 * Reads the server's INI configuration into a TServerConfig, checking each value it reads and
 * throwing EServerConfig with the file name at the first problem. Load reads the [Server] group
 * first, because the wire encoding set there governs the checks on room and account texts. It then
 * reads every [Room<id>] group, then every [Account.<name>] group, since an account must name a
 * configured room and takes that room's rights as its default. Rights texts go through
 * ParseRights. Passwords are kept as salted PBKDF2-SHA256 texts made by HashPassword and checked
 * by VerifyPassword, and CompareVersions orders dotted version texts numerically.
 */
#include "server/ServerConfig.h"

#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

#include "base/LogFile.h"
#include "protocol/Commands.h"

namespace server {

namespace {

// One configuration name for a right and the mask bit it stands for.
struct TRightName {
    const char *Name;
    uint32_t Bit;
};

// ParseRights compares each comma-separated part with every entry here without regard to case, so
// "voice, white board" gives Voice | Whiteboard = 0x2004. NoRecording can be named here although
// "all" leaves it out.
constexpr TRightName RightNames[] = {
    {"Text", Rights::Text},
    {"Voice", Rights::Voice},
    {"Private Room Text", Rights::PrivateText},
    {"Private Room Voice", Rights::PrivateVoice},
    {"White Board", Rights::Whiteboard},
    {"Panoview", Rights::Panoview},
    {"Video Conferencing", Rights::Video},
    {"Co-Browser Control", Rights::CoBrowser},
    {"Annotation Tool", Rights::Annotation},
    {"Screen Pointer", Rights::Pointer},
    {"Synchronize Tools", Rights::SyncTools},
    {"Download Documents", Rights::DownloadDocs},
    {"Upload Documents", Rights::UploadDocs},
    {"No Recording", Rights::NoRecording},
};

// The salt is 16 random bytes and the derived key 32 bytes, the size of one SHA-256 output; in the
// stored text they appear as 32 and 64 hexadecimal characters.
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;

// Returns the setting as one text; a list is joined back with commas so that ParseRights receives
// the comma list it was written as.
QString Joined(const QVariant &v)
{
    // QSettings hands a value with commas back as a list.
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

// Texts that travel inside the 0xFF-separated participant list must not hold that byte, and
// names must fit the login record.
void CheckListText(const QString &fileName, const QString &what, const QString &text, TWireEncoding encoding)
{
    // The test is on the encoded bytes, the form the list carries, so its outcome depends on the
    // configured wire encoding; a NUL character is refused as well, and the error names the file
    // and the setting.
    if (EncodeWireText(text, encoding).contains(FieldSeparator) || text.contains(QChar(0)))
        throw EServerConfig(FormatText(QStringLiteral("%s: %s holds a forbidden character"), {fileName, what}));
}

} // namespace

// Reads a rights text in a fixed order: "all" in any case gives Rights::All, which lacks
// NoRecording; empty or "none" gives 0; a text that parses as a whole number is a mask; anything
// else is read as names. "Text, Voice" gives 0x5, "0x8000" gives NoRecording alone, and "2" throws
// because bit 0x2 is outside Storable.
uint32_t ParseRights(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
        return Rights::All;
    if (t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    // Base 0 follows the C rules: a 0x prefix reads hexadecimal and a leading 0 reads octal, so
    // "010" is 8, the Video bit.
    const qulonglong n = t.toULongLong(&ok, 0);
    if (ok) {
        // Refusing bits outside Storable keeps 0xFF out of every byte of a stored mask and also
        // rejects numbers too large for 32 bits.
        if (n & ~qulonglong(Rights::Storable))
            throw EServerConfig(FormatText(QStringLiteral("rights mask %s holds unknown bits"), {t}));
        return uint32_t(n);
    }
    uint32_t mask = 0;
    // Empty parts, as in "Text,,Voice" or after a trailing comma, are skipped; each remaining part
    // is trimmed and must match a name, or the error quotes it.
    for (const QString &part : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        bool found = false;
        for (const TRightName &r : RightNames) {
            if (name.compare(QLatin1String(r.Name), Qt::CaseInsensitive) == 0) {
                mask |= r.Bit;
                found = true;
            }
        }
        if (!found)
            throw EServerConfig(FormatText(QStringLiteral("unknown right \"%s\""), {name}));
    }
    return mask;
}

// Each call draws a fresh salt from the system generator, so two hashes of one password differ
// while both verify. With the default 20000 iterations the result is "pbkdf2-sha256$20000$", 32
// hex characters of salt, a '$' and 64 hex characters of key.
QByteArray HashPassword(const QByteArray &password, int iterations)
{
    QByteArray salt(SaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations, KeyBytes);
    return "pbkdf2-sha256$" + QByteArray::number(iterations) + '$' + salt.toHex() + '$' + key.toHex();
}

// A stored text that is not four '$'-separated parts with the pbkdf2-sha256 tag, a count from 1 to
// 1000000, a nonempty salt and a 32-byte key yields false rather than an error, so a damaged hash
// only fails logins. The salt may have any nonempty length.
bool VerifyPassword(const QByteArray &stored, const QByteArray &password)
{
    const QList<QByteArray> parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound keeps a damaged configuration from stalling the event loop on every login.
    if (!ok || iterations < 1 || iterations > 1000000)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2]);
    const QByteArray expected = QByteArray::fromHex(parts[3]);
    if (salt.isEmpty() || expected.size() != KeyBytes)
        return false;
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations, KeyBytes);
    // The differences of all 32 bytes are ORed together before one test, so the time taken does
    // not depend on where the first differing byte lies.
    unsigned char diff = 0;
    for (int i = 0; i < KeyBytes; ++i)
        diff |= static_cast<unsigned char>(key[i] ^ expected[i]);
    return diff == 0;
}

// Answers false for a null account, but still runs one full derivation so that both paths take
// about the same time.
bool VerifyAccountPassword(const TAccount *account, const QByteArray &password)
{
    if (account)
        return VerifyPassword(account->PasswordHash, password);
    // The hash of an empty password is made once, on the first unknown name; that first call
    // therefore costs two derivations and later ones one. The check's result is discarded.
    static const QByteArray unknown = HashPassword(QByteArray());
    VerifyPassword(unknown, password);
    return false;
}

// Exact, case-sensitive comparison over the accounts in file order; the pointer points into
// Accounts, and is null when no name matches.
const TAccount *TServerConfig::FindAccount(const QString &name) const
{
    for (const TAccount &a : Accounts)
        if (a.Name == name)
            return &a;
    return nullptr;
}

TServerConfig TServerConfig::Load(const QString &fileName)
{
    // QSettings reads a missing file as an empty one without an error status, so readability is
    // checked first.
    if (!QFileInfo(fileName).isReadable())
        throw EServerConfig(FormatText(QStringLiteral("cannot read configuration %s"), {fileName}));
    QSettings ini(fileName, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw EServerConfig(FormatText(QStringLiteral("%s is not a valid configuration file"), {fileName}));

    // An absent key yields the default unchecked; a present one must parse as a number from lo to
    // hi, else the error names the file, key and range. Callers cast the double to an integer, so
    // "8081.9" for ConferencePort becomes 8081.
    auto number = [&](const QString &key, double def, double lo, double hi) {
        const QVariant v = ini.value(key);
        if (!v.isValid())
            return def;
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (!ok || d < lo || d > hi)
            throw EServerConfig(FormatText(QStringLiteral("%s: %s must be a number from %s to %s"),
                                           {fileName, key, QString::number(lo), QString::number(hi)}));
        return d;
    };
    // Only "true", "yes" (any case) and "1" count as true; every other text, "on" or a typo
    // included, is false without an error.
    auto flag = [&](const QString &key, bool def) {
        const QString v = ini.value(key, def ? QStringLiteral("true") : QStringLiteral("false")).toString().trimmed();
        return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1") ||
               v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    };
    // An absent key yields the default; a ParseRights failure is rethrown with the file name and
    // key in front of its message.
    auto rights = [&](const QString &key, uint32_t def) {
        const QVariant v = ini.value(key);
        if (!v.isValid())
            return def;
        try {
            return ParseRights(Joined(v));
        } catch (const EServerConfig &e) {
            throw EServerConfig(FormatText(QStringLiteral("%s: %s: %s"), {fileName, key, e.Message()}));
        }
    };

    TServerConfig c;
    ini.beginGroup(QStringLiteral("Server"));
    const QString address = ini.value(QStringLiteral("ListenAddress"), QStringLiteral("127.0.0.1")).toString();
    if (!c.ListenAddress.setAddress(address))
        throw EServerConfig(FormatText(QStringLiteral("%s: ListenAddress %s is not an address"), {fileName, address}));
    c.ConferencePort = int(number(QStringLiteral("ConferencePort"), 8081, 0, 65535));
    c.WebPort = int(number(QStringLiteral("WebPort"), 8080, 0, 65535));
    c.WebBaseUrl = ini.value(QStringLiteral("WebBaseUrl")).toString();
    c.ReceiveTimeoutSec = number(QStringLiteral("ReceiveTimeout"), 240, 0.05, 86400);
    c.PingIntervalSec = number(QStringLiteral("PingInterval"), 60, 0.05, 86400);
    c.InvitationTimeoutSec = number(QStringLiteral("InvitationTimeout"), 60, 0.05, 86400);
    c.ClockEchoTimeoutSec = number(QStringLiteral("ClockEchoTimeout"), 2, 0.05, 60);
    c.MaxOutputQueue = qint64(number(QStringLiteral("MaxOutputQueue"), 20 * 1024 * 1024, 4096, 1024.0 * 1024 * 1024));
    c.MaxPrivateRooms = int(number(QStringLiteral("MaxPrivateRooms"), 8, 0, 1000));
    c.DocumentQuota = qint64(number(QStringLiteral("DocumentQuota"), 512.0 * 1024 * 1024, 0, 1e13));
    c.MinimumClientVersion = ini.value(QStringLiteral("MinimumClientVersion")).toString();
    c.CurrentClientVersion = ini.value(QStringLiteral("CurrentClientVersion")).toString();
    c.GeneratePictures = flag(QStringLiteral("GeneratePictures"), false);
    c.MovieQuota = qint64(number(QStringLiteral("MovieQuota"), 1024.0 * 1024 * 1024, 0, 1e13));
    c.LoginTokenKey = uint8_t(number(QStringLiteral("LoginTokenKey"), 0x5A, 0, 255));
    c.AddressBookPass = ini.value(QStringLiteral("AddressBookPass")).toString().toLatin1();
    // The default is the name of the TServerConfig default encoding, so an absent WireEncoding
    // keeps Windows-1252; a text ParseWireEncoding does not accept throws.
    const QString encoding = ini.value(QStringLiteral("WireEncoding"), WireEncodingName(c.WireEncoding)).toString();
    if (const std::optional<TWireEncoding> e = ParseWireEncoding(encoding))
        c.WireEncoding = *e;
    else
        throw EServerConfig(FormatText(QStringLiteral("%s: WireEncoding must be Windows-1252 or UTF-8, not \"%s\""),
                                       {fileName, encoding}));
    // The group is closed before childGroups, which lists the groups below the current one.
    ini.endGroup();

    // At most nine digits keep every id below 2^31, so toInt cannot overflow; "Room0" fits the
    // pattern but yields 0 and is refused below.
    static const QRegularExpression roomGroup(QStringLiteral("^Room(\\d{1,9})$"));
    static const QRegularExpression accountGroup(QStringLiteral("^Account\\.(.+)$"));
    // One group list is scanned twice: rooms first, because each account must name a configured
    // room and takes its GlobalRights as default.
    const QStringList groups = ini.childGroups();
    for (const QString &g : groups) {
        const QRegularExpressionMatch m = roomGroup.match(g);
        if (!m.hasMatch())
            continue;
        TRoomConfig r;
        r.ConfID = m.captured(1).toInt();
        if (r.ConfID <= 0)
            throw EServerConfig(FormatText(QStringLiteral("%s: room ids must be positive"), {fileName}));
        ini.beginGroup(g);
        // Without a Title the room is shown under its group name, such as "Room12".
        r.Title = ini.value(QStringLiteral("Title"), g).toString();
        r.StartPage = ini.value(QStringLiteral("StartPage")).toString();
        r.VoiceQuality = int(number(QStringLiteral("VoiceQuality"), 2, 0, 10));
        r.VoiceComplexity = int(number(QStringLiteral("VoiceComplexity"), 10, 1, 10));
        r.VideoWidth = int(number(QStringLiteral("VideoWidth"), 320, 160, 720));
        r.VideoHeight = int(number(QStringLiteral("VideoHeight"), 240, 120, 540));
        r.MaxUsers = int(number(QStringLiteral("MaxUsers"), 50, 0, 100000));
        r.RoomLogins = flag(QStringLiteral("RoomLogins"), true);
        r.ConferenceLogging = flag(QStringLiteral("ConferenceLogging"), false);
        r.VideoMail = flag(QStringLiteral("VideoMail"), false);
        r.GlobalRights = rights(QStringLiteral("GlobalRights"), Rights::All);
        ini.endGroup();
        // Title and StartPage are checked only after the [Server] group has fixed the wire
        // encoding they travel in.
        CheckListText(fileName, g + QStringLiteral("/Title"), r.Title, c.WireEncoding);
        CheckListText(fileName, g + QStringLiteral("/StartPage"), r.StartPage, c.WireEncoding);
        // Two groups whose digits give one id, such as Room7 and Room07, leave the one read later
        // in Rooms.
        c.Rooms[r.ConfID] = r;
    }
    if (c.Rooms.empty())
        throw EServerConfig(FormatText(QStringLiteral("%s: no room is configured ([Room<id>])"), {fileName}));

    // An account without AccountNumber gets one more than the highest number seen so far in group
    // order: accounts read as (none), 10, (none) get 1, 10 and 11.
    int32_t nextAccount = 1;
    for (const QString &g : groups) {
        const QRegularExpressionMatch m = accountGroup.match(g);
        if (!m.hasMatch())
            continue;
        TAccount a;
        a.Name = m.captured(1);
        // The group pattern needs at least one character, so a name is 1 to 32 encoded bytes; it
        // must also be representable in the wire encoding and carry no leading or trailing blanks.
        if (!FitsWireEncoding(a.Name, c.WireEncoding) || EncodeWireText(a.Name, c.WireEncoding).size() > 32 ||
            a.Name != a.Name.trimmed())
            throw EServerConfig(FormatText(QStringLiteral("%s: account name \"%s\" must be 1 to 32 bytes in the wire "
                                                          "encoding without surrounding blanks"),
                                           {fileName, a.Name}));
        ini.beginGroup(g);
        a.PasswordHash = ini.value(QStringLiteral("PasswordHash")).toString().toLatin1();
        const QString role = ini.value(QStringLiteral("Role"), QStringLiteral("user")).toString();
        a.IsOperator = role.compare(QLatin1String("operator"), Qt::CaseInsensitive) == 0;
        if (!a.IsOperator && role.compare(QLatin1String("user"), Qt::CaseInsensitive) != 0)
            throw EServerConfig(FormatText(QStringLiteral("%s: %s: Role must be operator or user"), {fileName, g}));
        bool ok = false;
        // A missing or non-numeric Room falls back to the only room when exactly one is
        // configured; otherwise it must be the id of a configured room.
        a.RoomID = ini.value(QStringLiteral("Room")).toString().toInt(&ok);
        if (!ok && c.Rooms.size() == 1)
            a.RoomID = c.Rooms.begin()->first;
        else if (!ok || !c.Rooms.count(a.RoomID))
            throw EServerConfig(FormatText(QStringLiteral("%s: %s: Room names no configured room"), {fileName, g}));
        a.AccountNumber = int32_t(number(QStringLiteral("AccountNumber"), nextAccount, 1, 2147483647.0));
        nextAccount = std::max(nextAccount, a.AccountNumber) + 1;
        a.City = ini.value(QStringLiteral("City")).toString();
        a.Country = ini.value(QStringLiteral("Country")).toString();
        a.Picture = ini.value(QStringLiteral("Picture")).toString();
        // Without Rights the account starts with its room's configured GlobalRights.
        a.Rights = rights(QStringLiteral("Rights"), c.Rooms[a.RoomID].GlobalRights);
        ini.endGroup();
        // Only the prefix is checked here; a hash whose other parts are malformed loads and then
        // fails every login through VerifyPassword.
        if (!a.PasswordHash.startsWith("pbkdf2-sha256$"))
            throw EServerConfig(FormatText(
                QStringLiteral("%s: %s: PasswordHash missing (make one with veltari-server --hash-password)"),
                {fileName, g}));
        // The name is tested again here for the list separator, alongside city, country and
        // picture.
        for (const QString &t : {a.Name, a.City, a.Country, a.Picture})
            CheckListText(fileName, g, t, c.WireEncoding);
        // Picture must name a file directly inside its picture folder: no separator and no leading
        // dot.
        if (a.Picture.contains(QLatin1Char('/')) || a.Picture.contains(QLatin1Char('\\')) ||
            a.Picture.startsWith(QLatin1Char('.')))
            throw EServerConfig(FormatText(QStringLiteral("%s: %s: Picture must be a plain file name"), {fileName, g}));
        c.Accounts.push_back(a);
    }
    if (c.Accounts.empty())
        throw EServerConfig(FormatText(QStringLiteral("%s: no account is configured ([Account.<name>])"), {fileName}));
    return c;
}

int CompareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace server
