/*
 * Writes and reads the whiteboard file: a signature, an object count, one variable-length entry
 * per object, and the canvas colour, with every integer stored as 32 bits little-endian.
 * TFileWriter appends fields to a growing buffer. TFileReader walks a borrowed buffer and throws
 * EWhiteBoard with the invalid-file text whenever a field would run past the end or holds a value
 * out of range. Each count is checked against the bytes still left before anything is reserved, so
 * a forged count cannot make reading allocate more than the file itself could hold.
 */
#include "collab/WhiteboardFile.h"

#include <algorithm>

#include "base/LittleEndian.h"
#include "protocol/Package.h"

namespace {

// number, rectangle, pen (4 fields), brush (2), font name length, font size, colour, style,
// text length, transparency, kind.
constexpr qsizetype MinEntrySize = 4 + 16 + 16 + 8 + 1 + 12 + 2 + 1 + 1;

class TFileWriter {
public:
    void Int(int32_t value) { AppendLE32(FBytes, uint32_t(value)); }
    void Byte(uint8_t value) { FBytes.append(char(value)); }
    void Append(const QByteArray &bytes) { FBytes.append(bytes); }
    QByteArray &Bytes() { return FBytes; }

private:
    QByteArray FBytes;
};

// Every read failure funnels here, so any bad file gives the same message.
[[noreturn]] void Invalid() { throw EWhiteBoard(WBInvalidFileText); }

// Holds only a reference, so the byte array must outlive the reader.
class TFileReader {
public:
    explicit TFileReader(const QByteArray &bytes) : FBytes(bytes) {}
    qsizetype Remaining() const { return FBytes.size() - FPos; }
    // Returns a pointer into the buffer and advances past it; a negative count or one larger than
    // what remains throws instead of reading past the end.
    const char *Take(qsizetype count)
    {
        if (count < 0 || Remaining() < count)
            Invalid();
        const char *p = FBytes.constData() + FPos;
        FPos += count;
        return p;
    }
    int32_t Int() { return int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(Take(4)))); }
    uint8_t Byte() { return uint8_t(*Take(1)); }
    // Each coordinate must lie within ±WBMaxFileCoordinate (2^24).
    int32_t Coordinate()
    {
        const int32_t v = Int();
        if (v < -WBMaxFileCoordinate || v > WBMaxFileCoordinate)
            Invalid();
        return v;
    }
    QByteArray Bytes(qsizetype count) { return QByteArray(Take(count), count); }

private:
    const QByteArray &FBytes;
    qsizetype FPos = 0;
};

} // namespace

QByteArray WriteWhiteboardFile(const std::vector<WhiteboardObject> &objects, uint32_t canvasColor)
{
    TFileWriter out;
    // Built from the C string, the signature is written without its terminating zero: six bytes.
    out.Append(QByteArray(WBFileSignature));
    out.Int(int32_t(objects.size()));
    for (const WhiteboardObject &o : objects) {
        const DrawStyle &s = o.Style;
        out.Int(o.Number);
        out.Int(o.Left);
        out.Int(o.Top);
        out.Int(o.Right);
        out.Int(o.Bottom);
        out.Int(int32_t(s.Pen.Color));
        out.Int(s.Pen.Width);
        // Pen mode and pen style are always written as copy and solid, whatever the object holds.
        out.Int(WBPenModeCopy);
        out.Int(WBPenStyleSolid);
        out.Int(int32_t(s.Brush.Color));
        out.Int(s.Brush.Style);
        // Cut to 255 bytes so that the length fits its one-byte prefix.
        const QByteArray name = s.Font.Name.left(255);
        out.Byte(uint8_t(name.size()));
        out.Append(name);
        out.Int(s.Font.Size);
        out.Int(int32_t(s.Font.Color));
        out.Byte(s.Font.Style.Bold);
        out.Byte(s.Font.Style.Italic);
        out.Byte(s.Font.Style.Underline);
        out.Byte(s.Font.Style.StrikeOut);
        const QByteArray text = JoinLines(s.Lines);
        if (text.size() > 65535)
            throw EWhiteBoard("String is longer than 65535 chars");
        // The text length goes out low byte first: 300 is written as 0x2C then 0x01.
        out.Byte(uint8_t(text.size() & 0xFF));
        out.Byte(uint8_t(text.size() >> 8));
        out.Append(text);
        out.Byte(s.Transparency);
        out.Byte(o.Kind);
        switch (o.Kind) {
        case okFreehand:
            out.Int(int32_t(o.Points.size()));
            for (const QPoint &p : o.Points) {
                out.Int(p.x());
                out.Int(p.y());
            }
            break;
        // A line always gets exactly two points; a missing point is written as (0,0).
        case okLine:
            for (int i = 0; i < 2; ++i) {
                const QPoint p = i < o.Points.size() ? o.Points[i] : QPoint();
                out.Int(p.x());
                out.Int(p.y());
            }
            break;
        case okPicture: {
            // Bytes that never arrived are written as zeros, so the entry keeps its declared size.
            out.Int(int32_t(o.PictureSize));
            // held never exceeds PictureSize: a declared size of 1000 with 600 bytes received
            // writes 600 bytes and then 400 zeros.
            const qsizetype held = std::min<qsizetype>(o.PictureData.size(), o.PictureSize);
            out.Append(o.PictureData.left(held));
            out.Bytes().append(qsizetype(o.PictureSize) - held, '\0');
            out.Byte(o.PictureLoaded ? 1 : 0);
            break;
        }
        default:
            break;
        }
    }
    // The canvas colour comes last; the reader treats it as optional.
    out.Int(int32_t(canvasColor));
    return out.Bytes();
}

TWBFileContent ReadWhiteboardFile(const QByteArray &bytes)
{
    if (bytes.size() < 6 || !bytes.startsWith(WBFileSignature))
        Invalid();
    TFileReader in(bytes);
    in.Take(6);
    const int32_t count = in.Int();
    // Every entry takes at least MinEntrySize (61) bytes, so 610 remaining bytes allow at most 10
    // objects; a larger count is refused before reserve.
    if (count < 0 || count > in.Remaining() / MinEntrySize)
        Invalid();
    TWBFileContent content;
    content.Objects.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        WhiteboardObject o;
        DrawStyle &s = o.Style;
        o.Number = in.Int();
        o.Left = in.Coordinate();
        o.Top = in.Coordinate();
        o.Right = in.Coordinate();
        o.Bottom = in.Coordinate();
        s.Pen.Color = uint32_t(in.Int());
        s.Pen.Width = in.Int();
        // The commands carry the width as one byte.
        if (s.Pen.Width < 0 || s.Pen.Width > 255)
            Invalid();
        // Mode and style are taken as stored, with no range check.
        s.Pen.Mode = in.Int();
        s.Pen.Style = in.Int();
        s.Brush.Color = uint32_t(in.Int());
        const int32_t brushStyle = in.Int();
        if (brushStyle < 0 || brushStyle >= WBBrushStyleCount)
            Invalid();
        s.Brush.Style = TWBBrushStyle(brushStyle);
        // The one-byte prefix limits the name to 255 bytes, as on writing.
        s.Font.Name = in.Bytes(in.Byte());
        s.Font.Size = in.Int();
        s.Font.Color = uint32_t(in.Int());
        s.Font.Style.Bold = in.Byte() != 0;
        s.Font.Style.Italic = in.Byte() != 0;
        s.Font.Style.Underline = in.Byte() != 0;
        s.Font.Style.StrikeOut = in.Byte() != 0;
        const uint8_t low = in.Byte();
        const uint8_t high = in.Byte();
        // high * 256 + low reverses the writer: 0x2C, 0x01 gives 300.
        s.Lines = SplitLines(in.Bytes(high * 256 + low));
        s.Transparency = in.Byte();
        const uint8_t kind = in.Byte();
        if (!IsObjectKind(kind))
            Invalid();
        o.Kind = TObjectKind(kind);
        switch (o.Kind) {
        case okFreehand: {
            const int32_t points = in.Int();
            // Each point needs eight bytes, so the count is bounded by the data actually present
            // before reserving.
            if (points < 0 || points > in.Remaining() / 8)
                Invalid();
            o.Points.reserve(points);
            for (int32_t p = 0; p < points; ++p) {
                const int32_t x = in.Coordinate();
                o.Points.append(QPoint(x, in.Coordinate()));
            }
            break;
        }
        case okLine:
            for (int p = 0; p < 2; ++p) {
                const int32_t x = in.Coordinate();
                o.Points.append(QPoint(x, in.Coordinate()));
            }
            break;
        // Rectangles and ellipses store no points in the file; CornersFromRect works from the
        // rectangle just read.
        case okRectangle:
        case okEllipse:
            CornersFromRect(o);
            break;
        case okPicture: {
            const int32_t size = in.Int();
            // WBMaxPictureBytes caps the declared size; Bytes then throws if fewer bytes remain
            // than declared.
            if (size < 0 || uint32_t(size) > WBMaxPictureBytes)
                Invalid();
            o.PictureSize = uint32_t(size);
            o.PictureData = in.Bytes(size);
            o.PictureLoaded = in.Byte() != 0;
            SetPictureRect(o, o.Left, o.Top, o.Right, o.Bottom);
            break;
        }
        default:
            break;
        }
        content.Objects.push_back(std::move(o));
    }
    // A file with fewer than four trailing bytes leaves CanvasColor empty, and those leftover
    // bytes are ignored.
    if (in.Remaining() >= 4)
        content.CanvasColor = uint32_t(in.Int());
    return content;
}
