/*
 * Encodes and decodes whiteboard commands as byte strings. Each command is "WB", a code byte and
 * fields. TWBWriter appends fields to a growing buffer, and TWBReader walks a received buffer
 * through the matching reads, failing for good at the first shortfall. The free functions wrap
 * commands for conference command 15, turn a client's creation command into what the other
 * participants receive, and map canvas colours to and from text for command 8199. Writer and
 * reader must be used in the same field order for each code.
 */
#include "collab/WhiteboardProtocol.h"

#include <algorithm>

#include "protocol/Commands.h"

namespace {

// Brush style code (list order) to TBrushStyle.
constexpr TWBBrushStyle CodeToBrushStyle[WBBrushStyleCount] = {bsSolid, bsClear,     bsBDiagonal,  bsFDiagonal,
                                                               bsCross, bsDiagCross, bsHorizontal, bsVertical};

// One entry of the colour name table: its standard name and its value with red in the low byte.
struct TColorName {
    const char *Name;
    uint32_t Color;
};
constexpr TColorName ColorNames[] = {
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},  {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000},       {"clPurple", 0x800080},  {"clTeal", 0x808000},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},     {"clRed", 0x0000FF},     {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
};

} // namespace

// Reverse lookup by linear search through the code table. A style missing from the table gives
// code 0, the first entry.
uint8_t BrushStyleCode(TWBBrushStyle style)
{
    for (uint8_t code = 0; code < WBBrushStyleCount; ++code)
        if (CodeToBrushStyle[code] == style)
            return code;
    return 0;
}

std::optional<TWBBrushStyle> BrushStyleFromCode(uint8_t code)
{
    // Codes 8 to 255 name no style, so readers drop the command.
    if (code >= WBBrushStyleCount)
        return std::nullopt;
    return CodeToBrushStyle[code];
}

// The weights 1, 2, 5 and 10 keep each combination distinct. For example, bold, italic and
// underline give 1 + 2 + 5 = 8.
uint8_t StyleCode(const TWBFontStyle &style)
{
    return uint8_t((style.Bold ? 1 : 0) + (style.Italic ? 2 : 0) + (style.Underline ? 5 : 0) +
                   (style.StrikeOut ? 10 : 0));
}

TWBFontStyle StyleFromCode(uint8_t code)
{
    TWBFontStyle style;
    int rest = code;
    // Decoding peels off the large weights first. From 8: no strike-out; 8 > 4 sets underline,
    // leaving 3, which sets bold and italic. The largest code, 18, decodes back to all four.
    if (rest >= 10) {
        style.StrikeOut = true;
        rest -= 10;
    }
    if (rest > 4) {
        style.Underline = true;
        rest -= 5;
    }
    style.Bold = (rest & 1) != 0;
    style.Italic = (rest & 2) != 0;
    return style;
}

TWBWriter::TWBWriter(uint8_t code)
{
    // Most commands are short, so reserving 32 bytes avoids early reallocations.
    FBytes.reserve(32);
    FBytes.append("WB", 2);
    FBytes.append(char(code));
}

TWBWriter &TWBWriter::Byte(uint8_t value)
{
    FBytes.append(char(value));
    return *this;
}

TWBWriter &TWBWriter::Color(uint32_t color)
{
    // The low byte goes first, so with WBColor the red channel leads on the wire.
    FBytes.append(char(color & 0xFF));
    FBytes.append(char((color >> 8) & 0xFF));
    FBytes.append(char((color >> 16) & 0xFF));
    return *this;
}

TWBWriter &TWBWriter::Coordinate(int value)
{
    // Shifted into 0..65535 and written big-endian. For example, 0 is stored as 2000, which gives
    // the bytes 0x07 0xD0. Values outside -2000..63535 stick to the nearest bound.
    const int stored = std::clamp(value, WBCoordinateMin, WBCoordinateMax) - WBCoordinateMin;
    FBytes.append(char(stored >> 8));
    FBytes.append(char(stored & 0xFF));
    return *this;
}

TWBWriter &TWBWriter::Number(uint32_t value)
{
    // Zero still takes one value byte, so that the reader always finds at least the length.
    if (value == 0) {
        FBytes.append("\x01\x00", 2);
        return *this;
    }
    // The length byte is followed by the minimal big-endian bytes. For example, 300 gives 0x02
    // 0x01 0x2C. A negative number cast from int32, such as -1, always takes 4 bytes of 0xFF.
    int length = 4;
    while ((value >> ((length - 1) * 8)) == 0)
        --length;
    FBytes.append(char(length));
    for (int i = length - 1; i >= 0; --i)
        FBytes.append(char((value >> (i * 8)) & 0xFF));
    return *this;
}

TWBWriter &TWBWriter::Reference(const TWBReference &ref)
{
    Byte(ref.Kind);
    return Number(uint32_t(ref.Number));
}

// The wire carries count - 1, so the reader's ListHeader adds 1 back. A count of 0 is written like
// a count of 1.
TWBWriter &TWBWriter::ListHeader(uint32_t count) { return Number(count ? count - 1 : 0); }

TWBWriter &TWBWriter::Font(const TWBFontDesc &font)
{
    // Field order: name, style code, colour, then the size as a big-endian 16-bit value.
    // TWBReader::Font reads them in this order.
    ShortString(font.Name);
    Byte(StyleCode(font.Style));
    Color(font.Color);
    Byte(uint8_t(font.Size >> 8));
    return Byte(uint8_t(font.Size & 0xFF));
}

TWBWriter &TWBWriter::ShortString(const QByteArray &text)
{
    // Names and lines longer than 255 bytes are cut to 255, because one length byte carries the
    // size.
    const qsizetype length = std::min<qsizetype>(text.size(), 255);
    FBytes.append(char(length));
    FBytes.append(text.constData(), length);
    return *this;
}

TWBWriter &TWBWriter::Raw(const QByteArray &bytes)
{
    FBytes.append(bytes);
    return *this;
}

bool TWBReader::Need(qsizetype count)
{
    // A failure is sticky: once set, every later read fails too. So a chain of reads joined with
    // && can stop at the first false without checking again.
    if (FFailed || count < 0 || FSize - FPos < count) {
        FFailed = true;
        return false;
    }
    return true;
}

bool TWBReader::Byte(uint8_t &value)
{
    if (!Need(1))
        return false;
    value = uint8_t(FData[FPos++]);
    return true;
}

bool TWBReader::Color(uint32_t &color)
{
    if (!Need(3))
        return false;
    color = WBColor(uint8_t(FData[FPos]), uint8_t(FData[FPos + 1]), uint8_t(FData[FPos + 2]));
    FPos += 3;
    return true;
}

bool TWBReader::Coordinate(int &value)
{
    if (!Need(2))
        return false;
    // Undoes Writer::Coordinate's shift. Two bytes give -2000..63535.
    value = uint8_t(FData[FPos]) * 256 + uint8_t(FData[FPos + 1]) + WBCoordinateMin;
    FPos += 2;
    return true;
}

bool TWBReader::Number(uint32_t &value)
{
    uint8_t length = 0;
    // A length byte above 4 is allowed as long as the leading bytes are zero. The check inside the
    // loop fails as soon as the value passes 32 bits.
    if (!Byte(length) || !Need(length))
        return false;
    uint64_t accumulated = 0;
    for (int i = 0; i < length; ++i) {
        accumulated = (accumulated << 8) | uint8_t(FData[FPos + i]);
        if (accumulated > 0xFFFFFFFFu) {
            FFailed = true;
            return false;
        }
    }
    FPos += length;
    value = uint32_t(accumulated);
    return true;
}

bool TWBReader::SignedNumber(int32_t &value)
{
    uint32_t raw = 0;
    if (!Number(raw))
        return false;
    // A 32-bit pattern written from a negative int32 comes back to the same negative value.
    value = int32_t(raw);
    return true;
}

bool TWBReader::Reference(TWBReference &ref) { return Byte(ref.Kind) && SignedNumber(ref.Number); }

bool TWBReader::ListHeader(uint64_t &count)
{
    uint32_t last = 0;
    if (!Number(last))
        return false;
    count = uint64_t(last) + 1;
    return true;
}

bool TWBReader::Font(TWBFontDesc &font)
{
    uint8_t length = 0;
    // One check covers the whole font: name, style, three colour bytes and two size bytes. So the
    // unchecked reads after it cannot fail.
    if (!Byte(length) || !Need(qsizetype(length) + 6))
        return false;
    font.Name = QByteArray(FData + FPos, length);
    FPos += length;
    uint8_t code = 0, high = 0, low = 0;
    Byte(code);
    Color(font.Color);
    Byte(high);
    Byte(low);
    font.Style = StyleFromCode(code);
    font.Size = uint16_t(high * 256 + low);
    return true;
}

bool TWBReader::ShortString(QByteArray &text)
{
    uint8_t length = 0;
    if (!Byte(length) || !Need(length))
        return false;
    text = QByteArray(FData + FPos, length);
    FPos += length;
    return true;
}

bool TWBReader::Bytes(qsizetype count, const char *&data)
{
    if (!Need(count))
        return false;
    data = FData + FPos;
    FPos += count;
    return true;
}

bool TWBReader::Skip(qsizetype count)
{
    const char *ignored = nullptr;
    return Bytes(count, ignored);
}

bool IsWBCommand(const QByteArray &command) { return command.size() >= 3 && command.startsWith("WB"); }

std::optional<uint8_t> WBCommandCode(const QByteArray &command)
{
    if (!IsWBCommand(command))
        return std::nullopt;
    return uint8_t(command.at(2));
}

QByteArray WBConferencePayload(const QByteArray &command)
{
    QByteArray payload;
    // Wrapped as the byte WBConferenceCommandByte followed by the unchanged command.
    payload.reserve(command.size() + 1);
    payload.append(char(WBConferenceCommandByte));
    payload.append(command);
    return payload;
}

std::optional<QByteArray> WBCommandFromConferencePayload(const QByteArray &payload)
{
    // The receiver takes every payload as one leading byte and a command, whatever the byte.
    if (payload.size() < 4)
        return std::nullopt;
    // The 4-byte minimum is one leading byte plus "WB" and a code byte. A bare page-open or
    // page-hide notice of one byte gives nullopt.
    QByteArray command = payload.mid(1);
    if (!IsWBCommand(command))
        return std::nullopt;
    return command;
}

std::optional<TObjectKind> WBCreationKind(const QByteArray &command)
{
    const std::optional<uint8_t> code = WBCommandCode(command);
    if (!code || *code < wbCreateFreehand || *code > wbCreatePicture)
        return std::nullopt;
    // Codes 101..106 map to kinds 1..6. The received codes use the kind value itself.
    return TObjectKind(*code - 100);
}

std::optional<QByteArray> WBReceivedCreation(const QByteArray &command, int32_t number)
{
    const std::optional<TObjectKind> kind = WBCreationKind(command);
    if (!kind)
        return std::nullopt;
    // For kinds 1 to 5 the number goes right after the code, followed by the creator's fields
    // unchanged. This matches ReceiveCreation, which reads the number first.
    if (*kind != okPicture) {
        TWBWriter out{uint8_t(*kind)};
        out.Number(uint32_t(number));
        out.Raw(command.mid(3));
        return out.Bytes();
    }
    // Picture: transparency, four coordinates and the data size, then the number. Only those
    // fields are passed on, so that trailing bytes cannot move the number out of place.
    TWBReader in(command.constData() + 3, command.size() - 3);
    // Re-encoding each coordinate gives the same bytes back, since a read coordinate is always
    // inside the writable range.
    uint8_t transparency = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    uint32_t size = 0;
    if (!in.Byte(transparency) || !in.Coordinate(left) || !in.Coordinate(top) || !in.Coordinate(right) ||
        !in.Coordinate(bottom) || !in.Number(size))
        return std::nullopt;
    TWBWriter out{uint8_t(okPicture)};
    out.Byte(transparency).Coordinate(left).Coordinate(top).Coordinate(right).Coordinate(bottom);
    out.Number(size).Number(uint32_t(number));
    return out.Bytes();
}

QByteArray WBObjectNumberReply(int32_t number) { return TWBWriter(wbObjectNumber).Number(uint32_t(number)).Bytes(); }

std::function<void(const QByteArray &command)> WBConferenceSender(std::function<int32_t()> confID, TConferenceSend send)
{
    // confID is called on every send, so the wrapper follows whatever conference is current at
    // that moment.
    return [confID = std::move(confID), send = std::move(send)](const QByteArray &command) {
        send(confID(), cmdWhiteboard, WBConferencePayload(command));
    };
}

QByteArray ColorToText(uint32_t color)
{
    for (const TColorName &c : ColorNames)
        if (c.Color == color)
            return c.Name;
    // Names are tried first. Any other value becomes "$" and eight upper-case hex digits; for
    // example, 0x123456 gives "$00123456".
    return "$" + QByteArray::number(color, 16).toUpper().rightJustified(8, '0');
}

std::optional<uint32_t> ColorFromText(const QByteArray &text)
{
    // Names match without regard to case. Otherwise a leading "$" means hexadecimal and anything
    // else is read as decimal. Text that neither parses nor names a colour gives nullopt.
    for (const TColorName &c : ColorNames)
        if (text.compare(c.Name, Qt::CaseInsensitive) == 0)
            return c.Color;
    bool ok = false;
    const uint32_t value = text.startsWith('$') ? text.mid(1).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QByteArray WBCanvasColorPayload(uint32_t color) { return char(WBConferenceCanvasColorByte) + ColorToText(color); }

std::optional<uint32_t> WBCanvasColorFromPayload(const QByteArray &payload)
{
    if (payload.isEmpty() || uint8_t(payload.at(0)) != WBConferenceCanvasColorByte)
        return std::nullopt;
    return ColorFromText(payload.mid(1));
}
