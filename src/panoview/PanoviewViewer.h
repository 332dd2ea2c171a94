#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>

// The viewer side of a desktop broadcast: the grid the broadcaster announces (command 19
// subcode 8), the picture of the whole area, and the tiles applied to it (subcode 4). Payloads
// are outside input: numbers are 1 to 9 decimal digits, the area is 1..8192 pixels each way, a
// tile lands only inside the area, pictures are checked for size before anything is allocated for
// them, and a payload that fails any check is ignored without touching the picture.
class TPanoviewViewer : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxSide = 8192;
    static constexpr int MaxDigits = 9;
    static constexpr int TileWidth = 256;
    static constexpr int TileHeight = 32;

    using QObject::QObject;

    // Subcode 8, the payload after the subcode byte: encoding, $FF, width, $FF, height. False
    // (and nothing changed) when it is malformed or the size is out of range.
    bool Setup(const QByteArray &payload);
    // Subcode 6: the next picture of the whole area is expected.
    void ExpectFirstPicture() { FFirstPicture = true; }
    // Subcode 4: x, $FF, y, $FF, picture; or x, $FF, y, $FF, width, $FF, height, $FF, JPEG of the
    // whole area, told apart by the byte after the second separator (a digit: the second form).
    // False when the tile was ignored.
    bool ApplyTile(const QByteArray &payload);
    // Subcode 2: the broadcast ended.
    void Clear();

    bool HasGrid() const { return !FPicture.isNull(); }
    int Encoding() const { return FEncoding; }
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    bool FirstPicturePending() const { return FFirstPicture; }
    const QImage &Picture() const { return FPicture; }

signals:
    void GridChanged();
    // The part of the picture that a tile changed.
    void TileApplied(const QRect &area);

private:
    bool Decode(int encoding, const char *data, qsizetype size, int maxWidth, int maxHeight);

    int FEncoding = 0;
    int FColumns = 0;
    int FRows = 0;
    bool FFirstPicture = false;
    QImage FPicture;
    QImage FDecoded;
};
