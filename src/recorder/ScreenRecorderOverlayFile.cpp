/*
 * Reads and writes the overlay of a screen recording: a 72-byte header, then the start picture,
 * then the end picture unless it is the start one, then a length-prefixed UTF-8 URL. The header
 * holds a magic, three begin/end byte ranges counted from the overlay's first byte, the two time
 * values and the two picture kinds. Saving writes a zeroed header, then the parts, then seeks back
 * to fill the header in. Loading checks the magic and every range against the overlay's extent
 * before it reads the parts. TOverlayPicture keeps each picture's file bytes as they are and
 * decodes them only on request.
 */
#include "recorder/ScreenRecorderOverlayFile.h"

#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include "base/Messages.h"
#include "base/WireText.h"

namespace {

constexpr char OverlayMagic[] = "FOVL1.0";
constexpr int OverlayMagicSize = 7;
// The URL carries a two-byte length prefix, so its UTF-8 form can have at most this many bytes.
constexpr qint64 MaxStringLength = 65535;

struct TRange {
    quint64 Start = 0;
    quint64 End = 0;
    // An empty range marks a part that is not stored, but its Start still records the offset where
    // that part would have gone.
    bool IsEmpty() const { return Start == End; }
};

[[noreturn]] void Invalid() { throw EScreenRecorderOverlayFile(Msg(TMsg::sInvalidSRFile)); }

// Throws when the device accepts fewer bytes than it was given, so a short write is reported
// rather than leaving a truncated overlay.
void WriteAll(QIODevice &stream, const char *data, qint64 length)
{
    if (stream.write(data, length) != length)
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot write overlay: %1").arg(stream.errorString()));
}

// Reads exactly the bytes of range, whose offsets count from base. A failed seek or a short read
// counts as a damaged overlay.
QByteArray ReadRange(QIODevice &stream, qint64 base, const TRange &range)
{
    if (!stream.seek(base + qint64(range.Start)))
        Invalid();
    const qint64 length = qint64(range.End - range.Start);
    QByteArray data = stream.read(length);
    if (data.size() != length)
        Invalid();
    return data;
}

} // namespace

const char *PictureKindName(TPictureKind kind)
{
    switch (kind) {
    case TPictureKind::Bitmap:
        return "bmp";
    case TPictureKind::Jpeg:
        return "jpeg";
    case TPictureKind::Gif:
        return "gif";
    case TPictureKind::None:
        break;
    }
    // Reached for None and for any value outside the enumeration.
    return "none";
}

TOverlayPicture TOverlayPicture::FromData(const QByteArray &data)
{
    // The format is taken from its signature: "BM" for Windows bitmaps, FF D8 FF for JPEG, and
    // GIF87a or GIF89a for GIF. Empty or other data throws.
    if (data.startsWith("BM"))
        return TOverlayPicture(TPictureKind::Bitmap, data);
    if (data.startsWith("\xFF\xD8\xFF"))
        return TOverlayPicture(TPictureKind::Jpeg, data);
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return TOverlayPicture(TPictureKind::Gif, data);
    throw EScreenRecorderOverlayFile("Picture is not a bitmap, JPEG or GIF image");
}

TOverlayPicture TOverlayPicture::FromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    return FromData(file.readAll());
}

TOverlayPicture TOverlayPicture::FromImage(const QImage &image, TPictureKind kind)
{
    const char *format = kind == TPictureKind::Bitmap ? "BMP" : kind == TPictureKind::Jpeg ? "JPEG" : nullptr;
    if (!format)
        throw EScreenRecorderOverlayFile("Only bitmap and JPEG pictures can be encoded");
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Qt's image writer for the named format does the encoding, and a failure throws instead of
    // storing an empty picture.
    if (!image.save(&buffer, format))
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot encode the picture as %1").arg(QLatin1String(format)));
    return TOverlayPicture(kind, data);
}

QImage TOverlayPicture::Image() const
{
    const char *format = FKind == TPictureKind::Bitmap ? "BMP"
                         : FKind == TPictureKind::Jpeg ? "JPEG"
                         : FKind == TPictureKind::Gif  ? "GIF"
                                                       : nullptr;
    // A picture of kind None, or one with no data, gives a null image without calling a decoder.
    if (!format || FData.isEmpty())
        return QImage();
    return QImage::fromData(FData, format);
}

void TScreenRecorderOverlayFile::SaveOverlay(QIODevice &stream) const
{
    const QByteArray url = URL.toUtf8();
    if (url.size() > MaxStringLength)
        throw EScreenRecorderOverlayFile("String is longer than 65535 chars");

    // All range offsets are taken relative to this position, so an overlay can begin anywhere, for
    // example at the end of a recording.
    const qint64 base = stream.pos();
    uint8_t header[HeaderSize] = {};
    // The zeroed placeholder reserves room for the header, whose contents are known only after the
    // parts are written.
    WriteAll(stream, reinterpret_cast<const char *>(header), HeaderSize);

    auto writePicture = [&](const TOverlayPicture &picture, TRange &range) -> uint8_t {
        // Start and End both take the current position, so an empty picture still gets an empty
        // range at the right place.
        range.Start = range.End = quint64(stream.pos() - base);
        if (picture.IsEmpty())
            return 0;
        WriteAll(stream, picture.Data().constData(), picture.Data().size());
        range.End = quint64(stream.pos() - base);
        return uint8_t(picture.Kind());
    };
    TRange start, end, urlRange;
    const uint8_t startKind = writePicture(StartPicture, start);
    uint8_t endKind;
    // The end range is set to the start range; LoadOverlay recognises a shared picture by the
    // equal Start offsets. Example: a start picture at 72..1072 gives the end range 72..1072,
    // whereas a separately stored end picture would begin at 1072.
    if (SamePicture) {
        end = start;
        endKind = startKind;
    } else {
        endKind = writePicture(EndPicture, end);
    }
    urlRange.Start = urlRange.End = quint64(stream.pos() - base);
    // An empty URL stores nothing, not even the length prefix, and keeps an empty range.
    if (!url.isEmpty()) {
        uint8_t length[2];
        qToLittleEndian<quint16>(quint16(url.size()), length);
        WriteAll(stream, reinterpret_cast<const char *>(length), 2);
        WriteAll(stream, url.constData(), url.size());
        urlRange.End = quint64(stream.pos() - base);
    }
    const qint64 after = stream.pos();

    // The byte after the 7-byte magic and every byte from offset 66 on stay zero from the
    // initialisation above.
    std::memcpy(header, OverlayMagic, OverlayMagicSize);
    const TRange *ranges[] = {&start, &end, &urlRange};
    for (int i = 0; i < 3; ++i) {
        qToLittleEndian<quint64>(ranges[i]->Start, header + 8 + 16 * i);
        qToLittleEndian<quint64>(ranges[i]->End, header + 16 + 16 * i);
    }
    qToLittleEndian<qint32>(PictureTime, header + 56);
    qToLittleEndian<qint32>(URLDelay, header + 60);
    header[64] = startKind;
    header[65] = endKind;
    // The header is rewritten in place, then the position returns behind the last part so that a
    // following write continues there.
    if (!stream.seek(base))
        throw EScreenRecorderOverlayFile("Cannot write overlay: seek failed");
    WriteAll(stream, reinterpret_cast<const char *>(header), HeaderSize);
    stream.seek(after);
}

void TScreenRecorderOverlayFile::LoadOverlay(QIODevice &stream, qint64 limit)
{
    const qint64 base = stream.pos();
    // The limit bounds every range, so an overlay that other data follows is read only up to its
    // own end.
    if (limit < 0)
        limit = stream.size();
    if (base < 0 || limit - base < HeaderSize)
        Invalid();
    uint8_t header[HeaderSize];
    if (stream.read(reinterpret_cast<char *>(header), HeaderSize) != HeaderSize)
        Invalid();
    if (std::memcmp(header, OverlayMagic, OverlayMagicSize) != 0)
        Invalid();

    // Ranges are checked against the count of bytes from base to limit, so any range that is
    // accepted can be read without passing limit.
    const quint64 available = quint64(limit - base);
    TRange ranges[3];
    for (int i = 0; i < 3; ++i) {
        ranges[i].Start = qFromLittleEndian<quint64>(header + 8 + 16 * i);
        ranges[i].End = qFromLittleEndian<quint64>(header + 16 + 16 * i);
        // Every range lies behind the header and inside the overlay.
        if (ranges[i].IsEmpty())
            continue;
        if (ranges[i].Start < quint64(HeaderSize) || ranges[i].Start > ranges[i].End || ranges[i].End > available)
            Invalid();
    }
    const TRange &start = ranges[0], &end = ranges[1], &url = ranges[2];

    auto loadPicture = [&](const TRange &range, uint8_t kind) {
        // An empty range, or a stored kind outside Bitmap..Gif, gives an empty picture instead of
        // an error.
        if (range.IsEmpty() || kind < uint8_t(TPictureKind::Bitmap) || kind > uint8_t(TPictureKind::Gif))
            return TOverlayPicture();
        return TOverlayPicture(TPictureKind(kind), ReadRange(stream, base, range));
    };
    StartPicture = loadPicture(start, header[64]);
    // A missing start picture shares its (empty) range's start with an end picture written right
    // behind it; only a stored start picture can be reused as the end picture.
    SamePicture = !start.IsEmpty() && end.Start == start.Start;
    EndPicture = SamePicture ? StartPicture : loadPicture(end, header[65]);

    URL.clear();
    if (!url.IsEmpty()) {
        // The range must hold the two-byte prefix, and the length in the prefix may not run past
        // the range. Bytes in the range after the text are ignored.
        if (url.End - url.Start < 2)
            Invalid();
        const QByteArray prefix = ReadRange(stream, base, {url.Start, url.Start + 2});
        const quint16 length = qFromLittleEndian<quint16>(prefix.constData());
        if (quint64(length) > url.End - url.Start - 2)
            Invalid();
        URL = Utf8OrCodePageText(ReadRange(stream, base, {url.Start + 2, url.Start + 2 + length}));
    }
    PictureTime = qFromLittleEndian<qint32>(header + 56);
    URLDelay = qFromLittleEndian<qint32>(header + 60);
}

void TScreenRecorderOverlayFile::SaveToFile(const QString &fileName) const
{
    QFile file(fileName);
    // Truncate drops any old content, so a shorter overlay leaves no stale bytes behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot create %1: %2").arg(fileName, file.errorString()));
    SaveOverlay(file);
    // Flushing makes buffered write errors show up here.
    if (!file.flush())
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}

void TScreenRecorderOverlayFile::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EScreenRecorderOverlayFile(QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    // With the default limit, the whole file is the overlay's extent.
    LoadOverlay(file);
}
