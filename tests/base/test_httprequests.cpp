/*
 * Tests the blocking HTTP helpers against a local test server. HttpRequest returns a THttpResult
 * with status, finished flag and error text. HttpGetText and HttpPostStream return the body only
 * for status 200, and HttpGetOnce throws EHttpRequest otherwise. A wait ends on the reply, on a
 * status other than 200, on the deadline or on the cancel callback, and a timeout of zero means
 * one day. ProxyFromSetting parses the proxy string, MaskPasswords hides password values in logged
 * form bodies, and a client used from a thread other than its own is refused.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include "base/BackExec.h"
#include "base/HttpRequests.h"
#include "tests/base/HttpTestServer.h"

namespace {

// Each test gets a fresh server and a client owned by the test thread.
class HttpRequests : public ::testing::Test {
protected:
    THttpTestServer Server;
    QNetworkAccessManager Client;
};

// Turns the thrown message into a return value; the marker string shows that nothing was thrown.
QString GetOnceError(const QString &url, int timeoutSeconds, const QString &proxy = {})
{
    try {
        HttpGetOnce(url, timeoutSeconds, proxy);
    } catch (const EHttpRequest &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

TEST_F(HttpRequests, GetTextGivesTheBodyOnlyForStatus200)
{
    EXPECT_EQ(HttpGetText(Client, Server.Url("/text"), 10), QByteArray("hello world"));
    EXPECT_EQ(HttpGetText(Client, Server.Url("/redirect"), 10), QByteArray()) << "redirects are not followed";
    EXPECT_EQ(HttpRequest(Client, Server.Url("/redirect"), nullptr, 10).StatusCode, 302);
    EXPECT_EQ(HttpGetText(Client, Server.Url("/nothing-here"), 10), QByteArray());
    EXPECT_EQ(HttpGetText(Client, QStringLiteral("http://127.0.0.1:1/text"), 10), QByteArray())
        << "no server listening";
    EXPECT_EQ(HttpGetText(Client, QStringLiteral("not a url"), 10), QByteArray());
}

TEST_F(HttpRequests, TimeoutZeroMeansOneDayNotAtOnce)
{
    // The delay route answers only after a pause, so the body would be empty if zero were read as
    // an immediate deadline.
    EXPECT_EQ(HttpGetText(Client, Server.Url("/delay"), 0), QByteArray("late"));
}

// The server sends a 404 header and keeps the connection open with most of the body missing:
// the wait ends on the status, long before the server would give up.
TEST_F(HttpRequests, StatusOtherThan200EndsTheWaitAtOnce)
{
    EXPECT_EQ(HttpGetText(Client, Server.Url("/missing"), 0), QByteArray());
    const THttpResult result = HttpRequest(Client, Server.Url("/missing"), nullptr, 0);
    EXPECT_EQ(result.StatusCode, 404);
    EXPECT_FALSE(result.Ok());
    // GaveUp counts connections the server abandoned after waiting in vain; zero shows the client
    // ended the wait on the 404 status itself.
    EXPECT_EQ(Server.GaveUp(), 0) << "the client kept waiting for the rest of the 404 answer";
}

TEST_F(HttpRequests, DeadlineEndsTheWait)
{
    const THttpResult result = HttpRequest(Client, Server.Url("/hang"), nullptr, 1);
    EXPECT_EQ(result.StatusCode, 0);
    EXPECT_FALSE(result.Finished);
    EXPECT_EQ(result.ErrorText, QStringLiteral("Timed out"));
    EXPECT_EQ(Server.GaveUp(), 0);
}

TEST_F(HttpRequests, CancelEndsTheWait)
{
    bool cancel = false;
    // The timer can only fire because the request waits inside an event loop. The cancel callback
    // is polled during that wait and ends it once the flag flips after 50 ms.
    QTimer::singleShot(50, [&] { cancel = true; });
    EXPECT_EQ(HttpGetText(Client, Server.Url("/hang"), 0, [&] { return cancel; }), QByteArray());
    EXPECT_TRUE(cancel);
    EXPECT_EQ(Server.GaveUp(), 0);

    // A cancel callback that is true from the outset stops the request before any answer arrives.
    const THttpResult result = HttpRequest(Client, Server.Url("/text"), nullptr, 10, [] { return true; });
    EXPECT_FALSE(result.Ok()) << "a request cancelled before it started";
}

TEST_F(HttpRequests, PostStreamDeliversTheBody)
{
    // The body mixes percent escapes, "&" separators, NUL and 0xFF bytes, to show that it is
    // posted unchanged.
    QByteArray body("name=a%20b&data=");
    body.append(QByteArray("\x00\x01\xFF", 3));
    QByteArray payload = "skipped" + body;
    QBuffer device(&payload);
    device.open(QIODevice::ReadOnly);
    // Seeking past the seven bytes of "skipped" shows that the device is read from its current
    // position, not from its start.
    device.seek(7);
    EXPECT_EQ(HttpPostStream(Client, Server.Url("/echo"), device, 10), body);
    EXPECT_EQ(HttpPostStream(Client, Server.Url("/echo"), QByteArray("x=1&y=2"), 10), QByteArray("x=1&y=2"));
    // The post to the 404 route still reaches the server, which is why three requests are
    // recorded.
    EXPECT_EQ(HttpPostStream(Client, Server.Url("/missing"), QByteArray("x=1"), 0), QByteArray());

    const QList<THttpTestServer::TRequest> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].Method, QByteArray("POST"));
    EXPECT_EQ(requests[0].Target, QByteArray("/echo"));
    EXPECT_EQ(requests[0].Body, body);
    EXPECT_EQ(requests[0].Headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(requests[1].Body, QByteArray("x=1&y=2"));
}

TEST_F(HttpRequests, GetOnceRaisesUnlessStatus200)
{
    EXPECT_EQ(HttpGetOnce(Server.Url("/text"), 10, QString()), QByteArray("hello world"));
    const QString missing = Server.Url("/nothing-here");
    EXPECT_EQ(GetOnceError(missing, 10), QStringLiteral("Error 404 while retrieving ") + missing);
    const QString hang = Server.Url("/hang");
    // A deadline with no answer puts status 0 into the message.
    EXPECT_EQ(GetOnceError(hang, 1), QStringLiteral("Error 0 while retrieving ") + hang);
}

TEST_F(HttpRequests, GetOnceGoesThroughTheProxy)
{
    const QString target = QStringLiteral("http://veltari.invalid/ghosts/exists.php?ConfID=5");
    for (const QString &proxy : {QStringLiteral("127.0.0.1:%1"), QStringLiteral("http://127.0.0.1:%1"),
                                 QStringLiteral("HTTP://127.0.0.1:%1/")}) {
        // The proxy setting may have a scheme or not, be in upper case and end in a slash; each
        // spelling sends the full target to the test server, which answers "via proxy " plus that
        // target.
        EXPECT_EQ(HttpGetOnce(target, 10, proxy.arg(Server.Port())), "via proxy " + target.toUtf8())
            << proxy.toStdString();
    }
    EXPECT_EQ(Server.Requests().size(), 3);
}

TEST(HttpProxy, ParsesTheProxySetting)
{
    // An empty or blank setting means no proxy. A bare host:port means an HTTP proxy, and an http
    // scheme without a port takes port 80.
    EXPECT_EQ(ProxyFromSetting(QString()).type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(ProxyFromSetting(QStringLiteral("  ")).type(), QNetworkProxy::NoProxy);
    const QNetworkProxy plain = ProxyFromSetting(QStringLiteral("proxy.example:3128"));
    EXPECT_EQ(plain.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(plain.hostName(), QStringLiteral("proxy.example"));
    EXPECT_EQ(plain.port(), 3128);
    EXPECT_EQ(ProxyFromSetting(QStringLiteral("http://proxy.example")).port(), 80);
    const QNetworkProxy withUser = ProxyFromSetting(QStringLiteral("http://me:secret@[::1]:8080"));
    EXPECT_EQ(withUser.hostName(), QStringLiteral("::1"));
    EXPECT_EQ(withUser.port(), 8080);
    EXPECT_EQ(withUser.user(), QStringLiteral("me"));
    EXPECT_EQ(withUser.password(), QStringLiteral("secret"));

    // Refused settings are another scheme, a port that is non-numeric, out of range or zero, a
    // path, an empty host and a query. Each must throw with the offending text in the message.
    for (const char *bad : {"socks5://host:1080", "host:notaport", "host:70000", "host:0", "http://host:8080/path",
                            "http://:8080", "host:8080?x=1"}) {
        try {
            ProxyFromSetting(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const EHttpRequest &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid proxy address: ") + QLatin1String(bad));
        }
    }
}

TEST_F(HttpRequests, WorksOnAWorkerThread)
{
    TBackExec job;
    QByteArray text, posted;
    // The client is created inside the worker, so it belongs to the thread that uses it.
    job.OnExec = [&](TCustomBackExec *) {
        QNetworkAccessManager client;
        text = HttpGetText(client, Server.Url("/text"), 10);
        posted = HttpPostStream(client, Server.Url("/echo"), QByteArray("a=1"), 10);
    };
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(text, QByteArray("hello world"));
    EXPECT_EQ(posted, QByteArray("a=1"));
}

TEST_F(HttpRequests, ClientOfAnotherThreadIsRefused)
{
    TBackExec job;
    QString error;
    QByteArray text = "unchanged";
    job.OnExec = [&](TCustomBackExec *) {
        // The fixture's client belongs to the test thread. Used from here, HttpGetText gives an
        // empty body, HttpRequest throws, and the server sees no request.
        text = HttpGetText(Client, Server.Url("/text"), 10);
        try {
            HttpRequest(Client, Server.Url("/text"), nullptr, 10);
        } catch (const EHttpRequest &e) {
            error = e.Message();
        }
    };
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(text, QByteArray());
    EXPECT_EQ(error, QStringLiteral("The web client belongs to another thread"));
    EXPECT_TRUE(Server.Requests().isEmpty());
}

TEST(MaskPasswords, HidesTheValuesOfPasswordFields)
{
    // Any name containing "pass" in any letter case is masked, including a percent-escaped name.
    // Everything after the first "=" up to the next "&" becomes "***". An empty value is masked
    // too, while "pass" as a value, a name without "=" and an empty body stay as they are.
    const struct {
        const char *body, *logged;
    } cases[] = {
        {"fname=a.ppt&ConfID=5&user=bob&password=secret&flag=1", "fname=a.ppt&ConfID=5&user=bob&password=***&flag=1"},
        {"opid=3&confid=7&pass=x%26y", "opid=3&confid=7&pass=***"},
        {"PassWord=1&Passwd=2&userpass=3&pa%73s=4", "PassWord=***&Passwd=***&userpass=***&pa%73s=***"},
        {"password=&data=pass", "password=***&data=pass"},
        {"password", "password"},
        {"", ""},
        {"a=b=c&pass=d=e", "a=b=c&pass=***"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskPasswords(QByteArray(c.body)), QString::fromLatin1(c.logged)) << c.body;
}
