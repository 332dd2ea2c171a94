/*
 * Parses the viewer's desktop payloads and paints them into one picture. Setup reads the announced
 * encoding and size, then allocates a black picture and its tile grid. ApplyTile reads a tile's
 * position, decodes its GIF or JPEG bytes through Decode into the reusable FDecoded buffer, and
 * copies the part inside the area into the picture. Numbers come from ReadNumber, which bounds the
 * digits and requires a proper terminator. The decoders check the size in the header against the
 * area or a tile before allocating. Clear drops both images and the grid, and tiles that arrive
 * while there is no picture are ignored.
 */
#include "panoview/PanoviewViewer.h"

#include <cstring>

#include <gif_lib.h>
#include <turbojpeg.h>

#include "panoview/TileEncoder.h"

namespace {

constexpr char Separator = '\xFF';

// A number of 1..MaxDigits decimal digits at pos, ended by the separator (which is skipped), by a
// zero byte when zeroEnds, or by the end of the payload when endEnds.
bool ReadNumber(const QByteArray &payload, qsizetype &pos, int &value, bool zeroEnds, bool endEnds)
{
    // MaxDigits (9) keeps value below 10^9, within int. For example, "800" then a separator reads
    // 800 and leaves pos past the separator, while "1234567890" fails at its tenth digit.
    int digits = 0;
    value = 0;
    while (pos < payload.size() && payload[pos] >= '0' && payload[pos] <= '9') {
        if (++digits > TPanoviewViewer::MaxDigits)
            return false;
        value = value * 10 + (payload[pos] - '0');
        ++pos;
    }
    if (digits == 0)
        return false;
    // At the end of the payload a number counts as complete only where endEnds allows it, as for
    // Setup's last field.
    if (pos == payload.size())
        return endEnds;
    if (payload[pos] == Separator || (zeroEnds && payload[pos] == '\0')) {
        ++pos;
        return true;
    }
    return false;
}

// Owns a TurboJPEG decompressor for one Decode call and destroys it when the scope ends.
struct TTjHandle {
    tjhandle Handle = tjInitDecompress();
    ~TTjHandle() { tjDestroy(Handle); }
};

// The read cursor that giflib hands back to ReadGif through UserData.
struct TGifInput {
    const uint8_t *Data;
    qsizetype Size, At = 0;
};

int ReadGif(GifFileType *gif, GifByteType *to, int count)
{
    auto *in = static_cast<TGifInput *>(gif->UserData);
    // Copies what is asked or what remains, whichever is less: 10 bytes left and 16 asked gives
    // 10, and at the end 0.
    const int n = int(std::min<qsizetype>(count, in->Size - in->At));
    std::memcpy(to, in->Data + in->At, size_t(n));
    in->At += n;
    return n;
}

// The first image of a GIF into image (RGB32), at most maxWidth x maxHeight, checked before
// anything is allocated for it.
bool DecodeGif(const char *data, qsizetype size, int maxWidth, int maxHeight, QImage &image)
{
    TGifInput input{reinterpret_cast<const uint8_t *>(data), size};
    int error = 0;
    GifFileType *gif = DGifOpen(&input, ReadGif, &error);
    if (!gif)
        return false;
    bool ok = false;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // Stops after the first decoded image, on any giflib error, or at the trailer.
    while (!ok && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) != GIF_OK)
                break;
            // Extension blocks are skipped. extension becomes null after the last one, so a
            // non-null value after the loop means reading failed.
            while (extension && DGifGetExtensionNext(gif, &extension) == GIF_OK) {
            }
            if (extension)
                break;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        const GifImageDesc &desc = gif->Image;
        // A local colour map wins over the global one; an image with neither is refused before
        // allocation.
        const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (desc.Width < 1 || desc.Height < 1 || desc.Width > maxWidth || desc.Height > maxHeight || !map)
            break;
        image = QImage(desc.Width, desc.Height, QImage::Format_RGB32);
        if (image.isNull())
            break;
        std::vector<GifPixelType> line(size_t(desc.Width));
        // Interlaced rows arrive in four passes: 0,8,16…, then 4,12…, then 2,6…, then 1,3…. Each
        // line read is written to its real row.
        static const int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        bool lines = true;
        for (int pass = 0; pass < passes && lines; ++pass)
            for (int y = desc.Interlace ? passStart[pass] : 0; y < desc.Height && lines;
                 y += desc.Interlace ? passStep[pass] : 1) {
                if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
                    lines = false;
                    break;
                }
                auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < desc.Width; ++x) {
                    const int index = line[size_t(x)];
                    // A pixel index beyond the map's ColorCount is drawn black.
                    const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                    out[x] = qRgb(c.Red, c.Green, c.Blue);
                }
            }
        ok = lines;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

} // namespace

// Encoding and width must end with a separator or a zero byte; the height may also end the
// payload. For 1, 800, 540 the result is an 800x540 picture with 4 columns (800/256 rounded up)
// and 17 rows (540/32=16.875 rounded up).
bool TPanoviewViewer::Setup(const QByteArray &payload)
{
    qsizetype pos = 0;
    int encoding = 0, width = 0, height = 0;
    if (!ReadNumber(payload, pos, encoding, true, false) || !ReadNumber(payload, pos, width, true, false) ||
        !ReadNumber(payload, pos, height, true, true))
        return false;
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        return false;
    // The picture is built aside and swapped in only once valid, so a failed Setup leaves the old
    // grid in place.
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    picture.fill(Qt::black);
    FPicture = std::move(picture);
    FEncoding = encoding;
    FColumns = (width + TileWidth - 1) / TileWidth;
    FRows = (height + TileHeight - 1) / TileHeight;
    emit GridChanged();
    return true;
}

void TPanoviewViewer::Clear()
{
    FPicture = QImage();
    FDecoded = QImage();
    FColumns = FRows = FEncoding = 0;
    FFirstPicture = false;
    emit GridChanged();
}

// Only GIF and JPEG decode; any other encoding, bitmap included, is refused.
bool TPanoviewViewer::Decode(int encoding, const char *data, qsizetype size, int maxWidth, int maxHeight)
{
    if (size <= 0)
        return false;
    if (encoding == pveGif)
        return DecodeGif(data, size, maxWidth, maxHeight, FDecoded);
    if (encoding != pveJpeg)
        return false;
    TTjHandle tj;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    int width = 0, height = 0, subsampling = 0, colours = 0;
    if (!tj.Handle ||
        tjDecompressHeader3(tj.Handle, bytes, (unsigned long)size, &width, &height, &subsampling, &colours) != 0)
        return false;
    // The header's size is checked before FDecoded may be reallocated.
    if (width < 1 || height < 1 || width > maxWidth || height > maxHeight)
        return false;
    // FDecoded is reused when the size matches, so same-sized tiles allocate nothing after the
    // first.
    if (FDecoded.width() != width || FDecoded.height() != height)
        FDecoded = QImage(width, height, QImage::Format_RGB32);
    if (FDecoded.isNull())
        return false;
    // Warnings (a picture cut short) still leave a whole image; only fatal errors are refused.
    if (tjDecompress2(tj.Handle, bytes, (unsigned long)size, FDecoded.bits(), width, int(FDecoded.bytesPerLine()),
                      height, TJPF_BGRX, 0) != 0 &&
        tjGetErrorCode(tj.Handle) == TJERR_FATAL)
        return false;
    return true;
}

bool TPanoviewViewer::ApplyTile(const QByteArray &payload)
{
    // Tiles before a Setup, or after Clear, are dropped.
    if (FPicture.isNull())
        return false;
    qsizetype pos = 0;
    int x = 0, y = 0;
    if (!ReadNumber(payload, pos, x, false, false) || !ReadNumber(payload, pos, y, false, false))
        return false;
    // ReadNumber takes digits only, so positions are never negative and only the upper bound needs
    // a check.
    if (x >= FPicture.width() || y >= FPicture.height())
        return false;
    const bool wholeArea = pos < payload.size() && payload[pos] >= '0' && payload[pos] <= '9';
    int encoding = FEncoding;
    int maxWidth = FPicture.width() - x, maxHeight = FPicture.height() - y;
    // The whole-area form always decodes as JPEG, whatever the grid's encoding. Its width and
    // height are read only to skip them, and the picture's own size bounds it.
    if (wholeArea) {
        int width = 0, height = 0;
        if (!ReadNumber(payload, pos, width, false, false) || !ReadNumber(payload, pos, height, false, false))
            return false;
        encoding = pveJpeg;
    } else {
        // A plain tile covers at most one tile, less at the right and bottom edges: x=768 in an
        // 800-wide picture leaves 32 columns.
        maxWidth = std::min(maxWidth, TileWidth);
        maxHeight = std::min(maxHeight, TileHeight);
    }
    // A picture larger than the area (or than a tile) is refused before it is decoded.
    if (!Decode(encoding, payload.constData() + pos, payload.size() - pos, wholeArea ? FPicture.width() : TileWidth,
                wholeArea ? FPicture.height() : TileHeight))
        return false;
    // What lies outside the area is cut off.
    const QRect area = QRect(x, y, std::min(FDecoded.width(), maxWidth), std::min(FDecoded.height(), maxHeight));
    // Copies 4 bytes per pixel row by row, because the two RGB32 images have different strides.
    for (int row = 0; row < area.height(); ++row)
        std::memcpy(FPicture.scanLine(area.y() + row) + size_t(area.x()) * 4, FDecoded.constScanLine(row),
                    size_t(area.width()) * 4);
    // Only a whole-area picture ends the wait set by ExpectFirstPicture.
    if (wholeArea)
        FFirstPicture = false;
    emit TileApplied(area);
    return true;
}
