// The packet path of the protocol client over loopback: build and queue (SendPackage), write by the
// communication thread, an echo server sends the bytes back, read, hand-over to the owner thread
// and dispatch to OnCommandReceived. Tracing is switched off while measuring so that the cost of
// log lines is not part of the figures. Allocations are counted by replacing the global operator
// new; every allocation of the process counts, Qt's event delivery included. One iteration queues
// a batch of packets and waits until all of them came back: batch 1 gives the round trip, larger
// batches the throughput of a backlog.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <netinet/tcp.h>

#include <QCoreApplication>

#include "base/LogFile.h"
#include "protocol/VeskProtocol.h"
#include "tests/protocol/LoopbackPeer.h"

namespace {
std::atomic<uint64_t> gAllocations{0};

void *Allocate(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *AllocateAligned(size_t size, std::align_val_t align)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const size_t a = size_t(align);
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return operator new(size, std::nothrow); }
void *operator new(size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void *operator new[](size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr size_t MaxBenchPackage = 64 * 1024;

// Sends every packet back as it arrives, whole and in one write, as a server relays it; without
// allocating. Nagle's delay is off so that each packet leaves at once.
class TEchoServer {
public:
    ~TEchoServer()
    {
        if (FThread.joinable())
            FThread.join();
    }
    uint16_t Port() const { return FPeer.Port(); }
    void Start()
    {
        FThread = std::thread([this] {
            if (!FPeer.Accept())
                return;
            const int on = 1;
            ::setsockopt(FPeer.Socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::vector<uint8_t> buf(2 * MaxBenchPackage);
            size_t held = 0;
            for (;;) {
                const ssize_t n = ::recv(FPeer.Socket(), buf.data() + held, buf.size() - held, 0);
                if (n <= 0)
                    break;
                held += size_t(n);
                size_t pos = 0;
                while (held - pos >= PackageHeaderSize && held - pos >= ReadLE32(buf.data() + pos + 4)) {
                    const size_t size = ReadLE32(buf.data() + pos + 4);
                    FPeer.SendRaw(buf.data() + pos, size);
                    pos += size;
                }
                std::memmove(buf.data(), buf.data() + pos, held - pos);
                held -= pos;
            }
            FPeer.Close();
        });
    }

private:
    TLoopbackPeer FPeer;
    std::thread FThread;
};

void PacketPath(benchmark::State &state)
{
    const size_t packetSize = size_t(state.range(0));
    const int batch = int(state.range(1));
    const std::vector<uint8_t> payload(packetSize - PackageHeaderSize, 0x5A);

    TEchoServer echo;
    echo.Start();
    TVeskProtocol proto;
    uint64_t dispatched = 0;
    proto.OnCommandReceived = [&](TVeskProtocol *, int32_t, uint32_t, QByteArrayView command, int32_t) {
        dispatched += command.size() == qsizetype(payload.size());
    };
    proto.SetPingTimeOutInterval(3600);
    proto.SetAddress(QStringLiteral("127.0.0.1"));
    proto.SetPort(echo.Port());
    proto.Open(QStringLiteral("bench"), QString(), QString(), false, 1);
    while (!proto.IsConnected())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    Tracer()->Enabled = false;
    const uint64_t allocationsBefore = gAllocations.load();
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            proto.SendPackage(1001, cmdVoice, payload.data(), payload.size(), 0);
        sent += uint64_t(batch);
        while (dispatched < sent)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const uint64_t allocations = gAllocations.load() - allocationsBefore;
    Tracer()->Enabled = true;

    state.counters["packets/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    state.counters["allocs/packet"] = double(allocations) / double(sent);
    state.SetBytesProcessed(int64_t(sent * packetSize));
    proto.Disconnect();
}

} // namespace

// Arguments: packet size with header, packets per batch. 204-byte voice packets and 30 KB video
// frame packets; the frame packets are paced by the 10 ms pause between 4096-byte write pieces.
BENCHMARK(PacketPath)
    ->Name("PacketPath/voice204")
    ->Args({204, 1})
    ->Args({204, 64})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PacketPath)
    ->Name("PacketPath/frame30K")
    ->Args({30 * 1024, 4})
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
