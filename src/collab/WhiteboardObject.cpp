/*
 * Turns whiteboard objects into the images that the page is composed from, and keeps each object's
 * geometry fields consistent with those images. The geometry setters place Left, Top, Right,
 * Bottom and the relative Points, then call Invalidate so that the cached image is rebuilt.
 * NaturalImageSize and TextImageSize give the size that BuildImage paints at. BuildImage fills the
 * background with the object's key colour, which the painter treats as see-through, so KeyColor
 * must pick a colour the object never draws with. The line helpers convert text between a CR LF
 * joined block and a list of lines.
 */
#include "collab/WhiteboardObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "collab/ImageCodec.h"

namespace {

constexpr uint32_t KeyCandidates[] = {0x0000FF, 0xFFFFFF, 0x000000, 0x00FF00, 0xFF0000};
constexpr uint32_t KeyFallback = 0xAABBCC;
// Text larger than this many pixels is drawn at this size.
constexpr int MaxFontPixels = 1000;

// Saturates a 64-bit result into int, so geometry computed near the int limits sticks at the limit
// instead of wrapping.
int Clamp32(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Maps the old API's pen style numbers; any number not listed, including 0, draws solid.
Qt::PenStyle ToPenStyle(int32_t style)
{
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case WBPenStyleClear:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

int FontPixels(const TWBFont &font)
{
    // Sizes are points on a 96-dpi page.
    const double pixels = std::abs(double(font.Size)) * 96.0 / 72.0;
    // A 12-point font gives 12 * 96 / 72 = 16 pixels. A negative size counts by its magnitude, and
    // the result is held between 1 and MaxFontPixels, so a zero size still draws.
    return std::clamp(int(std::lround(pixels)), 1, MaxFontPixels);
}

// True only for a positive area within WBMaxImagePixels; the product is taken in 64 bits so that
// huge sides cannot wrap to a small value.
bool SizeFits(qint64 width, qint64 height) { return width > 0 && height > 0 && width * height <= WBMaxImagePixels; }

} // namespace

QColor WBQColor(uint32_t color)
{
    // The low byte is red, then green, then blue: 0x123456 gives red 0x56, green 0x34 and blue
    // 0x12, and the top byte is ignored.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

Qt::BrushStyle WBQtBrushStyle(TWBBrushStyle style)
{
    switch (style) {
    case bsClear:
        return Qt::NoBrush;
    case bsHorizontal:
        return Qt::HorPattern;
    case bsVertical:
        return Qt::VerPattern;
    case bsFDiagonal:
        return Qt::FDiagPattern;
    case bsBDiagonal:
        return Qt::BDiagPattern;
    case bsCross:
        return Qt::CrossPattern;
    case bsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// The painter draws inverting and similar pen modes as plain copies; only the colour matters for
// a page that is composed from images.
QPen WBMakePen(const TWBPen &pen)
{
    // The width is at least 1, so a zero or negative width still strokes; Mode is not read.
    QPen result(WBQColor(pen.Color), std::max(pen.Width, 1), ToPenStyle(pen.Style), Qt::RoundCap, Qt::RoundJoin);
    return result;
}

// True only when the application object is a QGuiApplication; a plain core application gives
// false.
bool WBFontsAvailable() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// Sizes outside 0 to 65535 are clamped to fit the 16-bit field.
TWBFontDesc TWBFont::Desc() const { return {Name, Style, Color, uint16_t(std::clamp(Size, 0, 65535))}; }

void TWBFont::Assign(const TWBFontDesc &desc)
{
    Name = desc.Name;
    Style = desc.Style;
    Color = desc.Color;
    Size = desc.Size;
}

QPoint WhiteboardObject::FirstPoint() const
{
    const int w = Style.Pen.Width;
    // A line's points are relative to the inset origin (Left + w, Top + w). Other kinds give their
    // corners inset by the pen width: top-left here, bottom-right in SecondPoint.
    if (Kind == okLine && Points.size() == 2)
        return Points[0] + QPoint(Left + w, Top + w);
    return QPoint(Left + w, Top + w);
}

QPoint WhiteboardObject::SecondPoint() const
{
    const int w = Style.Pen.Width;
    if (Kind == okLine && Points.size() == 2)
        return Points[1] + QPoint(Left + w, Top + w);
    return QPoint(Right - w, Bottom - w);
}

uint32_t KeyColor(const WhiteboardObject &object)
{
    // Collects the colours the object paints with: the pen for strokes, pen and brush for shapes,
    // brush and font for text. Other kinds use none, so they get the first candidate.
    uint32_t used[2] = {};
    int count = 0;
    switch (object.Kind) {
    case okFreehand:
    case okLine:
        used[count++] = object.Style.Pen.Color;
        break;
    case okRectangle:
    case okEllipse:
        used[count++] = object.Style.Pen.Color;
        used[count++] = object.Style.Brush.Color;
        break;
    case okText:
        used[count++] = object.Style.Brush.Color;
        used[count++] = object.Style.Font.Color;
        break;
    default:
        break;
    }
    for (uint32_t candidate : KeyCandidates) {
        bool taken = false;
        for (int i = 0; i < count; ++i)
            taken = taken || (used[i] & 0xFFFFFF) == candidate;
        if (!taken)
            return candidate;
    }
    return KeyFallback;
}

void SetFreehandGeometry(WhiteboardObject &object, int left, int top, QList<QPoint> points)
{
    // Points stay relative to Left and Top; Right and Bottom are then derived from the stroke's
    // extent and the pen width.
    object.Points = std::move(points);
    object.Left = left;
    object.Top = top;
    FollowImageSize(object);
}

void SetTwoPointGeometry(WhiteboardObject &object, QPoint first, QPoint second)
{
    const int w = object.Style.Pen.Width;
    // The box is the two points' bounds grown by the pen width on every side. Example: first
    // (10,20), second (50,5) and width 3 give Left 7, Top 2, Right 53, Bottom 23, and an origin of
    // (10,5).
    object.Left = Clamp32(qint64(std::min(first.x(), second.x())) - w);
    object.Top = Clamp32(qint64(std::min(first.y(), second.y())) - w);
    object.Right = Clamp32(qint64(std::max(first.x(), second.x())) + w);
    object.Bottom = Clamp32(qint64(std::max(first.y(), second.y())) + w);
    const QPoint origin(object.Left + w, object.Top + w);
    // With that example, a line stores (0,15) and (40,0); a rectangle or ellipse instead takes its
    // corners from the box.
    if (object.Kind == okLine)
        object.Points = {first - origin, second - origin};
    else
        CornersFromRect(object);
    object.Invalidate();
}

void SetPictureRect(WhiteboardObject &object, int left, int top, int right, int bottom)
{
    // Swaps coordinates so that Left <= Right and Top <= Bottom, whichever corners were given.
    object.Left = std::min(left, right);
    object.Right = std::max(left, right);
    object.Top = std::min(top, bottom);
    object.Bottom = std::max(top, bottom);
}

void CornersFromRect(WhiteboardObject &object)
{
    const int w = object.Style.Pen.Width;
    // The corners sit one pen width inside the box. For Left 7, Top 2, Right 53, Bottom 23 and
    // width 3 they are (3,3) and (43,18), which is where BuildImage draws the shape.
    object.Points = {QPoint(w, w), QPoint(Clamp32(qint64(object.Right) - object.Left - w),
                                          Clamp32(qint64(object.Bottom) - object.Top - w))};
    object.Invalidate();
}

void FollowImageSize(WhiteboardObject &object)
{
    const QSize size = NaturalImageSize(object);
    // Right and Bottom become Left and Top plus the natural size, so a change of points, width or
    // text moves only the right and bottom edges.
    object.Right = Clamp32(qint64(object.Left) + size.width());
    object.Bottom = Clamp32(qint64(object.Top) + size.height());
    object.Invalidate();
}

void ChangePenWidth(WhiteboardObject &object, int width)
{
    switch (object.Kind) {
    // Strokes keep Left, Top and their relative points. The image grows by twice the width change,
    // and the absolute ends of a line shift by the change.
    case okFreehand:
    case okLine:
        object.Style.Pen.Width = width;
        FollowImageSize(object);
        break;
    case okRectangle:
    case okEllipse: {
        // Shapes keep their absolute corners: these are read before the width changes, and the box
        // is rebuilt around them. Text and pictures are left as they are.
        const QPoint first = object.FirstPoint(), second = object.SecondPoint();
        object.Style.Pen.Width = width;
        SetTwoPointGeometry(object, first, second);
        break;
    }
    default:
        break;
    }
}

QSize NaturalImageSize(const WhiteboardObject &object)
{
    const qint64 w = object.Style.Pen.Width;
    switch (object.Kind) {
    case okFreehand:
    case okLine: {
        // A stroke with no points still gets a 2w by 2w image.
        if (object.Points.isEmpty())
            return QSize(Clamp32(2 * w), Clamp32(2 * w));
        int minX = object.Points[0].x(), maxX = minX, minY = object.Points[0].y(), maxY = minY;
        for (const QPoint &p : object.Points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        // The bounds of the points plus one pen width on each side: points (0,0) and (30,10) with
        // width 3 give 36 by 16.
        return QSize(Clamp32(2 * w + qint64(maxX) - minX), Clamp32(2 * w + qint64(maxY) - minY));
    }
    case okText:
        return TextImageSize(object.Style);
    default:
        // Shapes and pictures take their stored rectangle.
        return QSize(Clamp32(qint64(object.Right) - object.Left), Clamp32(qint64(object.Bottom) - object.Top));
    }
}

QFont MakeFont(const TWBFont &font)
{
    QFont result(QString::fromLatin1(font.Name));
    result.setPixelSize(FontPixels(font));
    result.setBold(font.Style.Bold);
    result.setItalic(font.Style.Italic);
    result.setUnderline(font.Style.Underline);
    result.setStrikeOut(font.Style.StrikeOut);
    // Hard edges, so that no pixel mixes the text colour with the key colour.
    result.setStyleStrategy(QFont::NoAntialias);
    return result;
}

QSize TextImageSize(const DrawStyle &style)
{
    qint64 widest = 0, tallest = 0;
    if (WBFontsAvailable()) {
        const QFontMetrics metrics(MakeFont(style.Font));
        // The height is one font line per text line; the width is the widest line's advance.
        tallest = metrics.height();
        for (const QByteArray &line : style.Lines)
            widest = std::max<qint64>(widest, metrics.horizontalAdvance(QString::fromLatin1(line)));
    } else {
        // A console program has no font database: a fixed cell stands in for the glyphs.
        const int pixels = FontPixels(style.Font);
        // The cell is 23/20 of the pixel size high and 11/20 wide per character, both rounded up.
        // At 16 pixels a line is 19 high, and the 15 characters of the default text are 132 wide.
        tallest = (pixels * 23 + 19) / 20;
        for (const QByteArray &line : style.Lines)
            widest = std::max<qint64>(widest, (line.size() * pixels * 11 + 19) / 20);
    }
    // One pixel is added to each side, matching the x offset of 1 at which BuildImage draws each
    // line. The default text at 16 pixels gives 133 by 20.
    return QSize(Clamp32(widest + 1), Clamp32(style.Lines.size() * tallest + 1));
}

QImage BuildImage(const WhiteboardObject &object)
{
    if (object.Kind == okPicture)
        return object.PictureLoaded ? DecodeJpeg(object.PictureData, WBMaxImagePixels) : QImage();
    const QSize size = NaturalImageSize(object);
    // Images that would be empty or exceed WBMaxImagePixels are not built, and the painter skips a
    // null image.
    if (!SizeFits(size.width(), size.height()))
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Every pixel not painted below keeps the key colour, which the painter leaves out when it
    // composes the page.
    image.fill(WBQColor(KeyColor(object)));
    QPainter painter(&image);
    const DrawStyle &style = object.Style;
    const int w = style.Pen.Width;
    switch (object.Kind) {
    case okFreehand: {
        painter.setPen(WBMakePen(style.Pen));
        QPolygon polygon;
        polygon.reserve(object.Points.size());
        for (const QPoint &p : object.Points)
            polygon << p + QPoint(w, w);
        if (polygon.size() > 1)
            painter.drawPolyline(polygon);
        break;
    }
    case okLine:
        if (object.Points.size() == 2) {
            painter.setPen(WBMakePen(style.Pen));
            painter.drawLine(object.Points[0] + QPoint(w, w), object.Points[1] + QPoint(w, w));
        }
        break;
    case okRectangle:
    case okEllipse: {
        painter.setPen(WBMakePen(style.Pen));
        painter.setBrush(QBrush(WBQColor(style.Brush.Color), WBQtBrushStyle(style.Brush.Style)));
        // This is the same inset rectangle that CornersFromRect gives.
        const QRect shape(w, w, size.width() - 2 * w, size.height() - 2 * w);
        if (object.Kind == okRectangle)
            painter.drawRect(shape);
        else
            painter.drawEllipse(shape);
        break;
    }
    case okText: {
        // Without fonts, the text image stays all key colour and so shows nothing.
        if (!WBFontsAvailable())
            break;
        const QFont font = MakeFont(style.Font);
        const QFontMetrics metrics(font);
        const int tallest = metrics.height();
        painter.setFont(font);
        painter.setPen(WBQColor(style.Font.Color));
        for (qsizetype i = 0; i < style.Lines.size(); ++i) {
            const QString line = QString::fromLatin1(style.Lines[i]);
            // Line i starts i font lines down, and its baseline lies the ascent below that.
            const int top = int(i) * tallest;
            // Any brush but a clear one paints the text background, as opaque text output did.
            if (style.Brush.Style != bsClear)
                painter.fillRect(QRect(1, top, metrics.horizontalAdvance(line), tallest), WBQColor(style.Brush.Color));
            painter.drawText(QPoint(1, top + metrics.ascent()), line);
        }
        break;
    }
    default:
        break;
    }
    return image;
}

QByteArray JoinLines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // CR LF goes only between lines, so one line gives no break and an empty list gives empty
        // text.
        if (i)
            text.append("\r\n", 2);
        text.append(lines[i]);
    }
    return text;
}

QList<QByteArray> SplitLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0, i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        // CR, LF and CR LF each end a line, so "a\r\n\r\nb" splits into "a", "" and "b".
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A final break adds no empty line, so joining {"a", ""} and splitting again gives only {"a"};
    // empty text gives no lines.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
