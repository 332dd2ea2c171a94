#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QImage>

// The bitmaps inside image records: a 40-byte BITMAPINFOHEADER (16 bits per pixel, uncompressed
// RGB 5-5-5, rows bottom-up and padded to 4 bytes) followed by the pixel bits.
constexpr int RecordBitmapHeaderSize = 40;
// Bigger than any real screen; a header claiming more is damaged.
constexpr int MaxRecordBitmapSide = 32768;

// Writes the bitmap of image into out, reusing out's storage when it is large enough.
void EncodeRecordBitmap(const QImage &image, QByteArray &out);
// Reads a bitmap into image (Format_RGB555), reusing image when it has the same size. Returns false
// for anything but the layout above or when the pixel bits are cut short.
bool DecodeRecordBitmap(const uint8_t *data, size_t length, QImage &image);
