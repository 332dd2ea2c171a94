#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include "base/VeltariError.h"

class QIODevice;
class QNetworkAccessManager;

VELTARI_DECLARE_ERROR(EHttpRequest);

// Synchronous web requests. Each runs a local event loop on the calling thread until the answer is
// complete, the deadline passes, the server answers with a status other than 200, or cancelled()
// turns true (checked every 20 ms). They work on the GUI thread and on worker threads alike; the
// client must belong to the calling thread. Redirects are not followed: a 3xx is an answer other
// than 200.

// A timeout of 0 seconds (or less) means one day.
constexpr int HttpDefaultDeadlineSeconds = 24 * 60 * 60;
// Answers above this size are dropped as failed.
constexpr qint64 HttpMaxReplySize = 64 * 1024 * 1024;

using THttpCancel = std::function<bool()>;

struct THttpResult {
    int StatusCode = 0;    // 0 when no status line arrived
    bool Finished = false; // the answer arrived completely and without a transfer error
    QByteArray Body;       // what arrived, complete or not
    QString ErrorText;     // the transfer error, or why the wait ended early
    bool Ok() const { return Finished && StatusCode == 200; }
};

// GET when postBody is null, else POST of the device's remaining bytes as a form body.
THttpResult HttpRequest(QNetworkAccessManager &client, const QString &url, QIODevice *postBody, int timeoutSeconds,
                        const THttpCancel &cancelled = {});

// The answer when the request finished with status 200, else the empty text.
QByteArray HttpGetText(QNetworkAccessManager &client, const QString &url, int timeoutSeconds,
                       const THttpCancel &cancelled = {});
// Posts body (the caller's device, read from its position); the answer as for HttpGetText.
QByteArray HttpPostStream(QNetworkAccessManager &client, const QString &url, QIODevice &body, int timeoutSeconds,
                          const THttpCancel &cancelled = {});
QByteArray HttpPostStream(QNetworkAccessManager &client, const QString &url, const QByteArray &body, int timeoutSeconds,
                          const THttpCancel &cancelled = {});
// A GET on a client of its own; raises EHttpRequest "Error %d while retrieving %s" (status code, URL)
// unless the request finished with status 200. proxy is the "/proxy:" value.
QByteArray HttpGetOnce(const QString &url, int timeoutSeconds, const QString &proxy);

// The "/proxy:" value as a proxy: "host:port" or "http://host:port" (port 80 when left out); the
// empty value means a direct connection. Raises EHttpRequest "Invalid proxy address: %s".
QNetworkProxy ProxyFromSetting(const QString &proxy);
// A client on the calling thread that connects through the "/proxy:" value.
std::unique_ptr<QNetworkAccessManager> CreateHttpClient(const QString &proxy);

// A request body fit for the log: the value of every name=value piece whose name contains "pass"
// (in any case) becomes "***".
QString MaskPasswords(const QString &body);
QString MaskPasswords(const QByteArray &body);
