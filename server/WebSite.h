#pragma once

#include <map>

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>

#include "base/VeltariError.h"
#include "server/Pictures.h"

namespace server {

class TConfServer;
struct TAccount;

VELTARI_DECLARE_ERROR(EWebSite);

// The conference web site: start pages, participant pictures, emoticons, presentation
// transfers and the pages the client opens in the system's browser.
class TWebSite : public QObject {
    Q_OBJECT
public:
    TWebSite(TConfServer &server, QObject *parent = nullptr);
    // Throws EWebSite when the port cannot be opened; returns the port in use.
    quint16 Listen(const QHostAddress &address, quint16 port);

    // "name=value&..." with values taken as they stand; "data" runs to the end of the body.
    static QHash<QByteArray, QByteArray> ParseBody(const QByteArray &body);
    // A name that stays inside its folder: no separators, no "..", no leading dot, no controls.
    static bool IsPlainFileName(const QString &name);
    // The "/login:" token the client starts with (meltrix /login:TOKEN), masked with key.
    static QString LoginToken(const QString &name, const QString &password, bool isOperator, quint8 key);

private:
    QHttpServerResponse Page(const QString &title, const QString &body) const;
    QHttpServerResponse ServeFile(const QString &folder, const QString &name) const;
    QHttpServerResponse StartPage(const QHttpServerRequest &request) const;
    QHttpServerResponse ControlPanel(const QHttpServerRequest &request);
    QHttpServerResponse UploadPresentation(const QHttpServerRequest &request);
    QHttpServerResponse DownloadPresentation(const QHttpServerRequest &request);
    QHttpServerResponse ListDocuments(const QHttpServerRequest &request);
    QHttpServerResponse UploadDocument(const QHttpServerRequest &request);
    QHttpServerResponse DownloadDocument(const QHttpServerRequest &request);
    QHttpServerResponse UploadPicture(const QHttpServerRequest &request);
    QHttpServerResponse AddressBook(const QHttpServerRequest &request);
    QHttpServerResponse UploadMovie(const QHttpServerRequest &request);
    QHttpServerResponse AccountLogin(const QHttpServerRequest &request);
    QHttpServerResponse StreamRecording(const QHttpServerRequest &request);
    QHttpServerResponse TranslatePage(const QHttpServerRequest &request) const;
    // The chunk steps that presentation and movie uploads share: flag 0 starts (with a login),
    // 1 continues at the stored size, 2 stores (with a login). key names the upload in progress.
    QHttpServerResponse UploadStep(const QHash<QByteArray, QByteArray> &f, const QString &key, const QString &final,
                                   qint64 maxSize, const TAccount *account);
    QString MovieFolder(int confID) const;
    qint64 MovieSpaceLeft(int confID) const;
    // The probe, open and chunk steps that presentations and documents share.
    QHttpServerResponse DownloadStep(const QHash<QByteArray, QByteArray> &f, const QString &folder, const QString &name,
                                     const TAccount *account);
    // The account when the password is right, it belongs to the room (0: any) and, for a user,
    // the room grants it every bit of the right (0: none needed).
    const TAccount *Authenticate(const QByteArray &user, const QByteArray &password, int confID, uint32_t right = 0);
    bool CheckPassword(const TAccount &account, const QByteArray &password);
    QString PresentationFolder(int confID) const;
    QString DocumentFolder(int confID) const;

    struct TUpload {
        QString Partial; // the file being written
        qint64 Size = 0;
    };

    TConfServer &FServer;
    QHttpServer FHttp;
    QList<TEmoticon> FEmoticons;
    std::map<QString, TUpload> FUploads;
    QHash<QByteArray, QString> FDownloads; // internal name -> file
    QList<QByteArray> FDownloadOrder;
    // Chunked transfers send the password with every request; a verified pair is remembered for
    // a while so that a large file does not cost one key derivation per chunk.
    QHash<QByteArray, qint64> FVerified; // digest of name and password -> expiry
};

} // namespace server
