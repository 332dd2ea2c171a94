/*
 * Exercises THttpJob, which runs one HTTP request and hands a THttpJobResult to its OnDone
 * callback on the thread that owns the job. RunJob starts a request and spins the event loop until
 * OnDone fires. It also checks that Busy is true while the request runs and already false inside
 * the callback. The tests cover status and body for plain, redirected, missing, unreachable and
 * proxied requests, the refusal of a second Start while busy, destruction without a result, and
 * how TransferError chooses its text.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QTest>

#include "base/HttpJob.h"
#include "tests/base/HttpTestServer.h"

namespace {

// Runs one request of a job to its end on this (the owner) thread.
std::optional<THttpJobResult> RunJob(const QString &url, const std::optional<QByteArray> &body,
                                     const QString &proxy = {}, int timeoutSeconds = 10)
{
    THttpJob job(proxy);
    std::optional<THttpJobResult> done;
    bool busyInside = true;
    // Busy is sampled inside the callback; a false value there is what lets OnDone start the next
    // request.
    job.OnDone = [&](const THttpJobResult &result) {
        done = result;
        busyInside = job.Busy();
    };
    EXPECT_TRUE(job.Start(url, body, timeoutSeconds));
    EXPECT_TRUE(job.Busy());
    // qWaitFor keeps processing events for up to 30 seconds, which is how the result reaches this
    // thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 30000));
    EXPECT_FALSE(busyInside) << "a new request may start from OnDone";
    EXPECT_FALSE(job.Busy());
    return done;
}

} // namespace

TEST(HttpJob, HandsTheResultToTheOwnerThread)
{
    THttpTestServer server;
    struct TCase {
        const char *Name;
        QString Url;
        std::optional<QByteArray> Body;
        QString Proxy;
        int Status;
        bool Ok;
        QByteArray Answer;
        bool Raised;
        QString Exception;
    };
    // Status 0 means no HTTP answer at all. That covers nothing listening on port 1, and a proxy
    // setting rejected before sending, which also sets Raised and the exception text.
    const TCase cases[] = {
        {"get", server.Url("/text"), std::nullopt, {}, 200, true, "hello world", false, {}},
        {"post", server.Url("/echo"), QByteArray("a=1&b=2"), {}, 200, true, "a=1&b=2", false, {}},
        {"redirect not followed", server.Url("/redirect"), std::nullopt, {}, 302, false, {}, false, {}},
        {"missing", server.Url("/nothing-here"), std::nullopt, {}, 404, false, {}, false, {}},
        {"no server", QStringLiteral("http://127.0.0.1:1/text"), std::nullopt, {}, 0, false, {}, false, {}},
        {"proxy",
         QStringLiteral("http://example.invalid/x"),
         std::nullopt,
         QStringLiteral("127.0.0.1:%1").arg(server.Port()),
         200,
         true,
         "via proxy http://example.invalid/x",
         false,
         {}},
        {"bad proxy",
         server.Url("/text"),
         std::nullopt,
         QStringLiteral("ftp://host"),
         0,
         false,
         {},
         true,
         QStringLiteral("Invalid proxy address: ftp://host")},
    };
    for (const TCase &c : cases) {
        // Start still returns true for the bad proxy, because RunJob expects it; the failure shows
        // only in the result.
        const std::optional<THttpJobResult> r = RunJob(c.Url, c.Body, c.Proxy);
        ASSERT_TRUE(r) << c.Name;
        EXPECT_EQ(r->Http.StatusCode, c.Status) << c.Name;
        EXPECT_EQ(r->Http.Ok(), c.Ok) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(r->Http.Body, c.Answer) << c.Name;
        }
        EXPECT_EQ(r->Raised, c.Raised) << c.Name;
        EXPECT_EQ(r->Exception, c.Exception) << c.Name;
    }
}

TEST(HttpJob, OneRequestAtATime)
{
    THttpTestServer server;
    THttpJob job({});
    int done = 0;
    job.OnDone = [&](const THttpJobResult &) { ++done; };
    ASSERT_TRUE(job.Start(server.Url("/delay"), std::nullopt, 10));
    // A Start issued while the first request runs returns false and sends nothing, which the count
    // of two server requests at the end confirms.
    EXPECT_FALSE(job.Start(server.Url("/text"), std::nullopt, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 30000));
    ASSERT_TRUE(job.Start(server.Url("/text"), std::nullopt, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 30000));
    EXPECT_EQ(server.Requests().size(), 2);
}

TEST(HttpJob, DestroyingStopsTheRequestWithoutHandingItOver)
{
    THttpTestServer server;
    bool done = false;
    {
        THttpJob job({});
        job.OnDone = [&](const THttpJobResult &) { done = true; };
        // A timeout of 0 means one day, so only the destructor can end this request. Waiting until
        // the server has seen it makes sure the request is in flight when the job goes away.
        ASSERT_TRUE(job.Start(server.Url("/hang"), std::nullopt, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().isEmpty(); }, 30000));
    }
    EXPECT_FALSE(done);
}

TEST(HttpJob, TransferErrorTellsWhyNoCompleteAnswerArrived)
{
    struct TCase {
        const char *Name;
        THttpJobResult Result;
        std::optional<QString> Error;
    };
    auto http = [](int status, bool finished, const QString &error) {
        THttpJobResult r;
        r.Http.StatusCode = status;
        r.Http.Finished = finished;
        r.Http.ErrorText = error;
        return r;
    };
    THttpJobResult raised = http(0, false, QStringLiteral("Cancelled"));
    raised.Raised = true;
    raised.Exception = QStringLiteral("Invalid proxy address: x");
    // A finished transfer has no transfer error, whatever its status. An unfinished one reports
    // its ErrorText, or "no answer" when that is empty, and a raised exception takes precedence
    // over both.
    const TCase cases[] = {
        {"complete 200", http(200, true, {}), std::nullopt},
        {"complete 404 is an answer", http(404, true, QStringLiteral("Not Found")), std::nullopt},
        {"cut short by the status", http(404, false, QStringLiteral("Status 404")), QStringLiteral("Status 404")},
        {"timed out", http(0, false, QStringLiteral("Timed out")), QStringLiteral("Timed out")},
        {"nothing said", http(0, false, {}), QStringLiteral("no answer")},
        {"exception first", raised, QStringLiteral("Invalid proxy address: x")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Result.TransferError(), c.Error) << c.Name;
}
