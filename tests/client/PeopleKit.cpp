#include "tests/client/PeopleKit.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "client/CommandLine.h"
#include "base/LogFile.h"
#include "protocol/VeskProtocol.h"

bool WaitUntil(const std::function<bool()> &done, int ms) { return QTest::qWaitFor(done, ms); }

TPeopleClient::TPeopleClient(quint16 port, const QString &name, bool asOperator) : Name(name)
{
    QStringList args = {(asOperator ? QStringLiteral("/o:") : QStringLiteral("/u:")) + name,
                        QStringLiteral("/p:") + name + QStringLiteral("-pw"),
                        QStringLiteral("/server:127.0.0.1:%1").arg(port)};
    Conf = std::make_unique<TConference>(View, ParseCommandLine(args));
    People = std::make_unique<TParticipants>(*Conf);
    QObject::connect(People.get(), &TParticipants::UserListApplied, [this] { ++Lists; });
    QObject::connect(People.get(), &TParticipants::RightsReceived, [this] { ++Rights; });
}

TPeopleClient::~TPeopleClient()
{
    People.reset();
    Conf.reset();
}

bool TPeopleClient::Login()
{
    Conf->LoginClick();
    return WaitUntil([this] { return Conf->IsLoggedIn && Lists > 0 && Rights > 0; });
}

bool TPeopleClient::LogoutAndWait()
{
    Conf->Logout();
    return WaitUntil([this] { return !Conf->Protocol().IsActive(); });
}

bool StartServer(TServerProcess &server, const TTestConfig &config,
                 const QMap<QString, QMap<QString, QString>> &accountKeys)
{
    if (!server.Start(config))
        return false;
    QStringList args = server.Process.arguments();
    const QString file = args.value(args.indexOf(QStringLiteral("--config")) + 1);
    server.Stop();
    {
        QSettings ini(file, QSettings::IniFormat);
        for (auto a = accountKeys.begin(); a != accountKeys.end(); ++a)
            for (auto k = a->begin(); k != a->end(); ++k)
                ini.setValue(QStringLiteral("Account.") + a.key() + QLatin1Char('/') + k.key(), k.value());
    }
    args[args.indexOf(QStringLiteral("--port")) + 1] = QString::number(server.Port);
    args[args.indexOf(QStringLiteral("--web-port")) + 1] = QString::number(server.WebPort);
    server.Process.setArguments(args);
    server.Process.start();
    if (!server.Process.waitForStarted(5000))
        return false;
    return WaitUntil([&] {
        server.Process.waitForReadyRead(50);
        return server.Process.readAllStandardOutput().contains("conference port");
    });
}

bool StartServer(TServerProcess &server, const QMap<QString, QString> &serverKeys)
{
    TTestConfig config;
    config.Server = serverKeys;
    return server.Start(config);
}

QString TestLogText()
{
    TLogFile *log = LogFile();
    if (!log)
        return {};
    QFile f(log->FileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray MakeUserList(const QList<QList<QByteArray>> &records, const QList<QByteArray> &conference)
{
    QList<QByteArray> fields = conference;
    for (const auto &r : records)
        fields += r;
    return fields.join('\xFF');
}

QList<QByteArray> MakeRecord(int32_t id, const QByteArray &name, bool op, uint32_t rights, const QByteArray &picture,
                             const QByteArray &account)
{
    return {QByteArray::number(id), name,     op ? "1" : "0", "no city entered", "no country entered", "1",
            picture,                "1001",   account,        account,           LE32Bytes(rights)};
}
