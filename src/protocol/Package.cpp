/*
 * Encodes and decodes the 24-byte packet header, builds packets whose header and payload share one
 * buffer, frames a byte stream into packets, and packs and parses the fixed 108-byte login record.
 * TPackageReader alternates between filling its own header buffer and filling a packet allocated
 * from that header. Feed chains the steps in their required order: HeaderSpace, HeaderReceived,
 * StartPayload, PayloadSpace, PayloadReceived. TakePackage hands the packet over and returns the
 * reader to collecting a header.
 */
#include "protocol/Package.h"

#include <algorithm>

void TPackageHeader::WriteTo(uint8_t *wire) const
{
    WriteLE32(wire + 0, Magic);
    WriteLE32(wire + 4, Size);
    WriteLE32(wire + 8, uint32_t(SenderID));
    WriteLE32(wire + 12, uint32_t(TargetID));
    // Only ConfID is big-endian on the wire; ReadFrom and TPackage::ConfID read it back with
    // ReadBE32 to match.
    WriteBE32(wire + 16, uint32_t(ConfID));
    WriteLE32(wire + 20, CmdID);
}

TPackageHeader TPackageHeader::ReadFrom(const uint8_t *wire)
{
    TPackageHeader h;
    h.Magic = ReadLE32(wire + 0);
    h.Size = ReadLE32(wire + 4);
    h.SenderID = int32_t(ReadLE32(wire + 8));
    h.TargetID = int32_t(ReadLE32(wire + 12));
    h.ConfID = int32_t(ReadBE32(wire + 16));
    h.CmdID = ReadLE32(wire + 20);
    return h;
}

void TPackageHeader::Validate() const
{
    // Size includes the header, so an empty payload gives Size 24. A smaller size, one above
    // MaxPackageSize or a wrong magic is refused before anything is allocated.
    if (Magic != PackageMagic || Size < PackageHeaderSize || Size > MaxPackageSize)
        throw EVeskProtocol("invalid package header");
}

TPackage TPackage::Allocate(const TPackageHeader &header)
{
    header.Validate();
    TPackage p;
    // The payload bytes start uninitialized; Build copies them, and a reader fills them through
    // PayloadSpace.
    p.FData = std::make_unique_for_overwrite<uint8_t[]>(header.Size);
    p.FSize = header.Size;
    header.WriteTo(p.FData.get());
    return p;
}

TPackage TPackage::Build(int32_t senderID, int32_t targetID, int32_t confID, uint32_t cmdID, const void *payload,
                         size_t payloadLength)
{
    // Checking the payload alone before adding the header keeps PackageHeaderSize + payloadLength
    // from overflowing uint32_t.
    if (payloadLength > MaxPackageSize - PackageHeaderSize)
        throw EVeskProtocol("package too large");
    TPackageHeader h;
    h.Size = uint32_t(PackageHeaderSize + payloadLength);
    h.SenderID = senderID;
    h.TargetID = targetID;
    h.ConfID = confID;
    h.CmdID = cmdID;
    TPackage p = Allocate(h);
    if (payloadLength)
        std::memcpy(p.Payload(), payload, payloadLength);
    return p;
}

uint32_t TPackage::CmdID() const { return ReadLE32(FData.get() + 20); }
int32_t TPackage::ConfID() const { return int32_t(ReadBE32(FData.get() + 16)); }
int32_t TPackage::SenderID() const { return int32_t(ReadLE32(FData.get() + 8)); }
int32_t TPackage::TargetID() const { return int32_t(ReadLE32(FData.get() + 12)); }
void TPackage::SetSenderID(int32_t id) { WriteLE32(FData.get() + 8, uint32_t(id)); }
void TPackage::SetTargetID(int32_t id) { WriteLE32(FData.get() + 12, uint32_t(id)); }

QByteArray TPackage::PayloadBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(Payload()), qsizetype(PayloadSize()));
}

size_t TPackageReader::Feed(const uint8_t *data, size_t len)
{
    // A completed packet blocks further input, and 0 is returned until TakePackage empties the
    // reader.
    if (HasPackage())
        return 0;
    size_t used = 0;
    if (FPackage.IsNull()) {
        const std::span<uint8_t> header = HeaderSpace();
        const size_t want = std::min(header.size(), len);
        std::memcpy(header.data(), data, want);
        used = want;
        // Example: 10 bytes at the start go into the header, and 10 is returned with nothing
        // allocated. A following 30-byte piece completes the header with 14 bytes and puts up to
        // 16 into the payload.
        const std::optional<TPackageHeader> complete = HeaderReceived(want);
        if (!complete)
            return used;
        StartPayload(*complete);
    }
    const std::span<uint8_t> payload = PayloadSpace();
    // With an empty payload, PayloadSpace has size 0, so nothing is copied and HasPackage is
    // already true.
    const size_t want = std::min(payload.size(), len - used);
    std::memcpy(payload.data(), data + used, want);
    PayloadReceived(want);
    return used + want;
}

std::span<uint8_t> TPackageReader::HeaderSpace()
{
    if (!FPackage.IsNull())
        return {};
    return {FHeader + FHeaderBytes, PackageHeaderSize - FHeaderBytes};
}

std::optional<TPackageHeader> TPackageReader::HeaderReceived(size_t n)
{
    FHeaderBytes += uint32_t(n);
    if (FHeaderBytes < PackageHeaderSize)
        return std::nullopt;
    // Reset before validating, so the next header starts at the front of FHeader.
    FHeaderBytes = 0;
    const TPackageHeader header = TPackageHeader::ReadFrom(FHeader);
    header.Validate();
    return header;
}

void TPackageReader::StartPayload(const TPackageHeader &header)
{
    FPackage = TPackage::Allocate(header);
    FPayloadBytes = 0;
}

std::span<uint8_t> TPackageReader::PayloadSpace()
{
    if (FPackage.IsNull())
        return {};
    return {FPackage.Payload() + FPayloadBytes, FPackage.PayloadSize() - FPayloadBytes};
}

void TPackageReader::PayloadReceived(size_t n) { FPayloadBytes += uint32_t(n); }

TPackage TPackageReader::TakePackage()
{
    // The move leaves FPackage null, so HeaderSpace offers room again and StartPayload is needed
    // before PayloadSpace.
    FPayloadBytes = 0;
    return std::move(FPackage);
}

static void PutLoginField(uint8_t *field, const QByteArray &text)
{
    // A 32-character text fills the field without a terminator; a shorter one is zero-terminated.
    std::memset(field, 0, LoginFieldSize);
    // Text longer than 32 bytes is cut at 32.
    std::memcpy(field, text.constData(), std::min<qsizetype>(text.size(), LoginFieldSize));
}

QByteArray BuildLoginRecord(int32_t languageID, const QByteArray &userName, const QByteArray &password, bool isOperator,
                            const QByteArray &clientVersion, int32_t machineID)
{
    QByteArray record(LoginRecordSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(record.data());
    WriteLE32(p + 0, uint32_t(languageID));
    PutLoginField(p + 4, userName);
    PutLoginField(p + 36, password);
    // An operator gets all bits set; anyone else gets zero.
    WriteLE32(p + 68, isOperator ? 0xFFFFFFFFu : 0u);
    PutLoginField(p + 72, clientVersion);
    WriteLE32(p + 104, uint32_t(machineID));
    return record;
}

static QByteArray GetLoginField(const uint8_t *field)
{
    // A field with no zero byte is read as all 32 bytes.
    const auto *end = static_cast<const uint8_t *>(std::memchr(field, 0, LoginFieldSize));
    return QByteArray(reinterpret_cast<const char *>(field), end ? end - field : LoginFieldSize);
}

TLoginRecord TLoginRecord::Parse(const uint8_t *payload, size_t len)
{
    // Only the exact size is accepted, so every field offset below lies inside the payload.
    if (len != LoginRecordSize)
        throw EVeskProtocol("invalid login record");
    TLoginRecord r;
    r.Language = int32_t(ReadLE32(payload + 0));
    r.UserName = GetLoginField(payload + 4);
    r.Password = GetLoginField(payload + 36);
    r.Role = int32_t(ReadLE32(payload + 68));
    r.ClientVersion = GetLoginField(payload + 72);
    r.MachineID = int32_t(ReadLE32(payload + 104));
    return r;
}

QByteArray ClientVersionText() { return QByteArrayLiteral(VELTARI_FILE_VERSION ".0"); }
