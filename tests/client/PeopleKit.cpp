/*
 * Drives real client sessions against the reference server and builds participant-list payloads by
 * hand. TPeopleClient builds a session from command-line arguments and counts participant-list and
 * rights signals, and Login waits on both counters. Barrier uses a command that the server echoes
 * to its sender as a round-trip marker. StartServer starts the server, optionally restarting it
 * after account keys are written into its ini file. MakeRecord's fields are fed to MakeUserList.
 */
#include "tests/client/PeopleKit.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/CommandLine.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "protocol/VeskProtocol.h"

TPeopleClient::TPeopleClient(quint16 port, const QString &name, bool asOperator,
                             std::shared_ptr<IAudioDevice> audioDevice)
    : Name(name)
{
    // /o: logs in as operator and /u: as a user, with the password derived as name plus "-pw" on
    // the loopback server port.
    QStringList args = {(asOperator ? QStringLiteral("/o:") : QStringLiteral("/u:")) + name,
                        QStringLiteral("/p:") + name + QStringLiteral("-pw"),
                        QStringLiteral("/server:127.0.0.1:%1").arg(port)};
    if (!audioDevice)
        audioDevice = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{});
    // View is declared before Session in the struct, so it is built before and destroyed after the
    // session that reports to it.
    Session = std::make_unique<TClientSession>(View, ParseCommandLine(args), std::move(audioDevice));
    // Conf and People point into Session and stay valid only while it lives.
    Conf = &Session->Conference();
    People = &Session->Participants();
    QObject::connect(People, &TParticipants::UserListApplied, [this] { ++Lists; });
    QObject::connect(People, &TParticipants::RightsReceived, [this] { ++Rights; });
}

TPeopleClient::~TPeopleClient() = default;

bool TPeopleClient::Login()
{
    Conf->LoginClick();
    // Logged in alone is not enough: the first list and the rights must both have arrived.
    return WaitUntil([this] { return Conf->IsLoggedIn && Lists > 0 && Rights > 0; });
}

bool TPeopleClient::LogoutAndWait()
{
    Conf->Logout();
    return WaitUntil([this] { return !Conf->Protocol().IsActive(); });
}

// echoed lives on this stack, so the handler is cleared before returning, whether or not the wait
// succeeded, to leave no reference to it behind.
bool TPeopleClient::Barrier()
{
    // The server confirms a language change to its sender alone; the own language changes nothing.
    bool echoed = false;
    Conf->SetHandler(cmdLanguage, [&echoed](TConference &, int32_t, int32_t, QByteArrayView) { echoed = true; });
    Conf->Protocol().SendCommand(Conf->WindowConfID, cmdLanguage,
                                 LE32Bytes(uint32_t(LanguageNumber(Conf->InterfaceLanguage))));
    const bool done = WaitUntil([&echoed] { return echoed; });
    Conf->SetHandler(cmdLanguage, {});
    return done;
}

bool StartServer(TServerProcess &server, const TTestConfig &config,
                 const QMap<QString, QMap<QString, QString>> &accountKeys)
{
    // The keys go in through QSettings, which writes them as the server reads them.
    return server.Start(config) && server.Restart([&accountKeys](const QString &file) {
        QSettings ini(file, QSettings::IniFormat);
        for (auto a = accountKeys.begin(); a != accountKeys.end(); ++a)
            for (auto k = a->begin(); k != a->end(); ++k)
                ini.setValue(QStringLiteral("Account.") + a.key() + QLatin1Char('/') + k.key(), k.value());
    });
}

bool StartServer(TServerProcess &server, const QMap<QString, QString> &serverKeys)
{
    TTestConfig config;
    config.Server = serverKeys;
    return server.Start(config);
}

// Conference fields come first, then every record's fields, all joined by 0xFF with none after the
// last. For example, conference {"R"} and record {"1","a"} give "R\xFF1\xFFa".
QByteArray MakeUserList(const QList<QList<QByteArray>> &records, const QList<QByteArray> &conference)
{
    QList<QByteArray> fields = conference;
    for (const auto &r : records)
        fields += r;
    return fields.join('\xFF');
}

// Eleven fields; the account appears twice and the rights travel as four little-endian bytes.
QList<QByteArray> MakeRecord(int32_t id, const QByteArray &name, bool op, uint32_t rights, const QByteArray &picture,
                             const QByteArray &account)
{
    return {QByteArray::number(id),
            name,
            op ? "1" : "0",
            "no city entered",
            "no country entered",
            "1",
            picture,
            "1001",
            account,
            account,
            LE32Bytes(rights)};
}
