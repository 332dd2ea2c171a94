/*
 * Performs blocking GET and POST requests with Qt's network classes. HttpRequest sends the
 * request, then runs a local QEventLoop that readyRead, metaDataChanged, finished, a deadline
 * timer and an optional cancel poll can each quit. Afterwards it turns the reason the wait ended
 * into a THttpResult. The other request functions wrap it and differ in whether they catch
 * exceptions and own the client. ProxyFromSetting parses the proxy value that CreateHttpClient
 * applies, and MaskPasswords hides form values for the log.
 */
#include "base/HttpRequests.h"

#include <exception>

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int CancelPollMs = 20;

// Qt reports HTTP statuses above 200 as errors from 201 on; below that lie the transport and
// proxy failures, after which the answer is incomplete.
bool TransferFailed(QNetworkReply::NetworkError error, int statusCode)
{
    // For example, a 404 arrives as ContentNotFoundError (203) with status 404, which is a
    // complete answer. A refused connection is code 1 with status 0, which is a failed transfer.
    return error != QNetworkReply::NoError && (statusCode == 0 || int(error) < 201);
}

} // namespace

THttpResult HttpRequest(QNetworkAccessManager &client, const QString &url, QIODevice *postBody, int timeoutSeconds,
                        const THttpCancel &cancelled)
{
    // Replies are delivered on the client's thread, so the local loop below would never see them
    // if another thread owned the client.
    if (client.thread() != QThread::currentThread())
        throw EHttpRequest("The web client belongs to another thread");
    QByteArray body;
    if (postBody) {
        if (!postBody->isReadable())
            throw EHttpRequest("The request body is not readable");
        // The body is read whole before sending, so a device positioned part way posts only its
        // remaining bytes.
        body = postBody->readAll();
    }

    THttpResult result;
    QNetworkRequest request{QUrl(url)};
    // A redirect is an answer other than 200 like any other: callers tell "moved" from "failed".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(client.post(request, body));
    } else {
        reply.reset(client.get(request));
    }

    QEventLoop loop;
    bool done = false;
    bool tooLarge = false;
    bool gaveUp = false;
    std::exception_ptr cancelError;
    auto statusCode = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Runs on every readyRead and once more after finished. Passing HttpMaxReplySize ends the
    // wait, so the reply is aborted below instead of growing further.
    auto takeData = [&] {
        result.Body += reply->readAll();
        if (result.Body.size() > HttpMaxReplySize) {
            tooLarge = true;
            loop.quit();
        }
    };
    // An exception from the caller's cancel check must not escape a Qt slot. It is kept, counted
    // as a cancellation, and rethrown after the reply is cleaned up.
    auto isCancelled = [&] {
        if (!cancelled)
            return false;
        try {
            return cancelled();
        } catch (...) {
            cancelError = std::current_exception();
            return true;
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, takeData);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const int status = statusCode();
        // A status other than 200 ends the wait as soon as the headers arrive, so its body is
        // never waited for. The reply is aborted below, and ErrorText names the status.
        if (status != 0 && status != 200)
            loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    // For example, 30 seconds arms 30000 ms, while 0, a negative value or anything above a day
    // arms 86400000 ms.
    deadline.start(
        1000 * (timeoutSeconds > 0 ? qMin(timeoutSeconds, HttpDefaultDeadlineSeconds) : HttpDefaultDeadlineSeconds));
    QTimer poll;
    if (cancelled) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (isCancelled())
                loop.quit();
        });
        poll.start(CancelPollMs);
    }
    // A check that is already true skips the loop, and the reply is then aborted as cancelled.
    if (!isCancelled())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // Disconnected before abort, so the finished signal that abort raises cannot set done or touch
    // these locals after the loop.
    QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
    result.StatusCode = statusCode();
    // A reply is kept only when it finished and is not oversized. The final takeData collects data
    // that arrived along with finished, and that data can still push the body over the cap.
    // ErrorText is filled for HTTP error statuses too, while Finished stays true for them.
    if (done && !tooLarge) {
        takeData();
        result.Finished = !tooLarge && !TransferFailed(reply->error(), result.StatusCode);
        if (reply->error() != QNetworkReply::NoError)
            result.ErrorText = reply->errorString();
    } else {
        // The reasons are checked in this order. A reply that grew too large before the deadline
        // therefore reports its size, not a timeout.
        reply->abort();
        if (tooLarge)
            result.ErrorText = QStringLiteral("Reply too large");
        else if (gaveUp)
            result.ErrorText = QStringLiteral("Timed out");
        else if (result.StatusCode != 0 && result.StatusCode != 200)
            result.ErrorText = QStringLiteral("Status %1").arg(result.StatusCode);
        else
            result.ErrorText = QStringLiteral("Cancelled");
    }
    if (cancelError)
        std::rethrow_exception(cancelError);
    return result;
}

QByteArray HttpGetText(QNetworkAccessManager &client, const QString &url, int timeoutSeconds,
                       const THttpCancel &cancelled)
{
    try {
        const THttpResult result = HttpRequest(client, url, nullptr, timeoutSeconds, cancelled);
        // Any exception, such as the thread check or one from the cancel check, also yields the
        // empty text; HttpPostStream lets exceptions through.
        return result.Ok() ? result.Body : QByteArray();
    } catch (...) {
        return QByteArray();
    }
}

QByteArray HttpPostStream(QNetworkAccessManager &client, const QString &url, QIODevice &body, int timeoutSeconds,
                          const THttpCancel &cancelled)
{
    const THttpResult result = HttpRequest(client, url, &body, timeoutSeconds, cancelled);
    return result.Ok() ? result.Body : QByteArray();
}

QByteArray HttpPostStream(QNetworkAccessManager &client, const QString &url, const QByteArray &body, int timeoutSeconds,
                          const THttpCancel &cancelled)
{
    // QBuffer needs a modifiable array, so the caller's const body is copied.
    QByteArray copy = body;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    return HttpPostStream(client, url, device, timeoutSeconds, cancelled);
}

QByteArray HttpGetOnce(const QString &url, int timeoutSeconds, const QString &proxy)
{
    const std::unique_ptr<QNetworkAccessManager> client = CreateHttpClient(proxy);
    THttpResult result;
    try {
        // Exceptions become an empty result and are reported as "Error 0 while retrieving" with
        // the URL. A bad proxy value still raises its own error from CreateHttpClient above.
        result = HttpRequest(*client, url, nullptr, timeoutSeconds);
    } catch (const std::exception &) {
        result = THttpResult();
    }
    if (!result.Ok())
        throw EHttpRequest(QStringLiteral("Error %1 while retrieving %2").arg(QString::number(result.StatusCode), url));
    return result.Body;
}

QNetworkProxy ProxyFromSetting(const QString &proxy)
{
    const QString text = proxy.trimmed();
    if (text.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
    // Only plain http proxies pass. Any other scheme, an empty host, a path beyond "/", a query or
    // a fragment is rejected. A user name and password in the address are carried into the proxy.
    const bool valid = url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
                       !url.host().isEmpty() && url.port(80) > 0 &&
                       (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() &&
                       !url.hasFragment();
    if (!valid)
        throw EHttpRequest(QStringLiteral("Invalid proxy address: %1").arg(proxy));
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(80)), url.userName(), url.password());
}

std::unique_ptr<QNetworkAccessManager> CreateHttpClient(const QString &proxy)
{
    const QNetworkProxy networkProxy = ProxyFromSetting(proxy);
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setProxy(networkProxy);
    return client;
}

QString MaskPasswords(const QString &body)
{
    QStringList pieces = body.split(QLatin1Char('&'));
    for (QString &piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = piece.left(eq);
        // The name is also checked percent-decoded, so "p%61ss=x" becomes "p%61ss=***". Pieces
        // without '=' are left unchanged.
        if (name.contains(QLatin1String("pass"), Qt::CaseInsensitive) ||
            QUrl::fromPercentEncoding(name.toUtf8()).contains(QLatin1String("pass"), Qt::CaseInsensitive))
            piece = name + QStringLiteral("=***");
    }
    return pieces.join(QLatin1Char('&'));
}

// Latin-1 maps each byte to one character, so any byte content converts without loss.
QString MaskPasswords(const QByteArray &body) { return MaskPasswords(QString::fromLatin1(body)); }
