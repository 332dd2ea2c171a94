#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class QThread;

// A small HTTP server on 127.0.0.1 with a thread of its own, so that requests can be served while
// the test's thread waits in a request. Routes:
//   /text      200 "hello world"
//   /delay     200 "late", sent after 300 ms
//   /echo      200 with the request body as answer
//   /picture.bmp  200 with a 1 x 1 bitmap of the colour TestBitmapColour
//   /redirect  302 to /text
//   /missing   404 header promising 1000 bytes, then only "partial"; the connection is held
//   /hang      no answer; the connection is held
//   "http://…" (a proxy request) 200 "via proxy " + the target
//   anything else: a complete 404 "not found"
// A held connection that the client has not left after HoldMs is closed and counted in GaveUp().
class THttpTestServer {
public:
    static constexpr int HoldMs = 15000;
    static constexpr uint32_t TestBitmapColour = 0x336699;

    struct TRequest {
        QByteArray Method;
        QByteArray Target;
        QMap<QByteArray, QByteArray> Headers; // names in lower case
        QByteArray Body;
    };

    THttpTestServer();
    ~THttpTestServer();

    quint16 Port() const { return FPort; }
    QString Url(const QString &path) const;
    QList<TRequest> Requests() const;
    int GaveUp() const;

private:
    struct TShared {
        mutable std::mutex Lock;
        QList<TRequest> Requests;
        int GaveUp = 0;
    };
    std::shared_ptr<TShared> FShared;
    std::unique_ptr<QThread> FThread;
    quint16 FPort = 0;
};
