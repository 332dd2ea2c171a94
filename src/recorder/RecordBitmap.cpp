/*
 * Converts a QImage to and from the 16-bit, bottom-up bitmap layout of image records. Encoding
 * converts the image to RGB 5-5-5 when needed, fills the 40-byte header and copies each scanline
 * into its flipped, 4-byte-padded row. Decoding checks that header and the byte count before
 * copying the rows back, and reuses the caller's image when its size and format already match.
 */
#include "recorder/RecordBitmap.h"

#include <cstring>

#include <QtEndian>

namespace {
// Two bytes per pixel rounded up to a multiple of four: a width of 3 gives (6 + 3) & ~3 = 8, and a
// width of 4 stays at 8.
inline qsizetype RowBytes(int width) { return (qsizetype(width) * 2 + 3) & ~qsizetype(3); }
} // namespace

void EncodeRecordBitmap(const QImage &image, QByteArray &out)
{
    const QImage pixels =
        image.format() == QImage::Format_RGB555 ? image : image.convertToFormat(QImage::Format_RGB555);
    const int width = pixels.width();
    const int height = pixels.height();
    const qsizetype stride = RowBytes(width);
    const qsizetype imageSize = stride * height;
    out.resize(RecordBitmapHeaderSize + imageSize);
    uint8_t *p = reinterpret_cast<uint8_t *>(out.data());
    // Zeroing leaves the compression field at offset 16 as 0 (uncompressed) and the fields after
    // the image size at 0.
    std::memset(p, 0, RecordBitmapHeaderSize);
    qToLittleEndian<quint32>(RecordBitmapHeaderSize, p);
    qToLittleEndian<qint32>(width, p + 4);
    qToLittleEndian<qint32>(height, p + 8);
    qToLittleEndian<quint16>(1, p + 12);
    qToLittleEndian<quint16>(16, p + 14);
    qToLittleEndian<quint32>(quint32(imageSize), p + 20);
    uint8_t *bits = p + RecordBitmapHeaderSize;
    const qsizetype used = qsizetype(width) * 2;
    for (int y = 0; y < height; ++y) {
        // Image row 0 lands in the last stored row, which gives the bottom-up order, and the
        // padding behind the used bytes is zeroed.
        uint8_t *row = bits + (height - 1 - y) * stride;
        std::memcpy(row, pixels.constScanLine(y), size_t(used));
        std::memset(row + used, 0, size_t(stride - used));
    }
}

bool DecodeRecordBitmap(const uint8_t *data, size_t length, QImage &image)
{
    if (length < size_t(RecordBitmapHeaderSize))
        return false;
    const quint32 headerSize = qFromLittleEndian<quint32>(data);
    const qint32 width = qFromLittleEndian<qint32>(data + 4);
    const qint32 height = qFromLittleEndian<qint32>(data + 8);
    const quint16 planes = qFromLittleEndian<quint16>(data + 12);
    const quint16 bitCount = qFromLittleEndian<quint16>(data + 14);
    const quint32 compression = qFromLittleEndian<quint32>(data + 16);
    if (headerSize != RecordBitmapHeaderSize || planes != 1 || bitCount != 16 || compression != 0)
        return false;
    if (width <= 0 || height <= 0 || width > MaxRecordBitmapSide || height > MaxRecordBitmapSide)
        return false;
    const qsizetype stride = RowBytes(width);
    // Width and height are at most 32768 here, so stride times height stays within 2^31 and cannot
    // overflow.
    if (length - RecordBitmapHeaderSize < size_t(stride) * size_t(height))
        return false;
    if (image.width() != width || image.height() != height || image.format() != QImage::Format_RGB555)
        image = QImage(width, height, QImage::Format_RGB555);
    // A failed allocation of the new image leaves it null.
    if (image.isNull())
        return false;
    const uint8_t *bits = data + RecordBitmapHeaderSize;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bits + (height - 1 - y) * stride, size_t(width) * 2);
    return true;
}
