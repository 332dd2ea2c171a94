#pragma once

// Test peers for veltari-server: the real server binary in a child process and raw protocol
// clients on loopback.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "protocol/Package.h"

class QCoreApplication;
// The one application object of a test program: the test main's, or one made here for programs
// without it (the benchmarks).
QCoreApplication *TestApp();

struct TRecv {
    TPackageHeader Header;
    QByteArray Payload;
    uint32_t Cmd() const { return Header.CmdID; }
};

// The settings a test wants; everything else has test-friendly defaults (short time-outs).
struct TTestConfig {
    QMap<QString, QString> Server; // [Server] keys
    QMap<QString, QString> Room;   // [Room1001] keys
    // name -> role; every account's password is "<name>-pw"
    QList<QPair<QString, QString>> Accounts = {
        {"op1", "operator"}, {"op2", "operator"}, {"u1", "user"}, {"u2", "user"}, {"u3", "user"}};
    QMap<QString, QMap<QString, QString>> AccountExtra; // additional keys per account
};

class TServerProcess {
public:
    ~TServerProcess();
    // Writes the configuration, starts the server with --port 0 --web-port 0 and reads its port line.
    bool Start(const TTestConfig &config = {});
    // SIGTERM; returns the exit code (-1 when it did not end).
    int Stop();
    // Stops the server and starts it again on the same ports with the same data folder, after
    // edit (if given) has changed its configuration file; true once it listens again.
    bool Restart(const std::function<void(const QString &configFile)> &edit = {});

    // Gives the server's operator a command on its standard input; its answer, empty when none came.
    QString OperatorCommand(const QString &line);

    quint16 Port = 0;
    quint16 WebPort = 0;
    QString DataFolder() const { return FDir.path() + QStringLiteral("/data"); }
    QProcess Process;

private:
    // Starts the process as set up and reads its port line.
    bool Launch();
    QTemporaryDir FDir;
};

class TRawClient {
public:
    explicit TRawClient(quint16 port, int receiveBuffer = 0);
    bool Connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }

    void Send(int32_t sender, int32_t target, int32_t conf, uint32_t cmd, const QByteArray &payload = {});
    void SendRaw(const QByteArray &bytes);
    void SendLogin(const QString &name, const QString &password, bool asOperator, int32_t confID = 0);
    // Logs in and reads up to the end of the joining packets (the session state). Returns the id.
    int32_t Login(const QString &name, bool asOperator, int32_t confID = 0);

    // The next packet matching, skipping (and keeping in Skipped) the others; none on time-out.
    std::optional<TRecv> WaitFor(uint32_t cmd, int timeoutMs = 5000,
                                 const std::function<bool(const TRecv &)> &match = {});
    // Every packet that arrives within the time.
    QList<TRecv> Collect(int ms);
    // True when the server closed the connection within the time.
    bool WaitClosed(int timeoutMs = 5000);
    // Asks for a private room; its id, or 0.
    int32_t OpenPrivateRoom();
    // Invites another client into a private room; the invitation as the invitee received it.
    std::optional<TRecv> Invite(TRawClient &invitee, int32_t room);
    // A barrier round trip (tests/support/Barrier.h): once it returns true, the server has
    // handled everything this client sent before, and everything it sent this client before has
    // arrived (a language change is confirmed to the sender alone).
    bool Barrier();
    // The packets that arrived before this client's barrier marker came back (kept in Skipped too).
    QList<TRecv> UntilBarrier();
    // True when a packet of cmd (matching) arrived before this client's barrier marker. Proves
    // that the packet never came when the peers that could have caused it ran their barriers first.
    bool ReceivedBeforeBarrier(uint32_t cmd, const std::function<bool(const TRecv &)> &match = {});
    // Answers the clock handshake until it ends.
    void FinishClockHandshake(int32_t firstTick);

    int32_t ID = 0;
    int32_t ConfID = 0;
    QList<TRecv> Skipped;

private:
    bool ReadOne(TRecv &out, int timeoutMs);
    QTcpSocket FSocket;
    QByteArray FBuffer;
};

// A new client logged in under the account's name (accounts named "op..." as operators).
std::unique_ptr<TRawClient> LoginAs(quint16 port, const QString &name);

// Minimal HTTP/1.1 on a plain socket: status code and body.
struct THttpReply {
    int Status = 0;
    QByteArray Body;
};
THttpReply HttpRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {});

// True when one of the packets is of cmd.
bool HasCommand(const QList<TRecv> &packets, uint32_t cmd);

// Fields of a participant list (command 14).
QList<QByteArray> SplitList(const QByteArray &payload);
