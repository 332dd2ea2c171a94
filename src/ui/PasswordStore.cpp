/*
 * Wraps QtKeychain's read, write and delete jobs for the Service name in blocking calls. Each
 * public function creates its job, sets the user name as the key and hands the job to Run, which
 * waits in a local event loop and maps the job's error onto TResult.
 */
#include "ui/PasswordStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "base/LogFile.h"

namespace PasswordStore {

namespace {

// Runs a job to its end; the job deletes itself afterwards.
TResult Run(QKeychain::Job *job, QString *error)
{
    job->setAutoDelete(true);
    // The job must not fall back to storing the password outside the system keyring.
    job->setInsecureFallback(false);
    QEventLoop loop;
    TResult result = TResult::Failed;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        if (done->error() == QKeychain::NoError)
            result = TResult::Ok;
        else if (done->error() == QKeychain::EntryNotFound)
            result = TResult::NotFound;
        else {
            // Any other error is logged and reported as Failed, with its text in error when asked
            // for.
            LogFmt(QStringLiteral("Keyring: %s (error %d)"), done->errorString(), int(done->error()));
            if (error)
                *error = done->errorString();
        }
        finished = true;
        loop.quit();
    });
    job->start();
    // Some backends report failure from within start().
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

} // namespace

TResult Read(const QString &userName, QString &password, QString *error)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(Service));
    job->setKey(userName);
    QString read;
    // Connected before Run adds its own handler, so the text is copied out before the job deletes
    // itself; password stays untouched unless the result is Ok.
    QObject::connect(job, &QKeychain::Job::finished, job, [&read, job] { read = job->textData(); });
    const TResult result = Run(job, error);
    if (result == TResult::Ok)
        password = read;
    return result;
}

TResult Write(const QString &userName, const QString &password, QString *error)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(Service));
    job->setKey(userName);
    job->setTextData(password);
    return Run(job, error);
}

TResult Remove(const QString &userName, QString *error)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(Service));
    job->setKey(userName);
    return Run(job, error);
}

} // namespace PasswordStore
