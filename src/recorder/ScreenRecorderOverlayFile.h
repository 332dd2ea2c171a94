#pragma once

#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "base/VeltariError.h"

class QIODevice;

VELTARI_DECLARE_ERROR(EScreenRecorderOverlayFile);

enum class TPictureKind : uint8_t { None = 0, Bitmap = 1, Jpeg = 2, Gif = 3 };

const char *PictureKindName(TPictureKind kind);

// One picture of an overlay, kept in its own file format (BMP, JPEG or GIF) exactly as stored.
class TOverlayPicture {
public:
    TOverlayPicture() = default;
    TOverlayPicture(TPictureKind kind, QByteArray data) : FKind(kind), FData(std::move(data)) {}

    // Recognises the format by its signature; throws EScreenRecorderOverlayFile for anything else.
    static TOverlayPicture FromData(const QByteArray &data);
    static TOverlayPicture FromFile(const QString &fileName);
    // Encodes image as a Windows bitmap or a JPEG; GIF pictures come only from GIF data.
    static TOverlayPicture FromImage(const QImage &image, TPictureKind kind);

    TPictureKind Kind() const { return FKind; }
    const QByteArray &Data() const { return FData; }
    bool IsEmpty() const { return FKind == TPictureKind::None || FData.isEmpty(); }
    // Decodes the picture; a null image when it does not decode as its kind.
    QImage Image() const;

private:
    TPictureKind FKind = TPictureKind::None;
    QByteArray FData;
};

// The overlay of a screen recording: start and end pictures, how long they show, and a web address
// opened at the end. Stored stand-alone or appended to a recording.
class TScreenRecorderOverlayFile {
public:
    static constexpr int HeaderSize = 72;

    TOverlayPicture StartPicture;
    TOverlayPicture EndPicture;
    bool SamePicture = false; // the end picture is the start picture, stored once
    int32_t PictureTime = 0;  // seconds the pictures are shown
    int32_t URLDelay = 0;     // seconds before the URL is opened
    QString URL;

    // Writes the overlay at the stream's position.
    void SaveOverlay(QIODevice &stream) const;
    // Reads an overlay that begins at the stream's position and ends at or before limit (the
    // stream's size when negative). Throws EScreenRecorderOverlayFile with sInvalidSRFile for a
    // wrong magic or a range outside the overlay.
    void LoadOverlay(QIODevice &stream, qint64 limit = -1);
    void SaveToFile(const QString &fileName) const;
    void LoadFromFile(const QString &fileName);
};
