/*
 * Exercises the whiteboard wire format in two layers. TWBWriter starts a command with "WB" and a
 * code byte, then appends fields in call order. TWBReader walks the same fields over a byte
 * buffer; a read that runs out of bytes or breaks a rule returns false and leaves Failed set. The
 * server helpers take a client's creation command, find its object kind, give it the next number
 * for that kind from TWBObjectNumbering and rebuild it in the received form. They also wrap
 * commands for a conference behind a leading 3 byte.
 */
#include <gtest/gtest.h>

#include "collab/WhiteboardProtocol.h"
#include "protocol/Commands.h"

namespace {

// Turns a hex literal into raw bytes; QByteArray::fromHex accepts upper or lower case digits.
QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }
// The payload of a writer, without "WB" and the code.
QByteArray Payload(const TWBWriter &w) { return w.Bytes().mid(3); }

} // namespace

TEST(WBEncoding, Numbers)
{
    // A number travels as one length byte followed by that many big-endian bytes, using the fewest
    // bytes that hold the value but at least one: 0 is 01 00, while 256 needs two bytes and so is
    // 02 01 00.
    const struct {
        uint32_t Value;
        const char *Encoded;
    } cases[] = {
        {0, "0100"},
        {1, "0101"},
        {255, "01FF"},
        {256, "020100"},
        {65535, "02FFFF"},
        {65536, "03010000"},
        {0x1000000, "0401000000"},
        {0xFFFFFFFF, "04FFFFFFFF"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Payload(TWBWriter(0).Number(c.Value)), Hex(c.Encoded)) << c.Value;
        const QByteArray encoded = Hex(c.Encoded);
        TWBReader in(encoded);
        // Starts from a nonzero value, so a decoder that reports success without writing the
        // result is caught.
        uint32_t decoded = 1234;
        ASSERT_TRUE(in.Number(decoded)) << c.Encoded;
        EXPECT_EQ(decoded, c.Value);
        // AtEnd shows that the reader took exactly the length byte and the bytes it announced.
        EXPECT_TRUE(in.AtEnd());
    }
    // -1 travels as its 32-bit pattern.
    EXPECT_EQ(Payload(TWBWriter(0).Number(uint32_t(-1))), Hex("04FFFFFFFF"));
}

TEST(WBEncoding, NumberDecodingEdges)
{
    // The decoder accepts any length the buffer can supply as long as the value fits in 32 bits:
    // 08 followed by four zero bytes and 12 34 56 78 decodes, while 05 01 00 00 00 00 sets a bit
    // beyond 32 and fails.
    const struct {
        const char *Encoded;
        bool Ok;
        uint32_t Value;
    } cases[] = {
        {"00", true, 0},       // no bytes accumulate to zero
        {"03000005", true, 5}, // leading zero bytes are harmless
        {"080000000012345678", true, 0x12345678},
        {"050100000000", false, 0}, // more than 32 bits
        {"02FF", false, 0},         // announces more bytes than remain
        {"", false, 0},
    };
    for (const auto &c : cases) {
        const QByteArray encoded = Hex(c.Encoded);
        TWBReader in(encoded);
        uint32_t value = 0;
        EXPECT_EQ(in.Number(value), c.Ok) << c.Encoded;
        // On failure only the reader's failed state is checked, not the value.
        if (c.Ok)
            EXPECT_EQ(value, c.Value) << c.Encoded;
        else
            EXPECT_TRUE(in.Failed());
    }
}

TEST(WBEncoding, Coordinates)
{
    // A coordinate is two big-endian bytes holding the value plus 2000, so it covers -2000 to
    // 63535: 100 becomes 2100, which is 08 34, and -3000 or 70000 are clamped to the ends and
    // decode as -2000 and 63535.
    const struct {
        int Value;
        const char *Encoded;
        int Decoded;
    } cases[] = {
        {-2000, "0000", -2000}, {0, "07D0", 0},         {1, "07D1", 1},
        {63535, "FFFF", 63535}, {100, "0834", 100}, // out of range values are clamped to what the encoding carries
        {-3000, "0000", -2000}, {70000, "FFFF", 63535},
    };
    for (const auto &c : cases) {
        const QByteArray encoded = Payload(TWBWriter(0).Coordinate(c.Value));
        EXPECT_EQ(encoded, Hex(c.Encoded)) << c.Value;
        TWBReader in(encoded);
        int decoded = 0;
        // Each case is read back from its own encoding, so the clamped cases show that only the
        // clamped value reaches the reader.
        ASSERT_TRUE(in.Coordinate(decoded));
        EXPECT_EQ(decoded, c.Decoded);
    }
}

TEST(WBEncoding, ColourIsRedGreenBlue)
{
    // Windows colour values keep red in the low byte.
    EXPECT_EQ(Payload(TWBWriter(0).Color(0x00332211)), Hex("112233"));
    const QByteArray bytes = Hex("112233");
    TWBReader in(bytes);
    uint32_t color = 0;
    ASSERT_TRUE(in.Color(color));
    EXPECT_EQ(color, 0x332211u);
}

// Each style flag has a weight of 1, 2, 5 or 10 in field order, and the code is the sum of the set
// flags. All 16 sums differ, so StyleFromCode can always split one back; 15, for instance, only
// arises as 5 + 10.
TEST(WBEncoding, StyleCodes)
{
    // bits walks every combination of the four flags, with bit 0 giving the first field.
    for (int bits = 0; bits < 16; ++bits) {
        const TWBFontStyle style{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        const uint8_t code = StyleCode(style);
        EXPECT_EQ(code, (bits & 1) + (bits & 2) + ((bits & 4) ? 5 : 0) + ((bits & 8) ? 10 : 0));
        EXPECT_EQ(StyleFromCode(code), style) << bits;
    }
    EXPECT_EQ(StyleCode({true, true, true, true}), 18);
    EXPECT_EQ(StyleFromCode(15), (TWBFontStyle{false, false, true, true}));
}

TEST(WBEncoding, BrushStyleCodes)
{
    // The tool window's list order against the file's order.
    const TWBBrushStyle byCode[] = {bsSolid, bsClear,     bsBDiagonal,  bsFDiagonal,
                                    bsCross, bsDiagCross, bsHorizontal, bsVertical};
    // The code is the position in byCode, so both conversions must agree in both directions for
    // every code from 0 to 7.
    for (uint8_t code = 0; code < 8; ++code) {
        EXPECT_EQ(BrushStyleFromCode(code), byCode[code]);
        EXPECT_EQ(BrushStyleCode(byCode[code]), code);
    }
    // Codes past the table decode to no style at all rather than to a default one.
    EXPECT_FALSE(BrushStyleFromCode(8).has_value());
    EXPECT_FALSE(BrushStyleFromCode(255).has_value());
}

TEST(WBEncoding, FontAndShortStrings)
{
    // A font is its name as a short string, then the style code, the colour in red-green-blue
    // order and the size in two bytes: here the style is 1 + 5 = 6, colour 0x0000FF gives FF 00 00
    // and 300 gives 01 2C.
    const TWBFontDesc font{"Arial", {true, false, true, false}, 0x0000FF, 300};
    const QByteArray encoded = Payload(TWBWriter(0).Font(font));
    EXPECT_EQ(encoded, QByteArray("\x05"
                                  "Arial",
                                  6) +
                           Hex("06FF0000012C"));
    TWBFontDesc decoded;
    TWBReader in(encoded);
    ASSERT_TRUE(in.Font(decoded));
    EXPECT_EQ(decoded, font);
    // The name length plus 7 bytes must be present.
    TWBReader shortIn(encoded.constData(), encoded.size() - 1);
    EXPECT_FALSE(shortIn.Font(decoded));

    // A short string is one length byte followed by the bytes; the writer cuts longer text to 255
    // bytes, so 300 x's give 1 + 255 = 256 payload bytes.
    EXPECT_EQ(Payload(TWBWriter(0).ShortString("abc")), QByteArray("\x03"
                                                                   "abc"));
    EXPECT_EQ(Payload(TWBWriter(0).ShortString(QByteArray(300, 'x'))).size(), 256);
    QByteArray text;
    // The length byte announces 5 bytes but only 3 follow, so the read fails instead of returning
    // part of the string.
    TWBReader lying(QByteArray("\x05"
                               "abc"));
    EXPECT_FALSE(lying.ShortString(text));
}

TEST(WBEncoding, ReferencesAndListHeaders)
{
    // A list header holds the entry count minus one, so one entry is written as Number(0), which
    // is 01 00. A reference is the kind byte followed by the object's number, here 05 and then 02
    // 01 2C for 300.
    const QByteArray encoded = Payload(TWBWriter(0).ListHeader(1).Reference({okText, 300}));
    EXPECT_EQ(encoded, Hex("0100"
                           "0502012C"));
    TWBReader in(encoded);
    uint64_t count = 0;
    TWBReference ref;
    ASSERT_TRUE(in.ListHeader(count));
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(in.Reference(ref));
    EXPECT_EQ(ref, (TWBReference{okText, 300}));
    // The largest header announces 2^32 entries without wrapping to zero.
    const QByteArray big = Hex("04FFFFFFFF");
    TWBReader bigIn(big);
    ASSERT_TRUE(bigIn.ListHeader(count));
    EXPECT_EQ(count, uint64_t(1) << 32);
}

TEST(WBServerHelpers, CreationsBecomeTheirReceivedForm)
{
    // A creation as a client sends it, still without an object number; the server inserts one when
    // it passes the command on.
    const QByteArray line = TWBWriter(wbCreateLine)
                                .Color(0x80)
                                .Byte(3)
                                .Byte(255)
                                .Coordinate(1)
                                .Coordinate(2)
                                .Coordinate(3)
                                .Coordinate(4)
                                .Bytes();
    // Only client creation codes map to a kind; received forms and other commands map to none, as
    // the loop below checks. For this line, number 258 goes in as 02 01 02 right after the new
    // code byte \x02, and the client's payload follows unchanged.
    ASSERT_EQ(WBCreationKind(line), okLine);
    // Kinds 1 to 5: the number right after the code.
    EXPECT_EQ(WBReceivedCreation(line, 258), QByteArray("WB\x02", 3) + Hex("020102") + line.mid(3));

    const QByteArray picture = TWBWriter(wbCreatePicture)
                                   .Byte(200)
                                   .Coordinate(10)
                                   .Coordinate(20)
                                   .Coordinate(30)
                                   .Coordinate(40)
                                   .Number(70000)
                                   .Bytes();
    // For a picture the whole payload has to be parsed to find where it ends. That is why the
    // trailing "junk" is dropped and a payload one byte short yields nothing. Number 7 is appended
    // as 01 07 and the code becomes \x06.
    ASSERT_EQ(WBCreationKind(picture), okPicture);
    // The picture: the number after the payload; stray bytes behind it are not passed on.
    EXPECT_EQ(WBReceivedCreation(picture + "junk", 7), QByteArray("WB\x06", 3) + picture.mid(3) + Hex("0107"));
    EXPECT_FALSE(WBReceivedCreation(picture.left(picture.size() - 1), 7).has_value());

    // wbReceivedLine is already a received form and wbObjectNumber is the server's reply, so
    // neither of them, nor the plain numeric codes, is a creation waiting for a number.
    for (uint8_t code :
         {uint8_t(wbClear), uint8_t(wbReceivedLine), uint8_t(100), uint8_t(107), uint8_t(wbObjectNumber)})
        EXPECT_FALSE(WBCreationKind(TWBWriter(code).Bytes()).has_value()) << int(code);
    // The first two bytes must be "WB", and a code byte must follow them.
    EXPECT_FALSE(WBCreationKind(QByteArray("XBe")).has_value());
    EXPECT_FALSE(WBCreationKind(QByteArray("WB")).has_value());

    // The reply is "WB", the code byte 'o' and the number, here 01 05.
    EXPECT_EQ(WBObjectNumberReply(5), QByteArray("WBo\x01\x05", 5));
}

TEST(WBServerHelpers, NumberingPerKindFromOneAfterAClear)
{
    // Counters are kept per kind and each starts at 1; Reset restarts all of them together, as the
    // tool's command loop does when it meets a clear.
    TWBObjectNumbering numbering;
    EXPECT_EQ(numbering.Next(okLine), 1);
    EXPECT_EQ(numbering.Next(okLine), 2);
    EXPECT_EQ(numbering.Next(okText), 1);
    EXPECT_EQ(numbering.Next(okLine), 3);
    numbering.Reset();
    EXPECT_EQ(numbering.Next(okLine), 1);
    EXPECT_EQ(numbering.Next(okPicture), 1);
}

TEST(WBServerHelpers, ConferencePayloads)
{
    const QByteArray clear = TWBWriter(wbClear).Bytes();
    // The conference form is the command behind a single 3 byte, and unwrapping gives the command
    // back byte for byte.
    EXPECT_EQ(WBConferencePayload(clear), QByteArray("\x03WB\x07", 4));
    EXPECT_EQ(WBCommandFromConferencePayload(WBConferencePayload(clear)), clear);
    // The open and hide notices and anything too short carry no command.
    EXPECT_FALSE(WBCommandFromConferencePayload(QByteArray("\x01")).has_value());
    EXPECT_FALSE(WBCommandFromConferencePayload(QByteArray("\x02")).has_value());
    EXPECT_FALSE(WBCommandFromConferencePayload(QByteArray("\x03WB")).has_value());
    EXPECT_FALSE(WBCommandFromConferencePayload(QByteArray()).has_value());
}

TEST(WBServerHelpers, ConferenceSenderWrapsIntoCommand15)
{
    // The first lambda is asked for the conference on every send, so changing it between sends
    // takes effect at once, as the switch to -7 shows.
    int32_t conference = 1001;
    QList<std::tuple<int32_t, uint32_t, QByteArray>> sent;
    const auto send = WBConferenceSender([&] { return conference; },
                                         [&](int32_t conf, uint32_t cmd, const QByteArray &payload) {
                                             sent.append({conf, cmd, payload});
                                         });
    send(TWBWriter(wbClear).Bytes());
    conference = -7; // a private room
    send(WBObjectNumberReply(1));
    ASSERT_EQ(sent.size(), 2);
    // The first send is wrapped as a conference payload and goes out under cmdWhiteboard to the
    // conference that was current at that moment.
    EXPECT_EQ(sent[0], std::make_tuple(1001, uint32_t(cmdWhiteboard), QByteArray("\x03WB\x07")));
    EXPECT_EQ(std::get<0>(sent[1]), -7);
}

TEST(WBServerHelpers, CanvasColourText)
{
    // A colour with a name is written as the name; any other is written as "$00" plus six hex
    // digits of the value as stored, red in the low byte, which is why 0x0000FF reads clRed.
    const struct {
        uint32_t Color;
        const char *Text;
    } cases[] = {{0xFFFFFF, "clWhite"},   {0x800000, "clNavy"},    {0x0000FF, "clRed"},
                 {0xF5F5F5, "$00F5F5F5"}, {0x123456, "$00123456"}, {0xF0CAA6, "clSkyBlue"}};
    for (const auto &c : cases) {
        EXPECT_EQ(ColorToText(c.Color), QByteArray(c.Text));
        EXPECT_EQ(WBCanvasColorPayload(c.Color), QByteArray("\x01") + c.Text);
        EXPECT_EQ(WBCanvasColorFromPayload(QByteArray("\x01") + c.Text), c.Color) << c.Text;
    }
    // Reading back ignores case in names and accepts plain decimal, but rejects an unknown name or
    // a "$" with no digits.
    EXPECT_EQ(ColorFromText("clwhite"), 0xFFFFFFu);
    EXPECT_EQ(ColorFromText("255"), 255u);
    EXPECT_FALSE(ColorFromText("clNoSuchColour").has_value());
    EXPECT_FALSE(ColorFromText("$").has_value());
    // A canvas colour payload must start with a 1 byte; a payload starting with 2, or an empty
    // one, gives no colour.
    EXPECT_FALSE(WBCanvasColorFromPayload(QByteArray("\x02clWhite")).has_value());
    EXPECT_FALSE(WBCanvasColorFromPayload(QByteArray()).has_value());
}
