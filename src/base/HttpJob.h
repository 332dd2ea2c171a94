#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "base/HttpRequests.h"

class TBackExec;

// What one request of a THttpJob came to.
struct THttpJobResult {
    THttpResult Http;    // the answer, as far as it came
    bool Raised = false; // an exception ended the request (a bad proxy value, ...)
    QString Exception;   // its message

    // Why no complete answer arrived: the exception's message, else the transfer error ("no
    // answer" when there is none); none when the answer is complete, whatever its status.
    std::optional<QString> TransferError() const;
};

// Runs one web request at a time on a background job, on a web client of the job's own, and hands
// the result to the owner thread (the thread that created the job) through OnDone.
class THttpJob {
public:
    using TDone = std::function<void(const THttpJobResult &result)>;

    // proxy: the "/proxy:" value.
    explicit THttpJob(const QString &proxy);
    // Stops a running request and waits for it; OnDone is not raised then.
    ~THttpJob();
    THttpJob(const THttpJob &) = delete;
    THttpJob &operator=(const THttpJob &) = delete;

    // True from Start until the result is handed to the owner thread.
    bool Busy() const;
    // A GET without a body, else a POST of the form body; false (nothing started) while busy.
    bool Start(const QString &url, const std::optional<QByteArray> &body, int timeoutSeconds);

    TDone OnDone;

private:
    QString FProxy;
    std::unique_ptr<TBackExec> FJob;
    // Set before the worker starts, read by it.
    QString FUrl;
    std::optional<QByteArray> FBody;
    int FTimeoutSeconds = HttpDefaultDeadlineSeconds;
    // Written by the worker, read after its completion.
    THttpJobResult FResult;
};
