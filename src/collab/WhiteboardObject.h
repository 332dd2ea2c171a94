#pragma once

// The objects of the whiteboard page, their style, geometry and images.

#include <cstdint>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QSize>

#include "base/VeltariError.h"
#include "collab/WhiteboardProtocol.h"

VELTARI_DECLARE_ERROR(EWhiteBoard);

// Windows colour values of the defaults.
constexpr uint32_t clWhite = 0xFFFFFF;
constexpr uint32_t clNavy = 0x800000;
constexpr uint32_t WBDefaultBrushColor = 0xF5F5F5;

// Pen modes and styles are kept as the old drawing API numbered them.
constexpr int32_t WBPenModeCopy = 4;
constexpr int32_t WBPenStyleSolid = 0;
constexpr int32_t WBPenStyleClear = 5;

// No object image grows beyond this many pixels; a bigger one stays empty and is not drawn.
constexpr qint64 WBMaxImagePixels = qint64(1) << 25;
// Largest picture data that a page takes, announced or loaded.
constexpr uint32_t WBMaxPictureBytes = 32u * 1024 * 1024;

struct TWBPen {
    uint32_t Color = clNavy;
    int32_t Width = 3;
    int32_t Mode = WBPenModeCopy;
    int32_t Style = WBPenStyleSolid;
    bool operator==(const TWBPen &) const = default;
};

struct TWBBrush {
    uint32_t Color = WBDefaultBrushColor;
    TWBBrushStyle Style = bsSolid;
    bool operator==(const TWBBrush &) const = default;
};

struct TWBFont {
    QByteArray Name = "Arial";
    int32_t Size = 12; // points
    uint32_t Color = clNavy;
    TWBFontStyle Style;
    bool operator==(const TWBFont &) const = default;

    TWBFontDesc Desc() const;
    void Assign(const TWBFontDesc &desc);
};

// Values, so that every object owns its own copies.
struct DrawStyle {
    TWBPen Pen;
    TWBBrush Brush;
    TWBFont Font;
    QList<QByteArray> Lines{QByteArray("Type text here.")};
    uint8_t Transparency = 255;
    bool operator==(const DrawStyle &) const = default;
};

struct WhiteboardObject {
    int32_t Number = -1;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    DrawStyle Style;
    TObjectKind Kind = okFreehand;
    // Freehand: the stroke's points, relative (smallest x and y are 0). Line: the two end points,
    // relative to (Left + pen width, Top + pen width). Rectangle, ellipse: the shape's two corners
    // inside the image.
    QList<QPoint> Points;
    // Picture: the JPEG bytes held so far (a prefix of PictureSize bytes) and whether the picture
    // is complete and decoded.
    QByteArray PictureData;
    uint32_t PictureSize = 0;
    bool PictureLoaded = false;

    // The image, built when first needed after a change (pictures: set when their data is
    // complete).
    mutable QImage CachedImage;
    mutable bool ImageValid = false;
    // Identifies the object for the page's bookkeeping; never sent.
    uint64_t Serial = 0;

    void Invalidate() { ImageValid = false; }
    TWBReference Reference() const { return {uint8_t(Kind), Number}; }
    // The two absolute end points or corners of a line, rectangle or ellipse.
    QPoint FirstPoint() const;
    QPoint SecondPoint() const;
};

// Windows colour value (red in the low byte) as a colour.
QColor WBQColor(uint32_t color);
Qt::BrushStyle WBQtBrushStyle(TWBBrushStyle style);
QPen WBMakePen(const TWBPen &pen);
// Text is measured and drawn only in a GUI application (it holds the font database).
bool WBFontsAvailable();

// The first of red, white, black, lime and blue that the object does not use, else $AABBCC.
uint32_t KeyColor(const WhiteboardObject &object);

// Freehand: Left and Top given, points relative; Right and Bottom follow the image size.
void SetFreehandGeometry(WhiteboardObject &object, int left, int top, QList<QPoint> points);
// Line, rectangle, ellipse: from two absolute points and the pen width.
void SetTwoPointGeometry(WhiteboardObject &object, QPoint first, QPoint second);
// Picture: the normalised rectangle.
void SetPictureRect(WhiteboardObject &object, int left, int top, int right, int bottom);
// Keeps Left and Top and sets Right and Bottom from the size of the image that the object's kind
// and style give (freehand, line, text).
void FollowImageSize(WhiteboardObject &object);
// Rectangle and ellipse read from a file: their corners from the rectangle and pen width.
void CornersFromRect(WhiteboardObject &object);
// Pen width change as a receiver applies it.
void ChangePenWidth(WhiteboardObject &object, int width);

// Size of the image of a freehand stroke or line from its points; of a text from its font.
QSize NaturalImageSize(const WhiteboardObject &object);
// Font of text objects; fixed pixel sizes so that measures do not depend on a screen.
QFont MakeFont(const TWBFont &font);
QSize TextImageSize(const DrawStyle &style);
// Builds the image (null when it would exceed WBMaxImagePixels). Pictures decode their data.
QImage BuildImage(const WhiteboardObject &object);

// Text: lines joined by CR LF, and split at line breaks as the text of a list of lines.
QByteArray JoinLines(const QList<QByteArray> &lines);
QList<QByteArray> SplitLines(const QByteArray &text);
