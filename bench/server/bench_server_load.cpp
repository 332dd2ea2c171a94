// Load on veltari-server: 50 participants in one room, 10 of them talking (one 200-ms voice
// block of 204 bytes every 200 ms each). Measures the server's CPU time per relayed packet
// (from /proc/<pid>/stat) and the relay delay seen by the listeners.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include "protocol/Package.h"
#include "tests/server/ServerPeer.h"

namespace {

// Each participant gets an account p1..p50 and MaxUsers is set to this count, so every voice
// packet should be relayed to 49 others.
constexpr int Participants = 50;
constexpr int Talkers = 10;
constexpr int VoiceBytes = 204;
constexpr int BlockMs = 200;
// Each talker sends about 5000 / 200 = 25 blocks per run, so 10 talkers send about 250 packets.
constexpr int TalkMs = 5000;
constexpr int32_t RoomID = 1001;

// The monotonic clock is enough here because the senders and listeners run in this one process, so
// a receive time minus a send time is the relay delay.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// User plus system CPU seconds of a process.
double ProcessCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    // If the stat file cannot be opened, the function returns 0 CPU seconds.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After ") ", index 0 is the process state (stat field 3), so indices 11 and 12 are stat
    // fields 14 and 15.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    // Clock ticks are turned into seconds with the system's ticks per second.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct TLoadClient {
    QTcpSocket Socket;
    TPackageReader Reader;
    int32_t ID = 0;
    // All clients push into one shared vector owned by the benchmark.
    std::vector<int64_t> *Delays = nullptr;
    bool Recording = false;

    // Drains the socket. The inner loop feeds bytes until all n of them are consumed, and takes
    // each package as soon as one is complete.
    void OnReadyRead()
    {
        char buffer[65536];
        for (qint64 n; (n = Socket.read(buffer, sizeof buffer)) > 0;) {
            size_t used = 0;
            while (used < size_t(n)) {
                used += Reader.Feed(reinterpret_cast<const uint8_t *>(buffer) + used, size_t(n) - used);
                if (!Reader.HasPackage())
                    continue;
                const TPackage p = Reader.TakePackage();
                // The connected reply carries this client's ID, and an ID still at 0 after
                // settling counts as a failed login.
                if (p.CmdID() == cmdConfConnected)
                    ID = p.TargetID();
                else if (p.CmdID() == cmdVoice && Recording && p.PayloadSize() >= 8) {
                    int64_t sent;
                    std::memcpy(&sent, p.Payload(), sizeof sent);
                    Delays->push_back(NowNs() - sent);
                }
            }
        }
    }
    void Send(uint32_t cmd, const QByteArray &payload, int32_t conf = RoomID)
    {
        // The login is sent with conf 0, and voice goes to RoomID by default.
        const TPackage p = TPackage::Build(ID, 0, conf, cmd, payload.constData(), size_t(payload.size()));
        Socket.write(reinterpret_cast<const char *>(p.Data()), p.Size());
    }
};

void BM_ServerVoiceRelay(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "bench_server_load";
    static char *argv[] = {name, nullptr};
    // The static application is built once for the whole process, and its argc and argv stay valid
    // for its lifetime.
    static QCoreApplication app(argc, argv);

    TTestConfig config;
    config.Accounts.clear();
    for (int i = 1; i <= Participants; ++i)
        config.Accounts.append({QStringLiteral("p%1").arg(i), QStringLiteral("user")});
    config.Room["MaxUsers"] = QString::number(Participants);
    config.Server["PingInterval"] = "60";
    config.Server["ReceiveTimeout"] = "120";
    TServerProcess server;
    if (!server.Start(config)) {
        state.SkipWithError("the server did not start");
        return;
    }

    std::vector<int64_t> delays;
    std::vector<std::unique_ptr<TLoadClient>> clients;
    for (int i = 1; i <= Participants; ++i) {
        auto c = std::make_unique<TLoadClient>();
        c->Delays = &delays;
        QObject::connect(&c->Socket, &QTcpSocket::readyRead, [cl = c.get()] { cl->OnReadyRead(); });
        c->Socket.connectToHost(QStringLiteral("127.0.0.1"), server.Port);
        // The result is not checked; a connection that fails shows up later as an ID of 0.
        c->Socket.waitForConnected(5000);
        const QByteArray account = QStringLiteral("p%1").arg(i).toLatin1();
        c->Send(cmdLogin, BuildLoginRecord(1, account, account + "-pw", false, "1.0.0.0.0", i), 0);
        clients.push_back(std::move(c));
    }
    // Let the logins, lists and clock handshakes settle.
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    // Runs the event loop for 3 seconds so that readyRead handlers process the login replies.
    app.exec();
    for (const auto &c : clients)
        if (c->ID == 0) {
            state.SkipWithError("a login failed");
            return;
        }

    for (auto _ : state) {
        delays.clear();
        for (auto &c : clients)
            c->Recording = true;
        int sent = 0;
        // The timers belong to this iteration; clearing them destroys them and stops the talking.
        std::vector<std::unique_ptr<QTimer>> timers;
        for (int t = 0; t < Talkers; ++t) {
            auto timer = std::make_unique<QTimer>();
            timer->setInterval(BlockMs);
            TLoadClient *talker = clients[size_t(t)].get();
            // The timer lambdas capture sent by reference, which is valid because they fire only
            // inside app.exec() below.
            QObject::connect(timer.get(), &QTimer::timeout, [talker, &sent] {
                QByteArray voice(VoiceBytes, '\x33');
                const int64_t now = NowNs();
                std::memcpy(voice.data(), &now, sizeof now);
                talker->Send(cmdVoice, voice);
                ++sent;
            });
            // Talkers spread over the block period, as real speakers are.
            QTimer::singleShot(t * BlockMs / Talkers, timer.get(), [tm = timer.get()] { tm->start(); });
            timers.push_back(std::move(timer));
        }
        // This CPU window covers only the talking and the 300-ms drain.
        const double cpuBefore = ProcessCpuSeconds(server.Process.processId());
        QTimer::singleShot(TalkMs, &app, &QCoreApplication::quit);
        app.exec();
        timers.clear();
        // Packets still on their way.
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
        app.exec();
        const double cpu = ProcessCpuSeconds(server.Process.processId()) - cpuBefore;

        std::sort(delays.begin(), delays.end());
        auto percentile = [&](double q) {
            // The index is truncated: with 2450 delays, p99 takes index int(0.99 × 2449) = 2424.
            // Nanoseconds are divided by 1e6 to give milliseconds.
            return delays.empty() ? 0.0 : double(delays[size_t(q * double(delays.size() - 1))]) / 1e6;
        };
        state.counters["voice_packets_in"] = sent;
        state.counters["copies_delivered"] = double(delays.size());
        // For example, 250 packets sent give 250 × 49 = 12250 expected copies.
        state.counters["expected_copies"] = double(sent) * (Participants - 1);
        state.counters["server_cpu_ms"] = cpu * 1e3;
        state.counters["cpu_us_per_packet_in"] = sent ? cpu * 1e6 / sent : 0;
        state.counters["cpu_us_per_copy"] = delays.empty() ? 0 : cpu * 1e6 / double(delays.size());
        state.counters["delay_ms_p50"] = percentile(0.5);
        state.counters["delay_ms_p99"] = percentile(0.99);
        state.counters["delay_ms_max"] = percentile(1.0);
    }
}

} // namespace

// A single iteration, timed by wall clock.
BENCHMARK(BM_ServerVoiceRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
