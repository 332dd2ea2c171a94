#pragma once

// Clients of the real reference server for the participant, chat and private-room tests: a
// conference with a view that records what a window would show.

#include <functional>
#include <memory>

#include <QStringList>
#include <QTemporaryDir>

#include "client/Conference.h"
#include "client/Participants.h"
#include "session/ClientSession.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestMain.h"
#include "tests/support/WaitUntil.h"

class TRecordingView : public IConferenceView {
public:
    QStringList Chat;
    QStringList Questions;
    bool Answer = true;
    int Flashes = 0;
    QList<uint32_t> Refusals;
    QString LoginButton;
    bool SessionControls = false;
    // Where chat lines go besides Chat (a TChat under test).
    std::function<void(const QString &)> ChatSink;

    void AddChat(const QString &html) override
    {
        Chat << html;
        if (ChatSink)
            ChatSink(html);
    }
    void ShowCountdown(const QString &html, bool) override { Chat << html; }
    void SetCaption(const QString &) override {}
    void SetLoginButton(const QString &caption, bool) override { LoginButton = caption; }
    void SetCloseButtonVisible(bool) override {}
    void SetSessionControlsEnabled(bool enabled) override { SessionControls = enabled; }
    bool AskCredentials(TLoginCredentials &) override { return false; }
    bool AskYesNo(const QString &text) override
    {
        Questions << text;
        return Answer;
    }
    TLoginErrorAnswer ShowLoginError() override { return TLoginErrorAnswer::Cancel; }
    void ShowMaxLoginErrors(const QString &) override {}
    void ShowVersionError(const QString &, const QString &) override {}
    bool ShowVersionWarning(const QString &, const QString &) override { return false; }
    void FlashTaskbar() override { ++Flashes; }
    void LoginRefused(uint32_t CmdID) override { Refusals << CmdID; }
    void Terminate(int) override {}
};

// One logged-in client: a client session as the windows have it.
struct TPeopleClient {
    // audioDevice: the voice's sound card; a silent virtual one when null.
    TPeopleClient(quint16 port, const QString &name, bool asOperator, std::shared_ptr<IAudioDevice> audioDevice = {});
    ~TPeopleClient();
    // Logs in and waits for the first participant list and the rights.
    bool Login();
    bool LogoutAndWait();
    // A barrier round trip (tests/support/Barrier.h) on the main conference's connection.
    bool Barrier();

    QString Name;
    TRecordingView View;
    std::unique_ptr<TClientSession> Session;
    // The session's conference and participants.
    TConference *Conf = nullptr;
    TParticipants *People = nullptr;
    int Lists = 0;
    int Rights = 0;
};

// Starts the server, then restarts it on the same ports with further keys in account sections
// ("City", "Picture", ...) written through QSettings.
bool StartServer(TServerProcess &server, const TTestConfig &config,
                 const QMap<QString, QMap<QString, QString>> &accountKeys);

// Starts the server with these [Server] keys.
bool StartServer(TServerProcess &server, const QMap<QString, QString> &serverKeys);

// A participant list payload: nine conference fields, then 11 fields per record.
QByteArray MakeUserList(const QList<QList<QByteArray>> &records,
                        const QList<QByteArray> &conference = {"Room", "http://start/", "2", "10", "320", "240", "50",
                                                               "40", "1001"});
QList<QByteArray> MakeRecord(int32_t id, const QByteArray &name, bool op, uint32_t rights = 0x1,
                             const QByteArray &picture = {}, const QByteArray &account = "7");
