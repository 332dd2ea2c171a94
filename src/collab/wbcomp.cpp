/*
 * Keeps one whiteboard page as an ordered list of objects, in which a later index is drawn above
 * an earlier one. It also keeps a selection of indexes, and gives each object a serial that stays
 * stable while indexes shift. Received commands go from Receive to Execute, which sends each code
 * to a reader of its fields. Local edits change the objects first and then go out through
 * OnSendCommand. Objects created here carry number -1 and wait in FPending, oldest first, for a
 * code 111 reply. FSkipCounter swallows the replies to a loaded file's creations, which are
 * numbered locally. Pictures travel as a picture request followed by chunk replies.
 */
#include "collab/wbcomp.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>

#include "base/LogFile.h"
#include "collab/ImageCodec.h"
#include "collab/WhiteboardPainter.h"

namespace {

// Takes printf-style arguments through LogFmt.
template <class... A> void WBLog(const char *format, const A &...args)
{
    // The component also serves programs that keep no log.
    if (Tracer())
        LogFmt(QString::fromLatin1(format), args...);
}

// Pen widths travel as one byte. For example, -3 becomes 0 and 300 becomes 255.
uint8_t WidthByte(int width) { return uint8_t(std::clamp(width, 0, 255)); }

// Codes not listed here, such as delete, move, transparency and the restacking codes, apply to
// every kind.
bool PropertyApplies(uint8_t code, TObjectKind kind)
{
    switch (code) {
    case wbPenColor:
    case wbPenWidth:
        return kind == okFreehand || kind == okLine || kind == okRectangle || kind == okEllipse;
    case wbBrushColor:
    case wbBrushStyle:
        return kind == okRectangle || kind == okEllipse || kind == okText;
    case wbFont:
    case wbText:
        return kind == okText;
    default:
        return true;
    }
}

// Pen width and transparency return early without invalidating. Pen width goes through
// ChangePenWidth, and transparency is only applied when the object is painted.
void ApplyProperty(WhiteboardObject &o, uint8_t code, const TWBPropertyValue &v)
{
    switch (code) {
    case wbPenColor:
        o.Style.Pen.Color = v.Color;
        break;
    case wbPenWidth:
        ChangePenWidth(o, v.Width);
        return;
    case wbBrushColor:
        o.Style.Brush.Color = v.Color;
        break;
    case wbBrushStyle:
        o.Style.Brush.Style = v.BrushStyle;
        break;
    case wbTransparency:
        // Blended when drawn; the image stays.
        o.Style.Transparency = v.Transparency;
        return;
    case wbFont:
        o.Style.Font.Assign(v.Font);
        break;
    case wbText:
        o.Style.Lines = v.Lines;
        break;
    default:
        return;
    }
    // Text blocks keep Left and Top and take the size of their new image.
    if (o.Kind == okText)
        FollowImageSize(o);
    else
        o.Invalidate();
}

// Writes only the value part of a list command. ReadValue must consume exactly these bytes for the
// same code, or the references that follow are read out of place.
void WriteValue(TWBWriter &out, uint8_t code, const TWBPropertyValue &v)
{
    switch (code) {
    case wbPenColor:
    case wbBrushColor:
        out.Color(v.Color);
        break;
    case wbPenWidth:
        out.Byte(WidthByte(v.Width));
        break;
    case wbBrushStyle:
        out.Byte(BrushStyleCode(v.BrushStyle));
        break;
    case wbTransparency:
        out.Byte(v.Transparency);
        break;
    case wbFont:
        out.Font(v.Font);
        break;
    case wbText:
        // The line count is one byte. Callers pass lines already cut by CarriedLines, so at most
        // 255 lines are sent.
        out.Byte(uint8_t(v.Lines.size()));
        for (const QByteArray &line : v.Lines)
            out.ShortString(line);
        break;
    default:
        break;
    }
}

// Codes without a value read nothing and succeed, so delete, move and the restacking codes go
// straight to the list header.
bool ReadValue(TWBReader &in, uint8_t code, TWBPropertyValue &v)
{
    switch (code) {
    case wbPenColor:
    case wbBrushColor:
        return in.Color(v.Color);
    case wbPenWidth: {
        uint8_t width = 0;
        if (!in.Byte(width))
            return false;
        v.Width = width;
        return true;
    }
    case wbBrushStyle: {
        uint8_t styleCode = 0;
        if (!in.Byte(styleCode))
            return false;
        const std::optional<TWBBrushStyle> style = BrushStyleFromCode(styleCode);
        // An unknown brush style code drops the whole command.
        if (!style)
            return false;
        v.BrushStyle = *style;
        return true;
    }
    case wbTransparency:
        return in.Byte(v.Transparency);
    case wbFont:
        return in.Font(v.Font);
    case wbText: {
        uint8_t count = 0;
        if (!in.Byte(count))
            return false;
        for (int i = 0; i < count; ++i) {
            QByteArray line;
            if (!in.ShortString(line))
                return false;
            v.Lines.append(line);
        }
        return true;
    }
    default:
        return true;
    }
}

// What one command can carry of a text block: at most 255 lines of at most 255 bytes.
QList<QByteArray> CarriedLines(const QList<QByteArray> &lines)
{
    // Trimmed once here, so that the local copy and every receiver hold the same lines.
    QList<QByteArray> carried = lines.mid(0, 255);
    for (QByteArray &line : carried)
        line.truncate(255);
    return carried;
}

// What a creation command carries of a text: the lines joined, at most 255 bytes.
QList<QByteArray> CreationLines(const QList<QByteArray> &lines) { return SplitLines(JoinLines(lines).left(255)); }

// Field order: pen colour, width, then brush colour and style except for lines, then transparency
// and two points. ReceiveCreation reads them in this order.
QByteArray TwoPointCommand(uint8_t code, const WhiteboardObject &o, QPoint first, QPoint second)
{
    TWBWriter out(code);
    out.Color(o.Style.Pen.Color).Byte(WidthByte(o.Style.Pen.Width));
    if (o.Kind != okLine)
        out.Color(o.Style.Brush.Color).Byte(BrushStyleCode(o.Style.Brush.Style));
    out.Byte(o.Style.Transparency);
    out.Coordinate(first.x()).Coordinate(first.y()).Coordinate(second.x()).Coordinate(second.y());
    return out.Bytes();
}

QByteArray PictureRequest(int32_t number, uint32_t offset)
{
    return TWBWriter(wbPictureRequest).Number(uint32_t(number)).Number(offset).Bytes();
}

// Written under a temporary name and renamed, so a failed write keeps the old file.
void WriteWholeFile(const QString &fileName, const QByteArray &bytes)
{
    // A write error or a short write skips commit, so the file under fileName is left untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EWhiteBoard(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

} // namespace

void TWhiteBoard::Open()
{
    // Without a sender no local change could reach the others, so opening fails early.
    if (!OnSendCommand)
        throw EWhiteBoard("Send-Command not assigned on non-socket version");
    FreeAll();
    // Replies meant for the creations of an earlier session must not number new objects.
    FPending.clear();
    FSkipCounter = 0;
    // Objects are dropped before the page counts as open, so a repaint at this point shows an
    // empty page.
    FOpen = true;
    Repaint();
    if (OnConnect)
        OnConnect();
}

void TWhiteBoard::Close()
{
    FreeAll();
    FPending.clear();
    FSkipCounter = 0;
    FOpen = false;
    ++FRevision;
    if (OnDisconnect)
        OnDisconnect();
}

bool TWhiteBoard::Receive(const QByteArray &text)
{
    // A bare "WB" still counts as handled and triggers a repaint, but nothing is executed.
    if (!text.startsWith("WB"))
        return false;
    if (text.size() >= 3) {
        // The reader starts just after the code byte.
        TWBReader in(text.constData() + 3, text.size() - 3);
        Execute(uint8_t(text.at(2)), in);
    }
    Repaint();
    return true;
}

void TWhiteBoard::SetCanvasColor(uint32_t color)
{
    // Does not call OnCanvasColor, unlike ChangeCanvasColor.
    FCanvasColor = color;
    Repaint();
}

void TWhiteBoard::ChangeCanvasColor(uint32_t color)
{
    FCanvasColor = color;
    if (OnCanvasColor)
        OnCanvasColor(color);
    Repaint();
}

void TWhiteBoard::Send(const QByteArray &command)
{
    if (OnSendCommand)
        OnSendCommand(command);
}

void TWhiteBoard::Repaint()
{
    ++FRevision;
    if (OnRepaint)
        OnRepaint();
}

void TWhiteBoard::FreeAll()
{
    // The selection is cleared together with the objects, because its indexes would otherwise
    // point at nothing.
    FObjects.clear();
    FSelection.clear();
    ++FRevision;
}

int TWhiteBoard::Append(WhiteboardObject object)
{
    // Serials only ever increase, so each object added keeps a serial that no other object on the
    // page shares.
    object.Serial = FNextSerial++;
    FObjects.push_back(std::move(object));
    return Count() - 1;
}

void TWhiteBoard::RemoveAt(int index)
{
    // Selection indexes above the removed one move down by one. For example, selection {1,3,5}
    // with index 3 removed becomes {1,4}.
    FObjects.erase(FObjects.begin() + index);
    // The selection keeps naming the same objects.
    FSelection.removeAll(index);
    for (int &s : FSelection)
        if (s > index)
            --s;
}

void TWhiteBoard::MoveTo(int from, int to)
{
    if (from == to)
        return;
    // std::rotate shifts the objects in between by one place. Moving 1 to 3 in [a,b,c,d] gives
    // [a,c,d,b], and a selection of {1,2} becomes {3,1}.
    if (from < to)
        std::rotate(FObjects.begin() + from, FObjects.begin() + from + 1, FObjects.begin() + to + 1);
    else
        std::rotate(FObjects.begin() + to, FObjects.begin() + from, FObjects.begin() + from + 1);
    for (int &s : FSelection) {
        if (s == from)
            s = to;
        else if (from < to && s > from && s <= to)
            --s;
        else if (to < from && s >= to && s < from)
            ++s;
    }
}

int TWhiteBoard::IndexOfSerial(uint64_t serial) const
{
    for (int i = 0; i < Count(); ++i)
        if (FObjects[size_t(i)].Serial == serial)
            return i;
    return -1;
}

// A linear search that returns the first match. Pending local objects carry number -1 until their
// reply arrives.
int TWhiteBoard::FindObject(uint8_t kind, int32_t number) const
{
    for (int i = 0; i < Count(); ++i) {
        const WhiteboardObject &o = FObjects[size_t(i)];
        if (o.Kind == kind && o.Number == number)
            return i;
    }
    return -1;
}

const QImage &TWhiteBoard::ObjectImage(int index) const
{
    const WhiteboardObject &o = FObjects.at(size_t(index));
    // Built on first request and kept until ImageValid is cleared. Later callers share the cached
    // image.
    if (!o.ImageValid) {
        o.CachedImage = BuildImage(o);
        o.ImageValid = true;
    }
    return o.CachedImage;
}

void TWhiteBoard::SetSelection(const QList<int> &indexes)
{
    // Out-of-range and repeated indexes are dropped. The rest keep the order given.
    ++FRevision;
    FSelection.clear();
    for (int i : indexes)
        if (i >= 0 && i < Count() && !FSelection.contains(i))
            FSelection.append(i);
}

// ---- receiving ----

void TWhiteBoard::Execute(uint8_t code, TWBReader &in)
{
    switch (code) {
    case wbReceivedFreehand:
    case wbReceivedLine:
    case wbReceivedRectangle:
    case wbReceivedEllipse:
    case wbReceivedText:
    case wbReceivedPicture:
        ReceiveCreation(code, in);
        break;
    case wbObjectNumber:
        ReceiveObjectNumber(in);
        break;
    case wbClear:
        FreeAll();
        break;
    case wbDelete:
    case wbMove:
    case wbPenColor:
    case wbPenWidth:
    case wbBrushColor:
    case wbTransparency:
    case wbFont:
    case wbText:
    case wbBrushStyle:
    case wbSendToBack:
    case wbBringToFront:
        ReceiveList(code, in);
        break;
    case wbReshapeLine:
    case wbReshapeRectangle:
    case wbReshapeEllipse:
        ReceiveReshape(code, in);
        break;
    case wbPictureRect:
        ReceivePictureRect(in);
        break;
    case wbPictureRequest:
        ReceivePictureRequest(in);
        break;
    case wbPictureChunk:
        ReceivePictureChunk(in);
        break;
    default:
        break;
    }
}

void TWhiteBoard::ReceiveCreation(uint8_t code, TWBReader &in)
{
    WhiteboardObject o;
    // Fields the command does not carry, such as the font of a shape, take their values from
    // CurrentStyle.
    o.Style = CurrentStyle;
    o.Kind = TObjectKind(code);
    DrawStyle &s = o.Style;
    // Pictures carry their number after the payload, as WBReceivedCreation puts it.
    if (code != wbReceivedPicture && !in.SignedNumber(o.Number))
        return;
    switch (code) {
    case wbReceivedFreehand: {
        uint8_t width = 0;
        int left = 0, top = 0;
        uint32_t count = 0;
        if (!in.Color(s.Pen.Color) || !in.Byte(width) || !in.Byte(s.Transparency) || !in.Coordinate(left) ||
            !in.Coordinate(top) || !in.Number(count))
            return;
        s.Pen.Width = width;
        QList<QPoint> points;
        // The reservation is capped by the bytes that remain, four per point, so a huge announced
        // count cannot force a large allocation. The loop stops when fewer than four bytes remain.
        points.reserve(std::min<qsizetype>(count, in.Remaining() / 4));
        for (uint32_t i = 0; i < count && in.Remaining() >= 4; ++i) {
            int x = 0, y = 0;
            in.Coordinate(x);
            in.Coordinate(y);
            points.append(QPoint(x, y));
        }
        SetFreehandGeometry(o, left, top, std::move(points));
        break;
    }
    case wbReceivedLine:
    case wbReceivedRectangle:
    case wbReceivedEllipse: {
        uint8_t width = 0, styleCode = 0;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!in.Color(s.Pen.Color) || !in.Byte(width))
            return;
        if (code != wbReceivedLine) {
            if (!in.Color(s.Brush.Color) || !in.Byte(styleCode))
                return;
            const std::optional<TWBBrushStyle> style = BrushStyleFromCode(styleCode);
            if (!style)
                return;
            s.Brush.Style = *style;
        }
        if (!in.Byte(s.Transparency) || !in.Coordinate(x1) || !in.Coordinate(y1) || !in.Coordinate(x2) ||
            !in.Coordinate(y2))
            return;
        s.Pen.Width = width;
        SetTwoPointGeometry(o, QPoint(x1, y1), QPoint(x2, y2));
        break;
    }
    case wbReceivedText: {
        uint8_t styleCode = 0;
        int x = 0, y = 0;
        TWBFontDesc font;
        QByteArray text;
        // Skip(4) passes over the two coordinates that the sender writes after the top-left: the
        // block's size or its right and bottom edge. The received text is then measured with
        // FollowImageSize.
        if (!in.Color(s.Brush.Color) || !in.Byte(styleCode) || !in.Byte(s.Transparency) || !in.Coordinate(x) ||
            !in.Coordinate(y) || !in.Skip(4) || !in.Font(font) || !in.ShortString(text))
            return;
        const std::optional<TWBBrushStyle> style = BrushStyleFromCode(styleCode);
        if (!style)
            return;
        s.Brush.Style = *style;
        s.Font.Assign(font);
        s.Lines = SplitLines(text);
        o.Left = x;
        o.Top = y;
        FollowImageSize(o);
        break;
    }
    case wbReceivedPicture: {
        int left = 0, top = 0, right = 0, bottom = 0;
        uint32_t size = 0;
        if (!in.Byte(s.Transparency) || !in.Coordinate(left) || !in.Coordinate(top) || !in.Coordinate(right) ||
            !in.Coordinate(bottom) || !in.Number(size) || !in.SignedNumber(o.Number))
            return;
        // A picture this large is not transferred; its later commands find nothing.
        if (size > WBMaxPictureBytes)
            return;
        // The picture is added with its rectangle but no data yet. ImageValid is set so that no
        // image is built for it before its data arrives.
        SetPictureRect(o, left, top, right, bottom);
        o.PictureSize = size;
        o.PictureLoaded = false;
        o.ImageValid = true;
        const int32_t number = o.Number;
        Append(std::move(o));
        // The number is copied before the move, so that the request for the first chunk can name
        // the object.
        Send(PictureRequest(number, 0));
        return;
    }
    default:
        return;
    }
    Append(std::move(o));
}

void TWhiteBoard::ReceiveObjectNumber(TWBReader &in)
{
    int32_t number = 0;
    if (!in.SignedNumber(number))
        return;
    // Replies to a loaded file's creations are counted off first, because LoadFromBytes already
    // numbered those objects.
    if (FSkipCounter > 0) {
        --FSkipCounter;
    } else if (!FPending.empty()) {
        // Replies come in the order of this client's creations; the oldest waiting one gets it,
        // also when objects of others were appended in between.
        const int index = IndexOfSerial(FPending.front());
        FPending.pop_front();
        if (index >= 0)
            FObjects[size_t(index)].Number = number;
    }
    // The number is also logged when no creation waited for it.
    WBLog("#111 Object id %d", number);
}

void TWhiteBoard::ReceiveList(uint8_t code, TWBReader &in)
{
    TWBPropertyValue value;
    uint64_t count = 0;
    // Value first, then the list header, then one reference per object. The loop also stops at the
    // end of the data, even if the header announced more.
    if (!ReadValue(in, code, value) || !in.ListHeader(count))
        return;
    uint64_t restacked = 0;
    for (uint64_t i = 0; i < count && !in.AtEnd(); ++i) {
        TWBReference ref;
        int left = 0, top = 0;
        if (!in.Reference(ref))
            return;
        if (code == wbMove && (!in.Coordinate(left) || !in.Coordinate(top)))
            return;
        // Text lists carry four coordinates per reference, which receivers skip.
        if (code == wbText && !in.Skip(8))
            return;
        const int index = FindObject(ref.Kind, ref.Number);
        // References that are unknown or do not apply to their kind are still read in full, and
        // are then skipped.
        if (index < 0 || !PropertyApplies(code, FObjects[size_t(index)].Kind))
            continue;
        WhiteboardObject &o = FObjects[size_t(index)];
        switch (code) {
        case wbDelete:
            RemoveAt(index);
            break;
        case wbMove: {
            // Width and height are kept in 64 bits and the new edges are clamped to int32, so a
            // far move cannot overflow.
            const qint64 width = qint64(o.Right) - o.Left, height = qint64(o.Bottom) - o.Top;
            o.Left = left;
            o.Top = top;
            o.Right = int(std::clamp<qint64>(left + width, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max()));
            o.Bottom = int(std::clamp<qint64>(top + height, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
            break;
        }
        case wbSendToBack:
            // Each object in the list goes to the next slot from the back. Senders list in
            // ascending index order, so the objects keep their relative order: the first goes to
            // 0, the second to 1, and so on.
            MoveTo(index, int(std::min<uint64_t>(restacked++, uint64_t(Count() - 1))));
            break;
        case wbBringToFront: {
            // The k-th object listed goes to Count - 1 - k. For example, with 5 objects the first
            // goes to 4 and the second to 3. A k past the page moves the object to 0.
            const uint64_t k = restacked++;
            MoveTo(index, k >= uint64_t(Count()) ? 0 : Count() - 1 - int(k));
            break;
        }
        default:
            ApplyProperty(o, code, value);
            break;
        }
    }
}

void TWhiteBoard::ReceiveReshape(uint8_t code, TWBReader &in)
{
    int32_t number = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!in.SignedNumber(number) || !in.Coordinate(x1) || !in.Coordinate(y1) || !in.Coordinate(x2) ||
        !in.Coordinate(y2))
        return;
    // Codes 62..64 minus 60 give kinds 2..4: line, rectangle and ellipse.
    const int index = FindObject(uint8_t(code - 60), number);
    if (index >= 0)
        SetTwoPointGeometry(FObjects[size_t(index)], QPoint(x1, y1), QPoint(x2, y2));
}

void TWhiteBoard::ReceivePictureRect(TWBReader &in)
{
    int32_t number = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!in.SignedNumber(number) || !in.Coordinate(left) || !in.Coordinate(top) || !in.Coordinate(right) ||
        !in.Coordinate(bottom))
        return;
    const int index = FindObject(okPicture, number);
    if (index >= 0)
        SetPictureRect(FObjects[size_t(index)], left, top, right, bottom);
}

void TWhiteBoard::ReceivePictureRequest(TWBReader &in)
{
    int32_t number = 0;
    uint32_t offset = 0;
    if (!in.SignedNumber(number) || !in.Number(offset))
        return;
    WBLog("Find picture having id %d", number);
    const int index = FindObject(okPicture, number);
    if (index < 0)
        return;
    const WhiteboardObject &o = FObjects[size_t(index)];
    // Only bytes that are here can be given; another holder answers for the rest.
    const uint32_t held = uint32_t(std::min<qsizetype>(o.PictureData.size(), o.PictureSize));
    if (offset > held)
        return;
    // Chunks are at most WBChunkSize bytes. For example, with 40000 bytes held and offset 32768, n
    // is 7232 and the chunk is flagged last. An offset equal to the full size gives an empty last
    // chunk.
    const uint32_t n = std::min(WBChunkSize, held - offset);
    // n is zero when every held byte has been served but the picture is not complete; the request
    // is then left unanswered.
    if (n == 0 && offset != o.PictureSize)
        return;
    TWBWriter out(wbPictureChunk);
    out.Number(uint32_t(number)).Byte(offset + n == o.PictureSize ? 1 : 0).Number(offset).Number(n);
    // fromRawData avoids a copy. It is used at once, within the lifetime of PictureData.
    out.Raw(QByteArray::fromRawData(o.PictureData.constData() + offset, n));
    Send(out.Bytes());
}

void TWhiteBoard::ReceivePictureChunk(TWBReader &in)
{
    int32_t number = 0;
    uint8_t last = 0;
    uint32_t offset = 0, length = 0;
    const char *data = nullptr;
    // Bytes checks that the announced length really follows the header fields.
    if (!in.SignedNumber(number) || !in.Byte(last) || !in.Number(offset) || !in.Number(length) ||
        !in.Bytes(length, data))
        return;
    const int index = FindObject(okPicture, number);
    if (index < 0)
        return;
    WhiteboardObject &o = FObjects[size_t(index)];
    const qint64 held = o.PictureData.size();
    // A chunk must continue or repeat the bytes held and stay inside the announced size; so the
    // buffer only ever grows by bytes that arrived.
    if (o.PictureLoaded || qint64(offset) > held || qint64(offset) + length > qint64(o.PictureSize))
        return;
    const qint64 end = qint64(offset) + length;
    const bool grew = end > held;
    // The buffer grows to the chunk's end, so only bytes that arrived ever fill it.
    if (grew)
        o.PictureData.resize(end);
    if (length)
        std::memcpy(o.PictureData.data() + offset, data, length);
    // Decoding waits for both the last flag and the full announced size. WBMaxImagePixels is
    // passed as the decoder's limit.
    if (last == 1 && o.PictureData.size() == qint64(o.PictureSize)) {
        o.CachedImage = DecodeJpeg(o.PictureData, WBMaxImagePixels);
        o.ImageValid = true;
        o.PictureLoaded = true;
        return;
    }
    // A repeated chunk (several holders answered) asks for nothing more.
    if (grew)
        Send(PictureRequest(number, uint32_t(end)));
}

// ---- local changes ----

QByteArray TWhiteBoard::CreationCommand(const WhiteboardObject &o, bool fromFile) const
{
    // The creation code is 100 plus the kind.
    switch (o.Kind) {
    case okFreehand: {
        TWBWriter out(wbCreateFreehand);
        out.Color(o.Style.Pen.Color).Byte(WidthByte(o.Style.Pen.Width)).Byte(o.Style.Transparency);
        out.Coordinate(o.Left).Coordinate(o.Top).Number(uint32_t(o.Points.size()));
        for (const QPoint &p : o.Points)
            out.Coordinate(p.x()).Coordinate(p.y());
        return out.Bytes();
    }
    case okLine:
    case okRectangle:
    case okEllipse:
        // Built from the object's stored points, because the drag's start point is no longer known
        // here.
        return TwoPointCommand(uint8_t(100 + int(o.Kind)), o, o.FirstPoint(), o.SecondPoint());
    case okText: {
        TWBWriter out(wbCreateText);
        out.Color(o.Style.Brush.Color).Byte(BrushStyleCode(o.Style.Brush.Style)).Byte(o.Style.Transparency);
        out.Coordinate(o.Left).Coordinate(o.Top);
        // Receivers skip these: the block's size when drawn, its right and bottom edge from a file.
        if (fromFile)
            out.Coordinate(o.Right).Coordinate(o.Bottom);
        else
            out.Coordinate(o.Right - o.Left).Coordinate(o.Bottom - o.Top);
        out.Font(o.Style.Font.Desc()).ShortString(JoinLines(o.Style.Lines));
        return out.Bytes();
    }
    case okPicture: {
        TWBWriter out(wbCreatePicture);
        out.Byte(o.Style.Transparency).Coordinate(o.Left).Coordinate(o.Top).Coordinate(o.Right).Coordinate(o.Bottom);
        out.Number(o.PictureSize);
        return out.Bytes();
    }
    }
    return {};
}

int TWhiteBoard::AddLocal(WhiteboardObject object)
{
    // Number -1 marks the object as waiting for its code 111 reply. Its serial joins the back of
    // FPending.
    object.Number = -1;
    const int index = Append(std::move(object));
    FPending.push_back(FObjects.back().Serial);
    return index;
}

int TWhiteBoard::AddFreehand(const QList<QPoint> &absolutePoints)
{
    if (absolutePoints.isEmpty())
        return -1;
    WhiteboardObject o;
    o.Kind = okFreehand;
    o.Style = CurrentStyle;
    // Points are stored relative to the stroke's minimum. Left and Top are pushed back by the pen
    // width. For example, points (10,20) and (15,25) with width 2 give relative points (0,0) and
    // (5,5), with Left 8 and Top 18.
    int minX = absolutePoints[0].x(), minY = absolutePoints[0].y();
    for (const QPoint &p : absolutePoints) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
    }
    QList<QPoint> relative;
    relative.reserve(absolutePoints.size());
    for (const QPoint &p : absolutePoints)
        relative.append(p - QPoint(minX, minY));
    const int w = o.Style.Pen.Width;
    SetFreehandGeometry(o, minX - w, minY - w, std::move(relative));
    // Built before AddLocal, which moves the object away.
    const QByteArray command = CreationCommand(o, false);
    const int index = AddLocal(std::move(o));
    Send(command);
    Repaint();
    return index;
}

int TWhiteBoard::AddTwoPoint(TObjectKind kind, QPoint start, QPoint end)
{
    WhiteboardObject o;
    o.Kind = kind;
    o.Style = CurrentStyle;
    SetTwoPointGeometry(o, start, end);
    // Sent with the drag's start point first.
    const QByteArray command = TwoPointCommand(uint8_t(100 + int(kind)), o, start, end);
    const int index = AddLocal(std::move(o));
    Send(command);
    Repaint();
    return index;
}

int TWhiteBoard::AddLine(QPoint start, QPoint end) { return AddTwoPoint(okLine, start, end); }
int TWhiteBoard::AddRectangle(QPoint start, QPoint end) { return AddTwoPoint(okRectangle, start, end); }
int TWhiteBoard::AddEllipse(QPoint start, QPoint end) { return AddTwoPoint(okEllipse, start, end); }

int TWhiteBoard::AddText(QPoint topLeft)
{
    WhiteboardObject o;
    o.Kind = okText;
    o.Style = CurrentStyle;
    // Text is always added fully opaque, whatever CurrentStyle says.
    o.Style.Transparency = 255;
    // Every copy of the page keeps the text that the creation carries.
    o.Style.Lines = CreationLines(o.Style.Lines);
    // Clamped to the two bytes that the font's size field takes.
    o.Style.Font.Size = std::clamp(o.Style.Font.Size, 0, 65535);
    o.Left = topLeft.x();
    o.Top = topLeft.y();
    FollowImageSize(o);
    const QByteArray command = CreationCommand(o, false);
    const int index = AddLocal(std::move(o));
    Send(command);
    Repaint();
    return index;
}

int TWhiteBoard::AddTextEndingAt(QPoint bottomRight)
{
    DrawStyle carried = CurrentStyle;
    // Measured with the lines as they will be carried, so the block really ends at bottomRight.
    carried.Lines = CreationLines(carried.Lines);
    const QSize size = TextImageSize(carried);
    return AddText(bottomRight - QPoint(size.width(), size.height()));
}

int TWhiteBoard::AddPicture(QPoint start, QPoint end, const QImage &picture)
{
    WhiteboardObject o;
    o.Kind = okPicture;
    o.Style = CurrentStyle;
    o.Style.Transparency = 255;
    // Receivers decode no picture of more pixels than this.
    if (qint64(picture.width()) * picture.height() > WBMaxImagePixels)
        throw EWhiteBoard(WBPictureTooLargeText);
    try {
        // Encoded as JPEG at quality 50. The local copy below keeps the unencoded picture.
        o.PictureData = EncodeJpeg(picture, 50);
    } catch (const EImageCodec &e) {
        throw EWhiteBoard(e.Message());
    }
    if (uint32_t(o.PictureData.size()) > WBMaxPictureBytes)
        throw EWhiteBoard(WBPictureTooLargeText);
    o.PictureSize = uint32_t(o.PictureData.size());
    o.PictureLoaded = true;
    o.CachedImage = picture.convertToFormat(QImage::Format_RGB32);
    o.ImageValid = true;
    SetPictureRect(o, start.x(), start.y(), end.x(), end.y());
    const QByteArray command = CreationCommand(o, false);
    const int index = AddLocal(std::move(o));
    Send(command);
    Repaint();
    return index;
}

void TWhiteBoard::ClearPage()
{
    // The clear goes out before the local reset. The canvas goes back to white, and its listener
    // hears of the change.
    Send(TWBWriter(wbClear).Bytes());
    FreeAll();
    FCanvasColor = clWhite;
    if (OnCanvasColor)
        OnCanvasColor(FCanvasColor);
    Repaint();
}

void TWhiteBoard::ApplyToSelection(uint8_t code, const TWBPropertyValue &value)
{
    QList<int> affected;
    for (int index : FSelection) {
        WhiteboardObject &o = FObjects[size_t(index)];
        // Only objects of a fitting kind are changed and listed. If none fit, nothing is sent, but
        // the page is still repainted.
        if (!PropertyApplies(code, o.Kind))
            continue;
        ApplyProperty(o, code, value);
        affected.append(index);
    }
    Repaint();
    if (affected.isEmpty())
        return;
    TWBWriter out(code);
    WriteValue(out, code, value);
    out.ListHeader(uint32_t(affected.size()));
    for (int index : affected) {
        const WhiteboardObject &o = FObjects[size_t(index)];
        out.Reference(o.Reference());
        // Four coordinates follow each text reference; ReceiveList skips them.
        if (code == wbText)
            out.Coordinate(o.Left).Coordinate(o.Top).Coordinate(o.Right).Coordinate(o.Bottom);
    }
    Send(out.Bytes());
}

void TWhiteBoard::ChangeStyle(uint8_t code, const TWBPropertyValue &value,
                              const std::function<void(DrawStyle &)> &changeCurrent)
{
    // With no selection only CurrentStyle changes and nothing is sent. With a selection,
    // CurrentStyle stays as it was.
    if (FSelection.isEmpty())
        changeCurrent(CurrentStyle);
    else
        ApplyToSelection(code, value);
}

void TWhiteBoard::SetPenColor(uint32_t color)
{
    ChangeStyle(wbPenColor, {.Color = color}, [&](DrawStyle &s) { s.Pen.Color = color; });
}

void TWhiteBoard::SetPenWidth(int width)
{
    // Clamped to the byte that carries the width.
    width = std::clamp(width, 0, 255);
    ChangeStyle(wbPenWidth, {.Width = width}, [&](DrawStyle &s) { s.Pen.Width = width; });
}

void TWhiteBoard::SetBrushColor(uint32_t color)
{
    ChangeStyle(wbBrushColor, {.Color = color}, [&](DrawStyle &s) { s.Brush.Color = color; });
}

void TWhiteBoard::SetBrushStyle(TWBBrushStyle style)
{
    ChangeStyle(wbBrushStyle, {.BrushStyle = style}, [&](DrawStyle &s) { s.Brush.Style = style; });
}

void TWhiteBoard::SetFont(const TWBFont &font)
{
    ChangeStyle(wbFont, {.Font = font.Desc()}, [&](DrawStyle &s) { s.Font = font; });
}

void TWhiteBoard::SetTransparency(uint8_t transparency)
{
    ChangeStyle(wbTransparency, {.Transparency = transparency}, [&](DrawStyle &s) { s.Transparency = transparency; });
}

void TWhiteBoard::SetTextLines(const QList<QByteArray> &lines)
{
    // CurrentStyle keeps the lines in full. The selection receives them cut by CarriedLines, as
    // the command will carry them.
    ChangeStyle(wbText, {.Lines = CarriedLines(lines)}, [&](DrawStyle &s) { s.Lines = lines; });
}

void TWhiteBoard::MoveSelection(int dx, int dy)
{
    // Only local and sent nowhere. SendMove must follow once the drag ends, so that the others
    // learn the final position.
    for (int index : FSelection) {
        WhiteboardObject &o = FObjects[size_t(index)];
        o.Left += dx;
        o.Right += dx;
        o.Top += dy;
        o.Bottom += dy;
    }
    Repaint();
}

void TWhiteBoard::SendMove()
{
    if (FSelection.isEmpty())
        return;
    TWBWriter out(wbMove);
    out.ListHeader(uint32_t(FSelection.size()));
    for (int index : FSelection) {
        const WhiteboardObject &o = FObjects[size_t(index)];
        out.Reference(o.Reference()).Coordinate(o.Left).Coordinate(o.Top);
    }
    Send(out.Bytes());
}

void TWhiteBoard::Reshape(int index, QPoint first, QPoint second)
{
    WhiteboardObject &o = FObjects.at(size_t(index));
    if (o.Kind != okLine && o.Kind != okRectangle && o.Kind != okEllipse)
        return;
    SetTwoPointGeometry(o, first, second);
    Repaint();
    // Code 60 plus the kind gives 62..64, as ReceiveReshape expects.
    TWBWriter out(uint8_t(60 + o.Kind));
    out.Number(uint32_t(o.Number));
    out.Coordinate(first.x()).Coordinate(first.y()).Coordinate(second.x()).Coordinate(second.y());
    Send(out.Bytes());
}

void TWhiteBoard::ChangePictureRect(int index, const QRect &rect)
{
    WhiteboardObject &o = FObjects.at(size_t(index));
    if (o.Kind != okPicture)
        return;
    // The right and bottom edges are taken as left + width and top + height, one past QRect's own
    // right() and bottom().
    SetPictureRect(o, rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
    Repaint();
    TWBWriter out(wbPictureRect);
    out.Number(uint32_t(o.Number)).Coordinate(o.Left).Coordinate(o.Top).Coordinate(o.Right).Coordinate(o.Bottom);
    Send(out.Bytes());
}

QList<uint64_t> TWhiteBoard::SendSelection(uint8_t code, bool ascending)
{
    // The order sent is the order receivers restack or delete in. Serials are returned because
    // indexes shift while the caller works through them.
    QList<int> sorted = FSelection;
    if (ascending)
        std::sort(sorted.begin(), sorted.end());
    else
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    TWBWriter out(code);
    out.ListHeader(uint32_t(sorted.size()));
    QList<uint64_t> serials;
    for (int index : sorted) {
        out.Reference(FObjects[size_t(index)].Reference());
        serials.append(FObjects[size_t(index)].Serial);
    }
    Send(out.Bytes());
    return serials;
}

void TWhiteBoard::SendToBack()
{
    if (FSelection.isEmpty())
        return;
    const QList<uint64_t> serials = SendSelection(wbSendToBack, true);
    FSelection.clear();
    // Moving in ascending order puts the selected objects at 0, 1, … while keeping their relative
    // order. For example, selection {4,1} moves the object at 1 to 0, then the one from 4 to 1.
    for (int k = 0; k < serials.size(); ++k) {
        MoveTo(IndexOfSerial(serials[k]), k);
        FSelection.append(k);
    }
    Repaint();
}

void TWhiteBoard::BringToFront()
{
    if (FSelection.isEmpty())
        return;
    const QList<uint64_t> serials = SendSelection(wbBringToFront, false);
    FSelection.clear();
    // Descending order puts the topmost selected object at Count - 1, the next at Count - 2, and
    // so on.
    for (int k = 0; k < serials.size(); ++k) {
        MoveTo(IndexOfSerial(serials[k]), Count() - 1 - k);
        FSelection.append(Count() - 1 - k);
    }
    Repaint();
}

void TWhiteBoard::DeleteSelection()
{
    if (FSelection.isEmpty())
        return;
    // Removed by serial, so each removal finds the right object even though earlier removals
    // shifted indexes.
    for (uint64_t serial : SendSelection(wbDelete, false))
        RemoveAt(IndexOfSerial(serial));
    FSelection.clear();
    Repaint();
}

// ---- files and export ----

QByteArray TWhiteBoard::SaveToBytes() const { return WriteWhiteboardFile(FObjects, FCanvasColor); }

void TWhiteBoard::SaveToFile(const QString &fileName) const { WriteWholeFile(fileName, SaveToBytes()); }

void TWhiteBoard::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EWhiteBoard(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // Oversized files are rejected before being read into memory.
    if (file.size() > WBMaxFileSize)
        throw EWhiteBoard(WBInvalidFileText);
    LoadFromBytes(file.readAll());
}

void TWhiteBoard::LoadFromBytes(const QByteArray &bytes)
{
    // Read whole before anything changes, so that a damaged file leaves the page as it was.
    TWBFileContent content = ReadWhiteboardFile(bytes);
    ClearPage();
    if (content.CanvasColor)
        ChangeCanvasColor(*content.CanvasColor);
    WBLog("Whiteboard Load");
    // The server will answer each creation below with a code 111 reply; the counter swallows those
    // replies.
    FSkipCounter = int(content.Objects.size());
    // The server numbers every kind from 1 again after the clear.
    int32_t numbers[okPicture + 1] = {};
    for (size_t i = 0; i < content.Objects.size(); ++i) {
        WhiteboardObject &o = content.Objects[i];
        o.Number = ++numbers[o.Kind];
        WBLog("  ob %d tip %d name %d", int(i), int(o.Kind), o.Number);
        o.Invalidate();
        // Built with fromFile set, so a text carries its right and bottom edge.
        const QByteArray command = CreationCommand(o, true);
        const int32_t number = o.Number;
        const bool picture = o.Kind == okPicture;
        Append(std::move(o));
        Send(command);
        if (picture)
            Send(PictureRequest(number, 0));
    }
    WBLog("Whiteboard end load");
    Repaint();
}

QSize TWhiteBoard::PageSize() const
{
    // An explicit Width and Height win. Otherwise the page reaches the largest right and bottom
    // edge, and is at least 1×1.
    if (Width > 0 && Height > 0)
        return QSize(Width, Height);
    int right = 1, bottom = 1;
    for (const WhiteboardObject &o : FObjects) {
        right = std::max(right, o.Right);
        bottom = std::max(bottom, o.Bottom);
    }
    return QSize(right, bottom);
}

QImage TWhiteBoard::ComposePage(QSize size) const
{
    // Checked before painting so that an empty or oversized page throws instead of allocating. A
    // null view paints no gesture.
    if (size.isEmpty() || qint64(size.width()) * size.height() > WBMaxImagePixels)
        throw EWhiteBoard("The page is too large to draw");
    QImage page;
    if (!PaintWhiteboard(*this, nullptr, size, page))
        throw EWhiteBoard("The page could not be drawn");
    return page;
}

void TWhiteBoard::Export(const QString &fileName) const
{
    const QImage page = ComposePage(PageSize());
    // The suffix is compared in upper case, so letter case does not matter. Unknown suffixes get
    // BMP, and JPEG uses quality 90.
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    QByteArray bytes;
    try {
        if (suffix == QLatin1String("GIF"))
            bytes = EncodeGif(page);
        else if (suffix == QLatin1String("JPG") || suffix == QLatin1String("JPEG"))
            bytes = EncodeJpeg(page, 90);
        else if (suffix == QLatin1String("PNG"))
            bytes = EncodePng(page);
        else
            bytes = EncodeBmp(page);
    } catch (const EImageCodec &e) {
        throw EWhiteBoard(e.Message());
    }
    WriteWholeFile(fileName, bytes);
}
