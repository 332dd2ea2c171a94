#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>

class TUser;

// ---- Picture cache ------------------------------------------------------------------------------

// "Cache" in the per-user cache folder (beside the program when it runs portable).
QString PictureCacheFolder();
// Cache folder + field 16 + "-" + field 17 + picture file name; empty when the server's names would
// leave the folder or make no plain file name.
QString PictureCacheFile(const TUser &user, const QString &folder = PictureCacheFolder());
// The participant's picture on the web site: "%s/uploads/operators/%s" or "%s/uploads/users/%s".
QString PictureUrl(const QString &basicURL, const TUser &user);

// Cache files are kept scrambled with a keystream that depends on the file's size; the same call
// unscrambles.
QByteArray ScramblePicture(QByteArray bytes);
// Decodes a picture by the format its file name's extension names (or, byContent, by what the bytes
// are); a null image when the bytes are not such a picture or are too large for a picture here.
QImage DecodePicture(const QByteArray &bytes, const QString &fileName, bool byContent = false);
inline constexpr qint64 MaxPictureBytes = 4 * 1024 * 1024;
inline constexpr int MaxPictureSide = 4096;

bool WriteCachedPicture(const QString &cacheFile, const QByteArray &bytes);
// A null image when the file is missing or does not decode.
QImage ReadCachedPicture(const QString &cacheFile, const QString &pictureFile);

// ---- Picture downloader -------------------------------------------------------------------------

struct TPictureRequest {
    int Serial = 0; // the participant's record
    QString Url;
    QString CacheFile; // empty: the picture is kept in memory only, decoded by its content
    QString PictureFile;
};

struct TPictureResult {
    int Serial = 0;
    bool Ok = false;
    QImage Picture;
};

// The background picture downloader of one window: participants are taken first in, first out;
// each result is handed to the owner thread. The thread never touches a participant record: it
// works on copies of what it needs, so a record may leave its list at any time.
class TImgThread : public QThread {
    Q_OBJECT
public:
    static constexpr int TimeoutSeconds = 30;

    explicit TImgThread(const QString &proxy, QObject *parent = nullptr);
    ~TImgThread() override;

    void Queue(TPictureRequest request);
    // Sets the stop event, aborts a running request and waits for the thread.
    void Stop();

    // Raised in the owner thread after each participant.
    std::function<void(const TPictureResult &result)> OnPictureDownloaded;

protected:
    void run() override;

private:
    QString FProxy;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TPictureRequest> FQueue;
    bool FStop = false;
};

// ---- Web pictures -------------------------------------------------------------------------------

// Pictures of the web by address (the chat's emoticons), fetched by a picture downloader of their
// own and kept in memory; a picture that cannot be had stays empty rather than being asked for
// again. Only http and https addresses are fetched: nothing is read from local files.
class TWebPictures : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxCachedPictures = 256;

    // proxy: the "/proxy:" value.
    explicit TWebPictures(const QString &proxy, QObject *parent = nullptr);
    ~TWebPictures() override;

    // The picture when it has arrived (null when it could not be had); none while it is on its way
    // or not to be fetched. The first ask starts the download.
    std::optional<QImage> Picture(const QUrl &url);

signals:
    // Raised for each picture that arrived and decoded.
    void PictureArrived(const QUrl &url, const QImage &picture);

private:
    QString FProxy;
    std::unique_ptr<TImgThread> FDownloader;
    QHash<QUrl, QImage> FPictures;
    QHash<int, QUrl> FPending; // by request serial
    int FNextSerial = 0;
};
