/*
 * Converts between QImage and encoded bytes: JPEG decoding and encoding through libjpeg-turbo, GIF
 * encoding through giflib, and BMP and PNG through Qt's own image writers. Each library resource
 * (turbojpeg handle, compressed buffer, colour map, open GIF file) is held by a unique_ptr with a
 * matching deleter, so every early return or throw releases it. Decoding reports failure as a null
 * image, while the encoders throw EImageCodec.
 */
#include "collab/ImageCodec.h"

#include <memory>
#include <vector>

#include <QBuffer>

#include <gif_lib.h>
#include <turbojpeg.h>

namespace {

// Lets TJHandle call tjDestroy on the handle from tjInitDecompress or tjInitCompress when it
// leaves scope.
struct TJDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TJHandle = std::unique_ptr<void, TJDeleter>;

// tjCompress2 allocates its output buffer itself, so it must be returned with tjFree rather than
// delete.
struct TJBufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

// giflib output callback: EGifOpen stores the QByteArray it was given as UserData, and every block
// is appended there; returning length reports all bytes as written.
int GifWrite(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// Closes a GIF file that a throw left open; the close error is ignored because an exception is
// already on its way out.
struct GifCloser {
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct ColorMapDeleter {
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};

} // namespace

QImage DecodeJpeg(const QByteArray &data, qint64 maxPixels)
{
    if (data.isEmpty())
        return {};
    TJHandle handle(tjInitDecompress());
    if (!handle)
        return {};
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    if (tjDecompressHeader3(handle.get(), bytes, static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colorspace) != 0)
        return {};
    // The pixel limit is checked from the header alone, before the image buffer is allocated; the
    // product is taken in 64 bits so that 70000 × 70000 cannot wrap below the limit.
    if (width <= 0 || height <= 0 || qint64(width) * height > maxPixels)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The pitch is bytesPerLine, so padded QImage rows are honoured; only a fatal error discards
    // the result, and a warning still returns the decoded picture.
    if (tjDecompress2(handle.get(), bytes, static_cast<unsigned long>(data.size()), image.bits(), width,
                      int(image.bytesPerLine()), height, TJPF_BGRX, 0) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL)
        return {};
    return image;
}

QByteArray EncodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        throw EImageCodec("Cannot encode an empty picture");
    // Converting first gives the compressor four bytes per pixel whatever format the caller's
    // image has.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    TJHandle handle(tjInitCompress());
    if (!handle)
        throw EImageCodec(tjGetErrorStr());
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), source.constBits(), source.width(), int(source.bytesPerLine()),
                               source.height(), TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
    // Taken into ownership before the error check, so a buffer allocated before a failure is still
    // freed.
    std::unique_ptr<unsigned char, TJBufferDeleter> owned(out);
    if (rc != 0)
        throw EImageCodec(tjGetErrorStr2(handle.get()));
    // The bytes are copied into the QByteArray; the turbojpeg buffer is freed when owned leaves
    // scope.
    return QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
}

// Splits the pixels into red, green and blue planes, quantises them into a palette plus one index
// byte per pixel, and writes a single non-interlaced frame into memory.
QByteArray EncodeGif(const QImage &image)
{
    if (image.isNull())
        throw EImageCodec("Cannot encode an empty picture");
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int width = source.width(), height = source.height();
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indexes(pixels);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            red[i] = GifByteType(qRed(line[x]));
            green[i] = GifByteType(qGreen(line[x]));
            blue[i] = GifByteType(qBlue(line[x]));
        }
    }
    // colors is passed by address to GifQuantizeBuffer, which may report how many palette entries
    // it used.
    int colors = 256;
    std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(colors, nullptr));
    if (!map)
        throw EImageCodec("Out of memory");
    if (GifQuantizeBuffer(unsigned(width), unsigned(height), &colors, red.data(), green.data(), blue.data(),
                          indexes.data(), map->Colors) != GIF_OK)
        throw EImageCodec("GIF colour reduction failed");

    QByteArray out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, GifWrite, &error));
    if (!gif)
        throw EImageCodec(GifErrorString(error));
    // Colour resolution 8 and background index 0; the palette travels as the global map, and the
    // image descriptor carries no local map.
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) != GIF_OK ||
        EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) != GIF_OK)
        throw EImageCodec(GifErrorString(gif->Error));
    for (int y = 0; y < height; ++y)
        if (EGifPutLine(gif.get(), indexes.data() + size_t(y) * width, width) != GIF_OK)
            throw EImageCodec(GifErrorString(gif->Error));
    // Released from its guard before the explicit close, so the file is closed exactly once and
    // the close error can be thrown.
    GifFileType *raw = gif.release();
    if (EGifCloseFile(raw, &error) != GIF_OK)
        throw EImageCodec(GifErrorString(error));
    return out;
}

// Conversion to 24-bit RGB before saving drops any alpha channel; a null image or a failed write
// throws EImageCodec.
QByteArray EncodeBmp(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"))
        throw EImageCodec("Cannot write the bitmap");
    return out;
}

// Unlike EncodeBmp, the image is saved in its own format.
QByteArray EncodePng(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        throw EImageCodec("Cannot write the PNG image");
    return out;
}
