#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include <QByteArray>

#include "base/LittleEndian.h"
#include "base/VeltariError.h"
#include "protocol/Commands.h"

VELTARI_DECLARE_ERROR(EVeskProtocol);

constexpr uint32_t PackageMagic = 0xAAFFAAFF;
constexpr uint32_t PackageHeaderSize = 24;
// Not bounded by the format; a larger header is treated as damaged so that a peer cannot make
// us allocate gigabytes. The biggest real packets (desktop frames) stay far below.
constexpr uint32_t MaxPackageSize = 16u * 1024 * 1024;

// The 24-byte header in host order. On the wire ConfID is big-endian, everything else little-endian.
struct TPackageHeader {
    uint32_t Magic = PackageMagic;
    uint32_t Size = PackageHeaderSize;
    int32_t SenderID = 0;
    int32_t TargetID = 0;
    int32_t ConfID = 0;
    uint32_t CmdID = 0;

    uint32_t PayloadSize() const { return Size - PackageHeaderSize; }

    void WriteTo(uint8_t *wire) const;
    static TPackageHeader ReadFrom(const uint8_t *wire);
    // Throws EVeskProtocol "invalid package header" for a bad magic or a size outside the bounds.
    void Validate() const;
};

// One packet, header and payload in a single allocation, held in wire byte order from queue to
// wire and from wire to dispatch.
class TPackage {
public:
    TPackage() = default;
    static TPackage Build(int32_t senderID, int32_t targetID, int32_t confID, uint32_t cmdID, const void *payload,
                          size_t payloadLength);
    // A packet of the given header whose payload bytes the caller fills through Payload().
    static TPackage Allocate(const TPackageHeader &header);

    bool IsNull() const { return !FData; }
    TPackageHeader Header() const { return TPackageHeader::ReadFrom(FData.get()); }
    uint32_t Size() const { return FSize; }
    uint32_t CmdID() const;
    int32_t ConfID() const;
    int32_t SenderID() const;
    int32_t TargetID() const;
    // For relaying a received packet under the real sender's id, or to one member after another.
    void SetSenderID(int32_t id);
    void SetTargetID(int32_t id);

    const uint8_t *Data() const { return FData.get(); }
    uint8_t *Data() { return FData.get(); }
    const uint8_t *Payload() const { return FData.get() + PackageHeaderSize; }
    uint8_t *Payload() { return FData.get() + PackageHeaderSize; }
    uint32_t PayloadSize() const { return FSize - PackageHeaderSize; }
    // Copies the payload; for handlers that keep it.
    QByteArray PayloadBytes() const;

private:
    std::unique_ptr<uint8_t[]> FData;
    uint32_t FSize = 0;
};

// Collects packets from a byte stream that arrives in arbitrary pieces. Pure: no sockets, so that
// the client thread, the server and the fuzz target share one framing.
class TPackageReader {
public:
    // Consumes up to len bytes; returns how many were used. After a complete packet it stops, so
    // the caller takes it with TakePackage() before feeding the rest. Throws EVeskProtocol.
    size_t Feed(const uint8_t *data, size_t len);
    bool HasPackage() const { return !FPackage.IsNull() && FPayloadBytes == FPackage.PayloadSize(); }
    TPackage TakePackage();
    // Bytes of the current header received so far (0 while reading a payload).
    uint32_t HeaderBytes() const { return FHeaderBytes; }

    // The same framing in steps, for a caller that receives straight into the reader's buffers and
    // may hand a payload to a handler that reads it itself (the client's communication thread).
    // Feed is made of these steps.
    //
    // Where the rest of the current header goes; empty while a payload is read.
    std::span<uint8_t> HeaderSpace();
    // Counts n bytes written into HeaderSpace(). Returns the header once complete and starts the
    // next one; throws EVeskProtocol "invalid package header" for a header outside the bounds.
    std::optional<TPackageHeader> HeaderReceived(size_t n);
    // Allocates the payload of a header from HeaderReceived, to be filled through PayloadSpace().
    void StartPayload(const TPackageHeader &header);
    // Where the rest of the current payload goes.
    std::span<uint8_t> PayloadSpace();
    // Counts n bytes written into PayloadSpace(); HasPackage() tells when the packet is complete.
    void PayloadReceived(size_t n);

private:
    uint8_t FHeader[PackageHeaderSize] = {};
    uint32_t FHeaderBytes = 0;
    TPackage FPackage;
    uint32_t FPayloadBytes = 0;
};

// Login record (payload of cmdLogin), exactly 108 bytes.
constexpr int LoginRecordSize = 108;
constexpr int LoginFieldSize = 32;
QByteArray BuildLoginRecord(int32_t languageID, const QByteArray &userName, const QByteArray &password, bool isOperator,
                            const QByteArray &clientVersion, int32_t machineID);

struct TLoginRecord {
    int32_t Language = 0;
    QByteArray UserName;
    QByteArray Password;
    int32_t Role = 0;
    QByteArray ClientVersion;
    int32_t MachineID = 0;
    // Throws EVeskProtocol when the payload is not exactly 108 bytes.
    static TLoginRecord Parse(const uint8_t *payload, size_t len);
};

// The program's file version followed by ".0", as the login record carries it.
QByteArray ClientVersionText();

// Big-endian helpers for payloads (the little-endian ones are in base/LittleEndian.h).
inline uint32_t ReadBE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void WriteBE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
