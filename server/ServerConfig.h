#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "base/VeltariError.h"
#include "base/WireText.h"

namespace server {

VELTARI_DECLARE_ERROR(EServerConfig);

// Rights bits of the participant rights mask.
namespace Rights {
constexpr uint32_t Text = 0x00001;
constexpr uint32_t Voice = 0x00004;
constexpr uint32_t Video = 0x00008;
constexpr uint32_t CoBrowser = 0x00010;
constexpr uint32_t PrivateText = 0x00100;
constexpr uint32_t PrivateVoice = 0x00400;
constexpr uint32_t Whiteboard = 0x02000;
constexpr uint32_t Panoview = 0x04000;
constexpr uint32_t NoRecording = 0x08000;
constexpr uint32_t Annotation = 0x10000;
constexpr uint32_t Pointer = 0x20000;
constexpr uint32_t SyncTools = 0x40000;
constexpr uint32_t DownloadDocs = 0x80000;
constexpr uint32_t UploadDocs = 0x100000;
// Every right a participant can be granted.
constexpr uint32_t All = Text | Voice | Video | CoBrowser | PrivateText | PrivateVoice | Whiteboard | Panoview |
                         Annotation | Pointer | SyncTools | DownloadDocs | UploadDocs;
// What a stored mask may hold. The participant list carries the mask as raw bytes inside a field
// list separated by 0xFF; with only these bits no byte of a mask can ever be 0xFF.
constexpr uint32_t Storable = All | NoRecording;
} // namespace Rights

// Parses "all", a number (decimal or 0x hexadecimal) or a comma list of right names ("Text",
// "Voice", "Video Conferencing", ...). Throws EServerConfig.
uint32_t ParseRights(const QString &text);

// Salted PBKDF2-SHA256: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
QByteArray HashPassword(const QByteArray &password, int iterations = 20000);
bool VerifyPassword(const QByteArray &stored, const QByteArray &password);
// The bytes a password is hashed and verified as: its UTF-8 form, whatever encoding it came in,
// so that one PasswordHash serves the wire, the web site and --hash-password alike.
inline QByteArray AccountPassword(const QString &password) { return password.toUtf8(); }

struct TAccount;
// VerifyPassword for an account that may not exist: an unknown name costs as much time as a known
// one, so the answer's delay does not tell which names exist.
bool VerifyAccountPassword(const TAccount *account, const QByteArray &password);

struct TAccount {
    QString Name;
    QByteArray PasswordHash;
    bool IsOperator = false;
    int32_t RoomID = 0;
    int32_t AccountNumber = 0;
    QString City;
    QString Country;
    QString Picture;     // file name under the data folder's uploads/operators or uploads/users
    uint32_t Rights = 0; // a user's initial individual mask
};

struct TRoomConfig {
    int32_t ConfID = 0;
    QString Title;
    QString StartPage; // empty: the web site's own page for the room
    int VoiceQuality = 2;
    int VoiceComplexity = 10;
    int VideoWidth = 320;
    int VideoHeight = 240;
    int MaxUsers = 50;
    bool RoomLogins = true;
    bool ConferenceLogging = false;
    bool VideoMail = false;
    uint32_t GlobalRights = Rights::All;
};

struct TServerConfig {
    QHostAddress ListenAddress = QHostAddress(QHostAddress::LocalHost);
    int ConferencePort = 8081;
    int WebPort = 8080;
    QString WebBaseUrl; // empty: http://<address the client reached>:<web port>
    double ReceiveTimeoutSec = 240;
    double PingIntervalSec = 60;
    double InvitationTimeoutSec = 60;
    double ClockEchoTimeoutSec = 2;
    qint64 MaxOutputQueue = 20 * 1024 * 1024;
    int MaxPrivateRooms = 8;                    // open at once per participant
    qint64 DocumentQuota = 512ll * 1024 * 1024; // bytes of document center files per room
    QString MinimumClientVersion;
    QString CurrentClientVersion;
    bool GeneratePictures = false;
    qint64 MovieQuota = 1024ll * 1024 * 1024; // bytes of video e-mail per room
    uint8_t LoginTokenKey = 0x5A;             // the byte the account login token is masked with
    QByteArray AddressBookPass;               // the fixed value the client sends; empty: no address book
    // Texts in packets; account names and passwords are compared as the texts they decode to.
    TWireEncoding WireEncoding = TWireEncoding::Windows1252;

    std::map<int32_t, TRoomConfig> Rooms;
    std::vector<TAccount> Accounts;

    const TAccount *FindAccount(const QString &name) const;

    // Throws EServerConfig with the file name and what is wrong.
    static TServerConfig Load(const QString &fileName);
};

// -1, 0 or 1 as a dotted version text is lower, equal or higher than another ("5.9.6.3.0").
int CompareVersions(const QString &a, const QString &b);

} // namespace server
