#pragma once

// JPEG and GIF coding of whiteboard pictures and exports.

#include <QByteArray>
#include <QImage>
#include <QString>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EImageCodec);

// Null image when the data is no JPEG or its picture would exceed maxPixels.
QImage DecodeJpeg(const QByteArray &data, qint64 maxPixels);
// Throws EImageCodec.
QByteArray EncodeJpeg(const QImage &image, int quality);
// 256 colours quantised from the image. Throws EImageCodec.
QByteArray EncodeGif(const QImage &image);
QByteArray EncodeBmp(const QImage &image);
// Throws EImageCodec.
QByteArray EncodePng(const QImage &image);
