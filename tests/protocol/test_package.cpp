/*
 * Tests the wire format of packages: a 24-byte header of magic, total size, sender, target,
 * conference and command, then the payload, as TPackage::Build writes it and TPackageReader
 * reassembles it from a byte stream. The reader is driven two ways, by Feed with pieces of any
 * size or by the steps HeaderSpace, HeaderReceived, StartPayload, PayloadSpace and
 * PayloadReceived, and both refuse the same damaged headers with EVeskProtocol. The last tests
 * cover the fixed login record layout and the machine ID derived from a machine description.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "protocol/MachineID.h"
#include "protocol/Package.h"

namespace {

std::vector<uint8_t> Bytes(const TPackage &p) { return {p.Data(), p.Data() + p.Size()}; }

std::vector<TPackage> FeedInPieces(TPackageReader &reader, const std::vector<uint8_t> &stream,
                                   const std::vector<size_t> &pieces)
{
    std::vector<TPackage> out;
    size_t pos = 0, piece = 0;
    while (pos < stream.size()) {
        // Piece sizes repeat in a cycle, and the last piece is cut to what is left of the stream.
        size_t len = std::min(pieces[piece++ % pieces.size()], stream.size() - pos);
        const uint8_t *data = stream.data() + pos;
        pos += len;
        while (len) {
            // Feed can take fewer bytes than offered, stopping where a packet ends, so the rest of
            // the piece is fed again after the packet is taken.
            const size_t n = reader.Feed(data, len);
            data += n;
            len -= n;
            if (reader.HasPackage())
                out.push_back(reader.TakePackage());
        }
    }
    if (reader.HasPackage())
        out.push_back(reader.TakePackage());
    return out;
}

} // namespace

TEST(Package, HeaderByteOrder)
{
    const TPackage p = TPackage::Build(7, 9, -5, cmdRights, "\x01\x02\x03\x04", 4);
    // Size is 24 + 4 = 28; sender and target are little-endian, the conference ID -5 is written
    // most significant byte first as FF FF FF FB, and the command bytes 01 00 01 00 read as 65537.
    const std::vector<uint8_t> expected = {0xFF, 0xAA, 0xFF, 0xAA, 28,   0,    0,    0,    7,    0,    0, 0, 9, 0,
                                           0,    0,    0xFF, 0xFF, 0xFF, 0xFB, 0x01, 0x00, 0x01, 0x00, 1, 2, 3, 4};
    EXPECT_EQ(Bytes(p), expected);
    const TPackageHeader h = p.Header();
    EXPECT_EQ(h.ConfID, -5);
    EXPECT_EQ(h.CmdID, 65537u);
    EXPECT_EQ(h.PayloadSize(), 4u);
}

TEST(Package, ReaderAssemblesPacketsFromAnyPieces)
{
    std::vector<uint8_t> stream;
    for (const TPackage &p :
         {TPackage::Build(1, 0, 1001, cmdText, "hello", 5), TPackage::Build(2, 3, -4, cmdPing, nullptr, 0),
          TPackage::Build(5, 0, 1001, cmdVoice, std::string(300, 'v').data(), 300)}) {
        const auto b = Bytes(p);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    // {24} delivers exactly one header per piece, {23, 2} splits headers across pieces, and {1}
    // feeds byte by byte.
    for (const std::vector<size_t> &pieces : {std::vector<size_t>{10, 14}, {1}, {24}, {23, 2}, {4096}, {7, 3, 50}}) {
        TPackageReader reader;
        const auto got = FeedInPieces(reader, stream, pieces);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].PayloadBytes(), QByteArray("hello"));
        EXPECT_EQ(got[1].PayloadSize(), 0u) << "a Size of 24 is an empty payload";
        EXPECT_EQ(got[1].ConfID(), -4);
        EXPECT_EQ(got[1].TargetID(), 3);
        EXPECT_EQ(got[2].PayloadSize(), 300u);
        // No partial header is left once the stream ends on a packet boundary.
        EXPECT_EQ(reader.HeaderBytes(), 0u);
    }
}

TEST(Package, ReaderRejectsDamagedHeaders)
{
    // Size counts the 24-byte header, so 23 is one byte short of an empty packet.
    struct Case {
        const char *what;
        uint32_t magic, size;
    } cases[] = {
        {"bad magic", 0xAAFFAAFE, 24},
        {"size below the header", PackageMagic, 23},
        {"size above the cap", PackageMagic, MaxPackageSize + 1},
        {"size of four gigabytes", PackageMagic, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        uint8_t header[24] = {};
        WriteLE32(header, c.magic);
        WriteLE32(header + 4, c.size);
        TPackageReader reader;
        try {
            // Only the 24 header bytes are fed, so the reader has to throw before any payload
            // arrives.
            reader.Feed(header, sizeof header);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const EVeskProtocol &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("invalid package header")) << c.what;
        }
    }
}

TEST(Package, SettersRewriteSenderAndTargetOnly)
{
    TPackage p = TPackage::Build(7, 9, -5, cmdVideo,
                                 "\x08"
                                 "abcd",
                                 5);
    const std::vector<uint8_t> before = Bytes(p);
    p.SetSenderID(-2);
    p.SetTargetID(0x01020304);
    EXPECT_EQ(p.SenderID(), -2);
    EXPECT_EQ(p.TargetID(), 0x01020304);
    std::vector<uint8_t> expected = before;
    const uint8_t sender[4] = {0xFE, 0xFF, 0xFF, 0xFF}, target[4] = {4, 3, 2, 1};
    // Only bytes 8 to 15 change: -2 becomes FE FF FF FF and 0x01020304 becomes 04 03 02 01, both
    // little-endian.
    std::copy(sender, sender + 4, expected.begin() + 8);
    std::copy(target, target + 4, expected.begin() + 12);
    EXPECT_EQ(Bytes(p), expected);
}

// The client thread's way: a receive never reaches past the header, and the payload is filled
// straight into the packet.
TEST(Package, ReaderStepsMatchFeed)
{
    const TPackage sent = TPackage::Build(5, 6, 1001, cmdDesktop, std::string(100, 'd').data(), 100);
    const std::vector<uint8_t> stream = Bytes(sent);
    TPackageReader reader;
    size_t pos = 0;
    std::optional<TPackageHeader> header;
    while (!header) {
        const std::span<uint8_t> space = reader.HeaderSpace();
        ASSERT_FALSE(space.empty());
        // Five bytes at a time: 5 + 5 + 5 + 5 + 4, the last piece cut to the space left, so the
        // header is complete after the fifth call.
        const size_t n = std::min<size_t>(5, space.size());
        std::copy(stream.begin() + long(pos), stream.begin() + long(pos + n), space.begin());
        pos += n;
        // HeaderReceived gives nothing until all 24 bytes have arrived.
        header = reader.HeaderReceived(n);
    }
    EXPECT_EQ(pos, PackageHeaderSize) << "only the header was taken";
    EXPECT_EQ(header->CmdID, uint32_t(cmdDesktop));
    EXPECT_EQ(header->PayloadSize(), 100u);
    reader.StartPayload(*header);
    // While a payload is pending there is no header space.
    EXPECT_TRUE(reader.HeaderSpace().empty());
    const std::span<uint8_t> payload = reader.PayloadSpace();
    ASSERT_EQ(payload.size(), 100u);
    std::copy(stream.begin() + long(pos), stream.end(), payload.begin());
    // Copying into the span is not enough; the packet is complete only after PayloadReceived.
    EXPECT_FALSE(reader.HasPackage());
    reader.PayloadReceived(payload.size());
    ASSERT_TRUE(reader.HasPackage());
    EXPECT_EQ(Bytes(reader.TakePackage()), stream);
    EXPECT_EQ(reader.HeaderSpace().size(), PackageHeaderSize) << "ready for the next header";

    // A damaged header is refused by the step as by Feed.
    uint8_t bad[24] = {};
    WriteLE32(bad, PackageMagic);
    WriteLE32(bad + 4, 23);
    const std::span<uint8_t> space = reader.HeaderSpace();
    std::copy(bad, bad + 24, space.begin());
    EXPECT_THROW(reader.HeaderReceived(24), EVeskProtocol);
}

TEST(Package, LoginRecordLayout)
{
    const QByteArray name32(32, 'n');
    // The last argument, -2, lands at offset 104 as FFFFFFFE.
    const QByteArray rec = BuildLoginRecord(3, name32, "secret", true, "1.0.0.0.0", -2);
    ASSERT_EQ(rec.size(), LoginRecordSize);
    EXPECT_EQ(rec.mid(4, 32), name32) << "a 32-character name has no terminator";
    EXPECT_EQ(rec.mid(36, 7), QByteArray("secret\0", 7)) << "the password still starts at 36";
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(rec.constData()) + 68), 0xFFFFFFFFu);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(rec.constData()) + 104), 0xFFFFFFFEu);

    const QByteArray longName(40, 'x');
    const TLoginRecord parsed = TLoginRecord::Parse(
        reinterpret_cast<const uint8_t *>(BuildLoginRecord(1, longName, "", false, "v", 1).constData()), 108);
    EXPECT_EQ(parsed.UserName, QByteArray(32, 'x')) << "a longer name is cut";
    EXPECT_EQ(parsed.Password, QByteArray());
    EXPECT_EQ(parsed.Role, 0);
    EXPECT_THROW(TLoginRecord::Parse(reinterpret_cast<const uint8_t *>(rec.constData()), 107), EVeskProtocol);
}

TEST(Package, MachineIdIsCrcOfDescription)
{
    // zlib's CRC-32 of "123456789" is the standard check value CBF43926.
    EXPECT_EQ(uint32_t(ComputeMachineID("123456789")), 0xCBF43926u);
    const QByteArray d = MachineDescription("/opt/veltari/bin");
    // The description ends with '#' and the upper-cased path, and holds at least seven '#'.
    EXPECT_TRUE(d.endsWith("#/OPT/VELTARI/BIN")) << d.constData();
    EXPECT_EQ(d.count('#') >= 7, true) << d.constData();
    // Repeated calls give the same ID within a run.
    EXPECT_EQ(MachineID(), MachineID());
}
