/*
 * Runs a request on a TBackExec worker. Start copies the URL, body and timeout into fields, clears
 * FResult and executes the job. The worker builds its own client from the proxy, polls Terminated
 * for cancellation and stores the answer. OnError stores any exception, and OnFinished passes
 * FResult to OnDone.
 */
#include "base/HttpJob.h"

#include <QBuffer>
#include <QNetworkAccessManager>

#include "base/BackExec.h"

std::optional<QString> THttpJobResult::TransferError() const
{
    // An exception outranks the transfer state, because HttpRequest never returned a result in
    // that case.
    if (Raised)
        return Exception;
    if (!Http.Finished)
        return Http.ErrorText.isEmpty() ? QStringLiteral("no answer") : Http.ErrorText;
    return std::nullopt;
}

THttpJob::THttpJob(const QString &proxy) : FProxy(proxy), FJob(std::make_unique<TBackExec>())
{
    FJob->OnExec = [this](TCustomBackExec *job) {
        auto client = CreateHttpClient(FProxy);
        const THttpCancel cancelled = [job] { return job->Terminated(); };
        if (FBody) {
            QBuffer body(&*FBody);
            body.open(QIODevice::ReadOnly);
            FResult.Http = HttpRequest(*client, FUrl, &body, FTimeoutSeconds, cancelled);
        } else {
            FResult.Http = HttpRequest(*client, FUrl, nullptr, FTimeoutSeconds, cancelled);
        }
    };
    FJob->OnError = [this](TCustomBackExec *, const std::exception &e) {
        FResult.Raised = true;
        FResult.Exception = QString::fromUtf8(e.what());
    };
    FJob->OnFinished = [this](TCustomBackExec *) {
        if (OnDone)
            OnDone(FResult);
    };
}

THttpJob::~THttpJob()
{
    // Cleared before Terminate, because the finishing job would otherwise call OnFinished on this
    // half-destroyed object.
    FJob->OnFinished = nullptr;
    FJob->Terminate();
    FJob.reset();
}

bool THttpJob::Busy() const { return !FJob->Finished(); }

bool THttpJob::Start(const QString &url, const std::optional<QByteArray> &body, int timeoutSeconds)
{
    if (Busy())
        return false;
    FUrl = url;
    FBody = body;
    FTimeoutSeconds = timeoutSeconds;
    FResult = THttpJobResult();
    FJob->Execute();
    return true;
}
