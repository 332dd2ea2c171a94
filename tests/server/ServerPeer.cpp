/*
 * Runs the real server binary as a child process, with an INI configuration written into a
 * temporary folder, and talks to it with raw protocol clients and a minimal HTTP request over
 * loopback. TServerProcess::Start writes the file and hands over to Launch, which starts the
 * process and reads its standard output until the line announcing both ports. Restart relaunches
 * with those same ports, and Stop ends the process. TRawClient gathers socket bytes in FBuffer,
 * and ReadOne cuts whole packets from it. WaitFor, Collect and the barrier helpers all read
 * through ReadOne, and every packet WaitFor passes over is kept in Skipped, which UntilBarrier
 * later slices. Calls that send with ID or ConfID need a Login first.
 */
#include "tests/server/ServerPeer.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "server/ServerConfig.h"

#include <gtest/gtest.h>

namespace {

// Lays overrides over defaults; a key in both takes the override's value. QMap iterates in key
// order, so the lines come out sorted. Example: defaults {ReceiveTimeout=30, PingInterval=20} with
// override {ReceiveTimeout=1.5} give "PingInterval=20\nReceiveTimeout=1.5\n".
QString Ini(const QMap<QString, QString> &defaults, const QMap<QString, QString> &overrides)
{
    QMap<QString, QString> all = defaults;
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        all[it.key()] = it.value();
    QString text;
    for (auto it = all.begin(); it != all.end(); ++it)
        text += it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    return text;
}

} // namespace

QCoreApplication *TestApp()
{
    // Static, because QCoreApplication keeps referring to argc and argv for its whole life. The
    // object is created once with new and stays until the program ends.
    static int argc = 1;
    static char name[] = "veltari-server-test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

// Fields are separated by 0xFF bytes; QByteArray::split keeps empty fields, including one after a
// trailing separator.
QList<QByteArray> SplitList(const QByteArray &payload) { return payload.split('\xFF'); }

// Stopping in the destructor keeps a server from outliving its test.
TServerProcess::~TServerProcess() { Stop(); }

bool TServerProcess::Start(const TTestConfig &config)
{
    // The temporary folder holds both the configuration and the data folder, so without it nothing
    // can start.
    if (!FDir.isValid())
        return false;
    // Writes a [Server] section, then [Room1001], then one [Account.<name>] section per account.
    // The defaults shorten waits for tests, and keys in config.Server or config.Room replace them.
    QString text = QStringLiteral("[Server]\n") +
                   Ini({{"ListenAddress", "127.0.0.1"},
                        {"ReceiveTimeout", "30"},
                        {"PingInterval", "20"},
                        {"InvitationTimeout", "30"},
                        {"ClockEchoTimeout", "0.5"}},
                       config.Server) +
                   QStringLiteral("\n[Room1001]\n") +
                   Ini({{"Title", "Test Room"}, {"GlobalRights", "all"}}, config.Room);
    // Each account gets the password "<name>-pw", hashed with only 50 rounds. AccountExtra keys
    // are applied afterwards and can replace even PasswordHash, as the umlaut test does.
    for (const auto &[name, role] : config.Accounts) {
        QMap<QString, QString> keys = {
            {"Role", role},
            {"Room", "1001"},
            // Few iterations: the tests log in often and the hash is not what they check.
            {"PasswordHash", QString::fromLatin1(server::HashPassword(server::AccountPassword(name + "-pw"), 50))}};
        const QMap<QString, QString> extra = config.AccountExtra.value(name);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            keys[it.key()] = it.value();
        text += QStringLiteral("\n[Account.") + name + QStringLiteral("]\n") + Ini(keys, {});
    }
    const QString file = FDir.path() + QStringLiteral("/test.ini");
    QFile f(file);
    // QFile::write returns -1 on failure, which makes Start fail as well.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return false;
    f.close();
    Process.setProgram(QStringLiteral(VELTARI_SERVER_BIN));
    // Port 0 lets the server pick free ports and announce them, which Launch then reads. The data
    // folder lies inside FDir, so it is removed along with it.
    Process.setArguments({"--config", file, "--port", "0", "--web-port", "0", "--data", DataFolder()});
    // Standard error is kept apart, so the line reads below see only standard output.
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    return Launch();
}

bool TServerProcess::Launch()
{
    Process.start();
    if (!Process.waitForStarted(5000))
        return false;
    // A single 10 second deadline covers the whole wait. Lines that do not match are read and
    // dropped, and the first match sets both ports.
    static const QRegularExpression line(QStringLiteral("^veltari-server: conference port (\\d+), web port (\\d+)$"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Waits for more data only when no full line is buffered. A wait that times out, or output
        // that ends when the process exits, makes Launch return false.
        if (!Process.canReadLine() && !Process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (Process.canReadLine()) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(Process.readLine()).trimmed());
            if (m.hasMatch()) {
                Port = quint16(m.captured(1).toUInt());
                WebPort = quint16(m.captured(2).toUInt());
                return true;
            }
        }
    }
    return false;
}

QString TServerProcess::OperatorCommand(const QString &line)
{
    // The answer is the first later line that begins with the prefix, returned without it, for
    // example "conference 1001 stopped". Output lines without the prefix are dropped.
    Process.write(line.toUtf8() + '\n');
    static const QLatin1String prefix("veltari-server: ");
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!Process.canReadLine() && !Process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (Process.canReadLine()) {
            const QString answer = QString::fromUtf8(Process.readLine()).trimmed();
            if (answer.startsWith(prefix))
                return answer.mid(prefix.size());
        }
    }
    return QString();
}

bool TServerProcess::Restart(const std::function<void(const QString &configFile)> &edit)
{
    // Arguments and ports are saved before Stop. The configuration path is the argument that
    // follows --config, so edit changes the file the relaunched server reads.
    QStringList args = Process.arguments();
    const quint16 port = Port, webPort = WebPort;
    Stop();
    if (edit)
        edit(args.value(args.indexOf(QStringLiteral("--config")) + 1));
    // The 0 ports are replaced by the ones first chosen, so clients that kept Port reach the new
    // process. Success also requires the announced ports to match the old ones.
    args[args.indexOf(QStringLiteral("--port")) + 1] = QString::number(port);
    args[args.indexOf(QStringLiteral("--web-port")) + 1] = QString::number(webPort);
    Process.setArguments(args);
    return Launch() && Port == port && WebPort == webPort;
}

int TServerProcess::Stop()
{
    // A process that has already ended reports its earlier exit code, or -1 after a crash.
    if (Process.state() == QProcess::NotRunning)
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    // terminate sends SIGTERM on Unix. If the process has not ended after 5 seconds it is killed,
    // and the result is -1 either way.
    Process.terminate();
    if (!Process.waitForFinished(5000)) {
        Process.kill();
        Process.waitForFinished(2000);
        return -1;
    }
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

TRawClient::TRawClient(quint16 port, int receiveBuffer)
{
    // A positive value shrinks the receive buffer (the slow-client test uses 4096); 0 keeps the
    // system default.
    if (receiveBuffer > 0)
        FSocket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
    FSocket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A failed connection is not reported here; Connected() shows it.
    FSocket.waitForConnected(5000);
}

void TRawClient::SendRaw(const QByteArray &bytes)
{
    FSocket.write(bytes);
    // Blocks until every queued byte is written or a 5 second wait fails, so the data has left
    // before the caller goes on.
    while (FSocket.bytesToWrite() > 0 && FSocket.waitForBytesWritten(5000)) {
    }
}

void TRawClient::Send(int32_t sender, int32_t target, int32_t conf, uint32_t cmd, const QByteArray &payload)
{
    const TPackage p = TPackage::Build(sender, target, conf, cmd, payload.constData(), size_t(payload.size()));
    SendRaw(QByteArray(reinterpret_cast<const char *>(p.Data()), p.Size()));
}

void TRawClient::SendLogin(const QString &name, const QString &password, bool asOperator, int32_t confID)
{
    // Sends with ID, which is 0 before the first login; the name and password are converted with
    // toLatin1.
    Send(ID, 0, confID, cmdLogin,
         BuildLoginRecord(1, name.toLatin1(), password.toLatin1(), asOperator, "1.0.0.0.0", 42));
}

int32_t TRawClient::Login(const QString &name, bool asOperator, int32_t confID)
{
    // The password follows the "<name>-pw" rule of TTestConfig.
    SendLogin(name, name + QStringLiteral("-pw"), asOperator, confID);
    const auto confirmed = WaitFor(cmdConfConnected);
    if (!confirmed)
        return 0;
    // The confirmation carries the assigned participant id in TargetID and the room in ConfID.
    // Login returns 0 when none comes within 5 seconds, and a missing session state is not
    // checked.
    ID = confirmed->Header.TargetID;
    ConfID = confirmed->Header.ConfID;
    WaitFor(cmdSessionState);
    return ID;
}

bool TRawClient::ReadOne(TRecv &out, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The header gives h.Size, the total length including the header. A packet is taken only
        // when it is complete, and partial bytes stay in FBuffer for the next call. Example:
        // h.Size 24 with 20 bytes buffered means reading more.
        if (FBuffer.size() >= qsizetype(PackageHeaderSize)) {
            const auto h = TPackageHeader::ReadFrom(reinterpret_cast<const uint8_t *>(FBuffer.constData()));
            if (FBuffer.size() >= qsizetype(h.Size)) {
                out.Header = h;
                out.Payload = FBuffer.mid(PackageHeaderSize, h.Size - PackageHeaderSize);
                FBuffer.remove(0, h.Size);
                return true;
            }
        }
        // Fails only when nothing is waiting on the socket and the deadline is over or the wait
        // fails. The max keeps every wait at 1 ms or more.
        if (FSocket.bytesAvailable() == 0 &&
            (deadline.hasExpired() || !FSocket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))))
            return false;
        FBuffer += FSocket.readAll();
    }
}

std::optional<TRecv> TRawClient::WaitFor(uint32_t cmd, int timeoutMs, const std::function<bool(const TRecv &)> &match)
{
    QDeadlineTimer deadline(timeoutMs);
    TRecv r;
    // One deadline covers all the skipped packets. Once it expires, 0 is passed, and ReadOne can
    // still return a packet that is already buffered. Skipped only grows here; tests clear it
    // themselves.
    while (ReadOne(r, int(std::max<qint64>(0, deadline.remainingTime())))) {
        if (r.Cmd() == cmd && (!match || match(r)))
            return r;
        Skipped.append(r);
    }
    return std::nullopt;
}

QList<TRecv> TRawClient::Collect(int ms)
{
    QList<TRecv> all;
    QDeadlineTimer deadline(ms);
    TRecv r;
    // Unlike WaitFor, Collect does not add anything to Skipped.
    while (!deadline.hasExpired() && ReadOne(r, int(std::max<qint64>(1, deadline.remainingTime()))))
        all.append(r);
    return all;
}

bool TRawClient::WaitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Bytes read while waiting go into FBuffer, so ReadOne can still return what arrived before
    // the close.
    while (FSocket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (FSocket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            FBuffer += FSocket.readAll();
    }
    return FSocket.state() != QAbstractSocket::ConnectedState;
}

int32_t TRawClient::OpenPrivateRoom()
{
    // The new room's id comes back in the ConfID of cmdPrivateCreated; the result is 0 when that
    // does not arrive within 5 seconds.
    Send(ID, 0, ConfID, cmdPrivateRequest);
    const auto created = WaitFor(cmdPrivateCreated);
    return created ? created->Header.ConfID : 0;
}

std::optional<TRecv> TRawClient::Invite(TRawClient &invitee, int32_t room)
{
    // Blocks on the invitee's socket, so both clients must belong to this thread.
    Send(ID, invitee.ID, room, cmdPrivateInvite);
    return invitee.WaitFor(cmdPrivateInvite);
}

bool TRawClient::Barrier()
{
    // A language change to 1 serves as the marker. Everything the server sent before its
    // confirmation lies earlier in the stream and ends up in Skipped.
    Send(ID, 0, ConfID, cmdLanguage, LE32Bytes(1));
    return WaitFor(cmdLanguage).has_value();
}

QList<TRecv> TRawClient::UntilBarrier()
{
    // The slice starts at this index, so it holds only packets skipped while waiting for this
    // marker.
    const qsizetype seen = Skipped.size();
    if (!Barrier())
        ADD_FAILURE() << "the barrier marker did not come back";
    return Skipped.mid(seen);
}

bool TRawClient::ReceivedBeforeBarrier(uint32_t cmd, const std::function<bool(const TRecv &)> &match)
{
    const QList<TRecv> arrived = UntilBarrier();
    return std::any_of(arrived.begin(), arrived.end(),
                       [&](const TRecv &r) { return r.Cmd() == cmd && (!match || match(r)); });
}

bool HasCommand(const QList<TRecv> &packets, uint32_t cmd)
{
    return std::any_of(packets.begin(), packets.end(), [cmd](const TRecv &r) { return r.Cmd() == cmd; });
}

void TRawClient::FinishClockHandshake(int32_t firstTick)
{
    // The tick travels in the header's ConfID, and each answer sends it back plus one. Example:
    // firstTick 1000 sends 1001; if the next clock carries 1200, the answer is 1201. The fifth
    // answer is sent without waiting for another clock, and the loop stops early if a clock does
    // not come within 3 seconds.
    int32_t tick = firstTick;
    for (int round = 1; round <= 5; ++round) {
        Send(ID, 0, tick + 1, cmdAudioClock);
        if (round == 5)
            break;
        const auto next = WaitFor(cmdAudioClock, 3000);
        if (!next)
            return;
        tick = next->Header.ConfID;
    }
}

std::unique_ptr<TRawClient> LoginAs(quint16 port, const QString &name)
{
    auto c = std::make_unique<TRawClient>(port);
    // Names starting with "op" log in as operators; a failed login leaves ID at 0 for the caller
    // to check.
    c->Login(name, name.startsWith(QLatin1String("op")));
    return c;
}

THttpReply HttpRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    THttpReply reply;
    if (!s.waitForConnected(5000))
        return reply;
    // Connection: close lets the server end the connection after its reply. A POST carries a
    // Content-Length even when its body is empty.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isEmpty() || method == "POST")
        request +=
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    s.write(request + "\r\n" + body);
    QByteArray all;
    QDeadlineTimer deadline(10000);
    for (;;) {
        // Keeps reading until the headers are complete and Content-Length body bytes have followed
        // them. A reply without Content-Length never completes, so the loop runs until it stops
        // and returns Status 0.
        const qsizetype headerEnd = all.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            static const QRegularExpression lengthRe(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const auto m = lengthRe.match(QString::fromLatin1(all.left(headerEnd)));
            if (m.hasMatch() && all.size() >= headerEnd + 4 + m.captured(1).toLongLong()) {
                // Assumes a status line of the form "HTTP/1.1 200 OK", where the code sits at
                // bytes 9 to 11.
                reply.Status = all.mid(9, 3).toInt();
                reply.Body = all.mid(headerEnd + 4, m.captured(1).toLongLong());
                return reply;
            }
        }
        // Stops when the deadline is over, or when a wait fails with nothing left to read, for
        // example after the server closes.
        if (deadline.hasExpired() || (!s.waitForReadyRead(int(deadline.remainingTime())) && s.bytesAvailable() == 0))
            break;
        all += s.readAll();
    }
    return reply;
}
