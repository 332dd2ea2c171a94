/*
 * Plays the server end of the package protocol for tests: the constructor listens on a port the
 * kernel picks, Accept takes one client, Send writes built packets and Read reassembles the
 * client's packets through a TPackageReader. Bytes received past one packet stay in FPending for
 * the next Read, and Accept clears them together with the reader. Each wait goes through poll with
 * the caller's time limit, and a time-out gives false or nothing instead of an exception.
 */
#pragma once

// A conference server stand-in on 127.0.0.1: one listening socket, one accepted connection, plain
// blocking calls with time limits so that a test can play the server from its own thread.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArrayView>

#include "protocol/Package.h"

class TLoopbackPeer {
public:
    TLoopbackPeer()
    {
        // sin_port stays 0 from a{}, so bind takes any free port, which getsockname then reads
        // back.
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(FListener, 4) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(a.sin_port);
    }
    ~TLoopbackPeer()
    {
        Close();
        ::close(FListener);
    }
    TLoopbackPeer(const TLoopbackPeer &) = delete;
    TLoopbackPeer &operator=(const TLoopbackPeer &) = delete;

    uint16_t Port() const { return FPort; }
    int Socket() const { return FConn; }

    // A port on which nobody listens (taken and released again).
    static uint16_t UnusedPort()
    {
        // The temporary peer closes its listener on return, so the port was just free and nobody
        // listens on it.
        TLoopbackPeer p;
        return p.Port();
    }

    bool Accept(int timeoutMs = 5000)
    {
        if (!Wait(FListener, POLLIN, timeoutMs))
            return false;
        FConn = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        // A new connection starts with an empty buffer and a fresh reader, so bytes from an
        // earlier client cannot mix into its packets.
        FPending.clear();
        FReader = TPackageReader();
        // When accept4 fails, FConn is -1 and the result is false.
        return FConn >= 0;
    }

    void Close()
    {
        if (FConn >= 0)
            ::close(FConn);
        // Reset to -1 so that Close can run twice, once more from the destructor.
        FConn = -1;
    }

    void SendRaw(const void *data, size_t len)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        while (len) {
            // MSG_NOSIGNAL turns a send to a closed client into an error instead of SIGPIPE; the
            // loop carries on after partial sends.
            const ssize_t n = ::send(FConn, p, len, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("peer write failed");
            p += n;
            len -= size_t(n);
        }
    }
    void Send(const TPackage &p) { SendRaw(p.Data(), p.Size()); }
    void Send(int32_t sender, int32_t target, int32_t conf, uint32_t cmd, QByteArrayView payload = {})
    {
        Send(TPackage::Build(sender, target, conf, cmd, payload.data(), size_t(payload.size())));
    }

    // The next packet from the client; nothing on time-out or when the client closed.
    std::optional<TPackage> Read(int timeoutMs = 5000)
    {
        for (;;) {
            size_t used = 0;
            // Feed may stop where a packet ends, so it is called until the buffer is used up or a
            // packet is complete; the rest stays in FPending.
            while (used < FPending.size() && !FReader.HasPackage())
                used += FReader.Feed(FPending.data() + used, FPending.size() - used);
            FPending.erase(FPending.begin(), FPending.begin() + ptrdiff_t(used));
            if (FReader.HasPackage())
                return FReader.TakePackage();
            // Waits for more data only when no full packet is buffered.
            if (!Receive(timeoutMs))
                return std::nullopt;
        }
    }

    // True once the client has closed the connection; packets still arriving are discarded.
    bool WaitClosed(int timeoutMs = 5000)
    {
        for (;;) {
            uint8_t buf[4096];
            if (!Wait(FConn, POLLIN, timeoutMs))
                return false;
            const ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
            // recv returning 0 is an orderly close; errors other than EINTR or EAGAIN also count
            // as closed, while data is dropped and the wait repeats.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
    }

private:
    static bool Wait(int fd, short events, int ms)
    {
        pollfd p{fd, events, 0};
        // Time-out and poll error both give false.
        return ::poll(&p, 1, ms) > 0;
    }
    bool Receive(int timeoutMs)
    {
        uint8_t buf[65536];
        if (!Wait(FConn, POLLIN, timeoutMs))
            return false;
        const ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
        // A closed connection and an error both end Read with nothing.
        if (n <= 0)
            return false;
        FPending.insert(FPending.end(), buf, buf + n);
        return true;
    }

    int FListener = -1;
    int FConn = -1;
    uint16_t FPort = 0;
    std::vector<uint8_t> FPending;
    TPackageReader FReader;
};
