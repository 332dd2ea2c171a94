/*
 * Runs a local HTTP/1.1 server on a thread of its own with a private Qt event loop, so a test can
 * make blocking requests from its own thread. The constructor starts that thread and blocks on a
 * semaphore until the chosen port has been stored. The server thread gathers each connection's
 * bytes until the headers and body are complete, records the parsed request in the shared state
 * under its mutex, then answers according to the path. Requests() and GaveUp() read that shared
 * state under the same lock. The destructor stops the thread's event loop and joins the thread.
 */
#include "tests/base/HttpTestServer.h"

#include "base/LittleEndian.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// Content-Length always matches body and the connection is closed after the answer; extra must end
// each header line with CRLF itself, as in Response(302, "Found", {}, "Location: /text\r\n"),
// because the following CRLF ends the header block.
QByteArray Response(int status, const QByteArray &reason, const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" +
           body;
}

// A 1 x 1 picture, 24 bits per pixel, of the colour TestBitmapColour (0xRRGGBB).
QByteArray TestBitmap()
{
    // The BMP file header: the total size 58 is the 14 + 40 = 54 header bytes plus one 4-byte
    // pixel row, and 54 is where the pixel data starts.
    QByteArray bmp = "BM" + LE32Bytes(58) + LE32Bytes(0) + LE32Bytes(54);
    // The 40-byte info header: width 1, height 1, one plane, 24 bits, no compression, 4 bytes of
    // image data.
    bmp += LE32Bytes(40) + LE32Bytes(1) + LE32Bytes(1) + LE16Bytes(1) + LE16Bytes(24) + LE32Bytes(0) + LE32Bytes(4) +
           LE32Bytes(2835) + LE32Bytes(2835) + LE32Bytes(0) + LE32Bytes(0);
    const uint32_t c = THttpTestServer::TestBitmapColour;
    // BMP stores a pixel as blue, green, red, so 0x336699 is written as 0x99, 0x66, 0x33.
    bmp += char(c & 0xFF);
    bmp += char((c >> 8) & 0xFF);
    bmp += char((c >> 16) & 0xFF);
    // Pads the 3-byte row to 4 bytes, since BMP rows are multiples of four bytes.
    bmp += '\0';
    return bmp;
}

} // namespace

THttpTestServer::THttpTestServer() : FShared(std::make_shared<TShared>())
{
    QSemaphore listening;
    // The thread's lambdas hold their own reference, so the shared state lives as long as any of
    // them needs it.
    std::shared_ptr<TShared> shared = FShared;
    quint16 *port = &FPort;
    FThread.reset(QThread::create([shared, port, &listening] {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        *port = server.serverPort();
        // Released only after *port is written, so Url() is usable as soon as the constructor
        // returns.
        listening.release();

        auto hold = [shared](QTcpSocket *socket) {
            // The timer uses the socket as its context, so it never fires for a socket that has
            // already been deleted after disconnecting; only a client still connected after HoldMs
            // is counted.
            QTimer::singleShot(HoldMs, socket, [shared, socket] {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                std::lock_guard g(shared->Lock);
                ++shared->GaveUp;
                socket->abort();
            });
        };
        auto answer = [shared, hold](QTcpSocket *socket, const TRequest &request) {
            // The query string is dropped for matching, but the proxy check below uses the full
            // target, since a proxy request carries an absolute URL.
            const QByteArray path = request.Target.split('?').first();
            auto send = [socket](const QByteArray &response) {
                socket->write(response);
                // disconnectFromHost closes only after the pending response has been written.
                socket->disconnectFromHost();
            };
            if (request.Target.startsWith("http://"))
                send(Response(200, "OK", "via proxy " + request.Target));
            else if (path == "/text")
                send(Response(200, "OK", "hello world"));
            else if (path == "/delay")
                QTimer::singleShot(300, socket, [send] { send(Response(200, "OK", "late")); });
            else if (path == "/echo")
                send(Response(200, "OK", request.Body));
            else if (path == "/picture.bmp")
                send(Response(200, "OK", TestBitmap()));
            else if (path == "/redirect")
                send(Response(302, "Found", {}, "Location: /text\r\n"));
            else if (path == "/missing") {
                // Promises 1000 bytes but sends only 7 and stays connected, so the client waits on
                // an incomplete body until it gives up or hold aborts it.
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 1000\r\n\r\npartial");
                hold(socket);
            } else if (path == "/hang")
                hold(socket);
            else
                send(Response(404, "Not Found", "not found"));
        };

        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, shared, answer] {
            // One newConnection signal can cover several connections, so all pending ones are
            // taken.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Each connection has its own buffer, shared with the readyRead handler so it
                // survives between partial reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, shared, answer] {
                    buffer->append(socket->readAll());
                    // Nothing is parsed until the blank line that ends the headers has arrived.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    TRequest request;
                    // Splitting on '\n' and trimming each part also removes the '\r'.
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    // "GET /text HTTP/1.1" gives Method "GET" and Target "/text"; value() yields
                    // empty arrays when parts are missing.
                    const QList<QByteArray> first = lines.first().trimmed().split(' ');
                    request.Method = first.value(0);
                    request.Target = first.value(1);
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0)
                            request.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                                   lines[i].mid(colon + 1).trimmed());
                    }
                    // With no Content-Length the body is empty. With the headers ending at 40 and
                    // a length of 5, the request is complete at 40 + 4 + 5 = 49 bytes.
                    const qsizetype length = request.Headers.value("content-length", "0").toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.Body = buffer->mid(end + 4, length);
                    buffer->clear();
                    {
                        // Recorded before answering, so once a client has its response, Requests()
                        // already contains the request.
                        std::lock_guard g(shared->Lock);
                        shared->Requests.append(request);
                    }
                    answer(socket, request);
                });
            }
        });
        QEventLoop loop;
        loop.exec();
    }));
    FThread->start();
    listening.acquire();
}

THttpTestServer::~THttpTestServer()
{
    // quit() also ends the QEventLoop running in that thread, so wait() returns.
    FThread->quit();
    FThread->wait();
}

QString THttpTestServer::Url(const QString &path) const
{
    // The path is appended as given, so it should begin with '/'.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

QList<THttpTestServer::TRequest> THttpTestServer::Requests() const
{
    std::lock_guard g(FShared->Lock);
    return FShared->Requests;
}

int THttpTestServer::GaveUp() const
{
    std::lock_guard g(FShared->Lock);
    return FShared->GaveUp;
}
