/*
 * Builds cache paths and download addresses for participant pictures, and stores cached pictures
 * scrambled on disk. Picture bytes are decoded under size limits. TImgThread is a lazily started
 * worker that takes TPictureRequest items from a mutex-guarded queue and fetches each with an HTTP
 * client it creates itself. It decodes each reply, writes it to the cache when a cache file is
 * given, and posts a TPictureResult back to the owner thread. TWebPictures drives its own
 * TImgThread to fetch web pictures by address. It keeps finished ones, including failures, in
 * memory and matches each result to its address by request serial.
 */
#include "client/UserPictures.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QUrl>

#include "base/HttpRequests.h"
#include "base/LogFile.h"
#include "base/Paths.h"
#include "client/Users.h"

QString PictureCacheFolder() { return CacheFolder() + QStringLiteral("/Cache"); }

// Rejects anything that could name another folder or is not a single file name: path separators,
// NUL, "." and "..", and empty or overlong names.
static bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QString PictureCacheFile(const TUser &user, const QString &folder)
{
    if (!IsPlainFileName(user.PictureFile))
        return {};
    // Both the server's picture name and the combined name are checked: a clean PictureFile with
    // CachePart1 "a/b" still yields "a/b-..." and is refused here.
    const QString name = user.CachePart1 + QLatin1Char('-') + user.CachePart2 + user.PictureFile;
    if (!IsPlainFileName(name))
        return {};
    return folder + QLatin1Char('/') + name;
}

// The server's file name is percent-encoded as a whole, so "a b/c.png" becomes "a%20b%2Fc.png" and
// stays one path segment under the uploads folder.
QString PictureUrl(const QString &basicURL, const TUser &user)
{
    // Encoded, so that a name cannot step out of the folder or add a query.
    return basicURL + (user.IsOperator ? QStringLiteral("/uploads/operators/") : QStringLiteral("/uploads/users/")) +
           QString::fromLatin1(QUrl::toPercentEncoding(user.PictureFile));
}

QByteArray ScramblePicture(QByteArray bytes)
{
    // The seed depends only on the byte count, so the same size gives the same keystream. Each
    // byte is XORed with the top byte of a state stepped once per byte, so a second call with the
    // same bytes undoes the first.
    uint32_t state = uint32_t(bytes.size()) * 2654435761u + 0x9E3779B9u;
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(uint8_t(c) ^ uint8_t(state >> 24));
    }
    return bytes;
}

QImage DecodePicture(const QByteArray &bytes, const QString &fileName, bool byContent)
{
    if (bytes.isEmpty() || bytes.size() > MaxPictureBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Without byContent the extension alone picks the reader: "Photo.JPG" asks for "jpg", and a
    // file whose bytes are another format fails to decode.
    const QByteArray format = byContent ? QByteArray() : QFileInfo(fileName).suffix().toLower().toLatin1();
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(byContent);
    // The header size is read before any pixels, so a picture over MaxPictureSide on either side
    // is refused without being decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

bool WriteCachedPicture(const QString &cacheFile, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier cache file as it was.
    QDir().mkpath(QFileInfo(cacheFile).absolutePath());
    QSaveFile file(cacheFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ScramblePicture(bytes));
    return file.commit();
}

QImage ReadCachedPicture(const QString &cacheFile, const QString &pictureFile)
{
    QFile file(cacheFile);
    // An empty path, a missing file (size 0, open fails) or a file over MaxPictureBytes gives a
    // null image before anything is read.
    if (cacheFile.isEmpty() || file.size() > MaxPictureBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return DecodePicture(ScramblePicture(file.readAll()), pictureFile);
}

// ---- TImgThread ---------------------------------------------------------------------------------

TImgThread::TImgThread(const QString &proxy, QObject *parent) : QThread(parent), FProxy(proxy) {}

TImgThread::~TImgThread() { Stop(); }

// Requests after Stop are dropped. The thread is started on the first request and left running,
// waiting for more.
void TImgThread::Queue(TPictureRequest request)
{
    {
        std::lock_guard lock(FLock);
        if (FStop)
            return;
        FQueue.push_back(std::move(request));
    }
    FWake.notify_one();
    if (!isRunning())
        start(QThread::LowPriority);
}

// FStop is never reset, so after Stop the thread cannot be restarted through Queue. The cleared
// queue means pending requests get no result.
void TImgThread::Stop()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
        FQueue.clear();
    }
    FWake.notify_all();
    wait();
}

void TImgThread::run()
{
    // The client is created inside the worker thread because a QNetworkAccessManager must be used
    // from the thread that created it. If creation fails, the thread ends and queued requests
    // never get a result.
    std::unique_ptr<QNetworkAccessManager> client;
    try {
        client = CreateHttpClient(FProxy);
    } catch (const EVeltari &e) {
        LogFmt(QStringLiteral("Picture downloader: %s"), e.Message());
        return;
    }
    for (;;) {
        TPictureRequest request;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            request = std::move(FQueue.front());
            FQueue.pop_front();
        }
        TPictureResult result;
        result.Serial = request.Serial;
        try {
            // Checked by HttpRequest while the request runs, so Stop aborts a download in progress
            // instead of waiting for the timeout.
            const THttpCancel cancelled = [this] {
                std::lock_guard lock(FLock);
                return FStop;
            };
            const THttpResult reply = HttpRequest(*client, request.Url, nullptr, TimeoutSeconds, cancelled);
            if (reply.Ok() && !reply.Body.isEmpty()) {
                // A request with a cache file is decoded by its extension and counts only if it is
                // also written to the cache. A request without one is decoded by content and kept
                // in memory.
                const bool cached = !request.CacheFile.isEmpty();
                result.Picture = DecodePicture(reply.Body, request.PictureFile, !cached);
                result.Ok = !result.Picture.isNull() && (!cached || WriteCachedPicture(request.CacheFile, reply.Body));
            }
        } catch (const std::exception &e) {
            LogFmt(QStringLiteral("Picture download of %s failed: %s"), request.Url, QString::fromUtf8(e.what()));
        }
        if (!result.Ok)
            result.Picture = QImage();
        // Queued to this object, which lives in the owner thread, so OnPictureDownloaded runs
        // there. Every request, failed or not, posts a result, with a null picture on failure.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (OnPictureDownloaded)
                    OnPictureDownloaded(result);
            },
            Qt::QueuedConnection);
    }
}

// ---- TWebPictures -------------------------------------------------------------------------------

TWebPictures::TWebPictures(const QString &proxy, QObject *parent) : QObject(parent), FProxy(proxy) {}

TWebPictures::~TWebPictures() = default;

std::optional<QImage> TWebPictures::Picture(const QUrl &url)
{
    // Only web addresses are fetched; file and other schemes get no picture and no download.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    const auto cached = FPictures.constFind(url);
    // A stored entry is returned even when null, so a failed picture is not asked for again.
    if (cached != FPictures.constEnd())
        return cached.value();
    // Pending downloads count toward the limit: with 200 stored and 56 pending, a new address is
    // refused and asked about again later.
    if (std::find(FPending.cbegin(), FPending.cend(), url) != FPending.cend() ||
        FPictures.size() + FPending.size() >= MaxCachedPictures)
        return std::nullopt;
    // The downloader is made on the first fetch. A proxy setting that ProxyFromSetting rejects
    // leaves it unmade, so each later call retries and logs again.
    if (!FDownloader) {
        try {
            ProxyFromSetting(FProxy);
        } catch (const EVeltari &e) {
            LogFmt(QStringLiteral("Chat pictures: %s"), e.Message());
            return std::nullopt;
        }
        FDownloader = std::make_unique<TImgThread>(FProxy);
        FDownloader->OnPictureDownloaded = [this](const TPictureResult &result) {
            // The serial finds the address the result belongs to; the picture is stored even when
            // null, and only a decoded one is announced.
            const QUrl arrived = FPending.take(result.Serial);
            FPictures.insert(arrived, result.Picture);
            if (!result.Picture.isNull())
                emit PictureArrived(arrived, result.Picture);
        };
    }
    // The request has no cache file, so the picture is decoded by content and stays in memory
    // only.
    const int serial = ++FNextSerial;
    FPending.insert(serial, url);
    FDownloader->Queue({serial, url.toString(QUrl::FullyEncoded), QString(), url.fileName()});
    return std::nullopt;
}
