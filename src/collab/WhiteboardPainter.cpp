/*
 * Composes the whiteboard page into an RGB32 image and finds which object lies under a point.
 * Paint fills the canvas colour, then draws the objects in list order so that later ones cover
 * earlier ones. Stroke, shape and text images are copied without their key-colour pixels and
 * blended by the object's transparency; loaded pictures are stretched to their rectangle, and
 * pictures still loading show a framed placeholder. An object whose handle is being dragged is
 * drawn as a preview instead, and selection marks and the gesture come last.
 * PaintWhiteboardGesture draws only the gesture over a copy of a page already painted, and hit
 * testing walks the same order backwards.
 */
#include "collab/WhiteboardPainter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <QPainter>

#include "base/LogFile.h"
#include "collab/wbcomp.h"

namespace {

constexpr int WBNearMargin = 5;
constexpr int WBSingleFrameMargin = 5;
constexpr int WBMultiFrameMargin = 2;

// Only the low 24 bits are kept, as in the pixel compares below, so the alpha byte of image pixels
// never matters.
QRgb KeyRgb(const WhiteboardObject &o) { return WBQColor(KeyColor(o)).rgb() & 0xFFFFFF; }

// Each channel is mixed by WBBlendChannel with weight t, and qRgb makes the result opaque.
inline QRgb Blend(QRgb image, QRgb page, int t)
{
    return qRgb(WBBlendChannel(qRed(image), qRed(page), t), WBBlendChannel(qGreen(image), qGreen(page), t),
                WBBlendChannel(qBlue(image), qBlue(page), t));
}

// The image at (left, top) at its natural size; key-colour pixels left out, the rest blended.
void DrawKeyed(QImage &target, const QImage &image, int left, int top, QRgb key, int t)
{
    // Other formats are converted to RGB32 and drawn by the same routine, so the loop can read
    // every pixel as a 32-bit word.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        DrawKeyed(target, image.convertToFormat(QImage::Format_RGB32), left, top, key, t);
        return;
    }
    // The image is clipped to the target in 64-bit arithmetic, so a position near the int limits
    // cannot wrap; an image wholly outside gives an empty range and draws nothing.
    const qint64 x0 = std::max<qint64>(0, left), y0 = std::max<qint64>(0, top);
    const qint64 x1 = std::min<qint64>(target.width(), qint64(left) + image.width());
    const qint64 y1 = std::min<qint64>(target.height(), qint64(top) + image.height());
    for (qint64 y = y0; y < y1; ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(int(y - top))) + (x0 - left);
        QRgb *dst = reinterpret_cast<QRgb *>(target.scanLine(int(y))) + x0;
        for (qint64 x = x0; x < x1; ++x, ++src, ++dst) {
            if ((*src & 0xFFFFFF) == key)
                continue;
            *dst = t == 255 ? (*src | 0xFF000000) : Blend(*src, *dst, t);
        }
    }
}

// The image stretched over rect (nearest pixel), blended; no key colour.
void DrawStretched(QImage &target, const QImage &image, const QRect &rect, int t)
{
    if (image.isNull() || rect.isEmpty())
        return;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        DrawStretched(target, image.convertToFormat(QImage::Format_RGB32), rect, t);
        return;
    }
    const qint64 w = rect.width(), h = rect.height();
    const qint64 x0 = std::max(0, rect.left()), y0 = std::max(0, rect.top());
    const qint64 x1 = std::min<qint64>(target.width(), qint64(rect.left()) + w);
    const qint64 y1 = std::min<qint64>(target.height(), qint64(rect.top()) + h);
    for (qint64 y = y0; y < y1; ++y) {
        // Each target pixel takes the source pixel at the same fraction of the image: with a rect
        // 200 high over an image 100 high, row 150 of the rect reads image row 75.
        const qint64 sy = (y - rect.top()) * image.height() / h;
        const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(int(sy)));
        QRgb *dst = reinterpret_cast<QRgb *>(target.scanLine(int(y)));
        for (qint64 x = x0; x < x1; ++x) {
            const QRgb s = src[(x - rect.left()) * image.width() / w];
            dst[x] = t == 255 ? (s | 0xFF000000) : Blend(s, dst[x], t);
        }
    }
}

QRect PageRect(int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive page edges, while QRect's corners are inclusive, so
    // PageRect(0, 0, 10, 10) is 10 by 10.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void DrawPlaceholder(QPainter &painter, const QRect &rect)
{
    // The frame is always drawn; the centred label only where fonts exist.
    painter.setPen(QPen(Qt::black, WBMarkPenWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    if (!WBFontsAvailable())
        return;
    QFont font(QStringLiteral("Times new roman"));
    font.setPixelSize(11); // 8 points on a 96-dpi page
    painter.setFont(font);
    const QString word = QStringLiteral("Picture");
    QRect box = painter.fontMetrics().boundingRect(word);
    box.moveCenter(rect.center());
    painter.fillRect(box, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, word);
}

void DrawShape(QPainter &painter, TObjectKind kind, const DrawStyle &style, QPoint a, QPoint b)
{
    painter.setPen(WBMakePen(style.Pen));
    if (kind == okLine) {
        painter.drawLine(a, b);
        return;
    }
    painter.setBrush(QBrush(WBQColor(style.Brush.Color), WBQtBrushStyle(style.Brush.Style)));
    // Normalised so that the shape looks the same whichever way the drag went.
    const QRect r = QRect(a, b).normalized();
    if (kind == okRectangle)
        painter.drawRect(r);
    else
        painter.drawEllipse(r);
}

// The points of the one selected object's two handles.
void HandlePoints(const WhiteboardObject &o, QPoint &first, QPoint &second)
{
    // A picture's handles are its rectangle's corners; other kinds use the inset end points or
    // corners from FirstPoint and SecondPoint.
    if (o.Kind == okPicture) {
        first = QPoint(o.Left, o.Top);
        second = QPoint(o.Right, o.Bottom);
    } else {
        first = o.FirstPoint();
        second = o.SecondPoint();
    }
}

// A selected object whose handle is being dragged: its preview instead of its image.
void DrawHandlePreview(QImage &target, QPainter &painter, const TWhiteBoard &board, int index,
                       const TWBGestureView &view)
{
    const WhiteboardObject &o = board.Object(index);
    QPoint first, second;
    HandlePoints(o, first, second);
    // The handle not being dragged stays where it is, and the preview spans from it to the cursor.
    const QPoint fixed = view.Handle == whFirst ? second : first;
    if (o.Kind == okPicture) {
        const QRect r = QRect(fixed, view.Current).normalized();
        const QRect stretched(r.topLeft(), QSize(r.width() - 1, r.height() - 1));
        if (o.PictureLoaded) {
            // DrawStretched writes pixels directly, so the painter is closed around it and then
            // reopened for the caller, which ends it.
            painter.end();
            DrawStretched(target, board.ObjectImage(index), stretched, o.Style.Transparency);
            painter.begin(&target);
        } else {
            // A picture still loading is previewed as a placeholder.
            DrawPlaceholder(painter, PageRect(r.left(), r.top(), r.right(), r.bottom()));
        }
        return;
    }
    DrawShape(painter, o.Kind, o.Style, fixed, view.Current);
}

void DrawSquare(QPainter &painter, QPoint centre)
{
    // A square WBHandleSize wide, centred on the point.
    painter.drawRect(QRect(centre - QPoint(WBHandleSize / 2, WBHandleSize / 2), QSize(WBHandleSize, WBHandleSize)));
}

void DrawSelection(QPainter &painter, const TWhiteBoard &board, const TWBGestureView *view)
{
    const QList<int> &selection = board.Selection();
    if (selection.isEmpty())
        return;
    painter.setPen(QPen(Qt::black, WBMarkPenWidth));
    painter.setBrush(Qt::NoBrush);
    // With several objects selected, each gets a frame WBMultiFrameMargin outside its rectangle
    // and none gets handles.
    if (selection.size() > 1) {
        for (int index : selection) {
            const WhiteboardObject &o = board.Object(index);
            painter.drawRect(
                PageRect(o.Left, o.Top, o.Right, o.Bottom)
                    .adjusted(-WBMultiFrameMargin, -WBMultiFrameMargin, WBMultiFrameMargin, WBMultiFrameMargin));
        }
        return;
    }
    const WhiteboardObject &o = board.Object(selection.first());
    // A single stroke gets a frame on its rectangle, and a single text one WBSingleFrameMargin
    // outside; other kinds fall through to handles.
    switch (o.Kind) {
    case okFreehand:
        painter.drawRect(PageRect(o.Left, o.Top, o.Right, o.Bottom));
        return;
    case okText:
        painter.drawRect(
            PageRect(o.Left, o.Top, o.Right, o.Bottom)
                .adjusted(-WBSingleFrameMargin, -WBSingleFrameMargin, WBSingleFrameMargin, WBSingleFrameMargin));
        return;
    default:
        break;
    }
    QPoint first, second;
    HandlePoints(o, first, second);
    // The dragged handle of this object is drawn at the cursor, so it moves with the preview.
    const bool dragged = view && view->Handle != whNone && view->HandleSerial == o.Serial;
    if (dragged)
        (view->Handle == whFirst ? first : second) = view->Current;
    painter.setBrush(Qt::white);
    DrawSquare(painter, first);
    DrawSquare(painter, second);
}

void DrawGesture(QPainter &painter, const TWhiteBoard &board, const TWBGestureView &view)
{
    const DrawStyle &style = board.CurrentStyle;
    switch (view.Tool) {
    case wtCursor:
        // The rubber band shows only while nothing is selected.
        if (view.ButtonDown && board.Selection().isEmpty()) {
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(view.Start, view.Current).normalized());
        }
        return;
    case wtPen:
        if (view.ButtonDown && !view.Stroke.isEmpty()) {
            painter.setPen(WBMakePen(style.Pen));
            // The stroke's points are drawn as they stand, in page coordinates, with the current
            // pen.
            painter.drawPolyline(view.Stroke.constData(), int(view.Stroke.size()));
        }
        return;
    case wtLine:
    case wtRectangle:
    case wtDisc:
        if (view.ButtonDown)
            DrawShape(painter, TObjectKind(int(view.Tool)), style, view.Start, view.Current);
        return;
    case wtType: {
        // The text to type follows the mouse while it is over the surface, with its bottom-right
        // corner at the cursor.
        if (!view.MouseInside || !WBFontsAvailable() || style.Lines.isEmpty())
            return;
        painter.setFont(MakeFont(style.Font));
        const QFontMetrics metrics = painter.fontMetrics();
        const int lineHeight = metrics.height();
        const QBrush brush(WBQColor(style.Brush.Color), WBQtBrushStyle(style.Brush.Style));
        // The first line starts the height of all lines above the cursor. Each line is
        // right-aligned to the cursor and gets a background unless the brush is clear.
        int y = view.Current.y() - lineHeight * int(style.Lines.size());
        for (const QByteArray &line : style.Lines) {
            const QString text = QString::fromLatin1(line);
            const int width = metrics.horizontalAdvance(text);
            const QRect box(view.Current.x() - width, y, width, lineHeight);
            if (brush.style() != Qt::NoBrush)
                painter.fillRect(box, brush);
            painter.setPen(WBQColor(style.Font.Color));
            painter.drawText(box, Qt::AlignRight | Qt::AlignTop, text);
            y += lineHeight;
        }
        return;
    }
    case wtPicture:
        if (view.ButtonDown) {
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(view.Start, view.Current).normalized());
        }
        return;
    }
}

void Paint(const TWhiteBoard &board, const TWBGestureView *view, QImage &target)
{
    // The whole target is cleared first, so nothing of an earlier frame stays.
    target.fill(WBQColor(board.CanvasColor()));
    QPainter painter;
    const bool dragging = view && view->Handle != whNone;
    for (int i = 0; i < board.Count(); ++i) {
        const WhiteboardObject &o = board.Object(i);
        // Matched by serial rather than by index, so the preview stays on the dragged object.
        if (dragging && o.Serial == view->HandleSerial) {
            painter.begin(&target);
            DrawHandlePreview(target, painter, board, i, *view);
            painter.end();
            continue;
        }
        const QImage &image = board.ObjectImage(i);
        if (o.Kind == okPicture) {
            // A loaded picture whose image is null draws nothing; the placeholder is only for
            // pictures still loading.
            if (o.PictureLoaded && !image.isNull()) {
                DrawStretched(target, image, PageRect(o.Left, o.Top, o.Right, o.Bottom).adjusted(0, 0, 1, 1),
                              o.Style.Transparency);
            } else if (!o.PictureLoaded) {
                painter.begin(&target);
                DrawPlaceholder(painter, PageRect(o.Left, o.Top, o.Right, o.Bottom));
                painter.end();
            }
            continue;
        }
        // A null image, such as one over the size limit, draws nothing.
        if (!image.isNull())
            DrawKeyed(target, image, o.Left, o.Top, KeyRgb(o), o.Style.Transparency);
    }
    // Selection marks and the gesture are drawn above every object.
    painter.begin(&target);
    DrawSelection(painter, board, view);
    if (view)
        DrawGesture(painter, board, *view);
    painter.end();
}

void LogFailure(const std::exception &e)
{
    // Logged only while a tracer is set; otherwise only the false return reports the failure.
    if (Tracer())
        LogFmt(QStringLiteral("WB error in desen: %s"), QString::fromUtf8(e.what()));
}

} // namespace

bool PaintWhiteboardGesture(const TWhiteBoard &board, const TWBGestureView &view, const QImage &base, QImage &target)
{
    try {
        // The base must be an RGB32 page, as PaintWhiteboard makes.
        if (base.isNull() || base.format() != QImage::Format_RGB32)
            throw EWhiteBoard("No page to draw the gesture on");
        // The target is reallocated only when its size or format differs, so later frames reuse
        // one buffer; the byte copy below relies on both images then having the same layout.
        if (target.size() != base.size() || target.format() != base.format())
            target = QImage(base.size(), base.format());
        if (target.isNull())
            throw EWhiteBoard("Out of memory for the page");
        // Into the frame's own pixels: target keeps no reference to base.
        std::memcpy(target.bits(), base.constBits(), size_t(base.sizeInBytes()));
        QPainter painter(&target);
        // Only the gesture is drawn here; objects, selection and previews come from the base page.
        DrawGesture(painter, board, view);
        return true;
    } catch (const std::exception &e) {
        LogFailure(e);
        return false;
    }
}

bool PaintWhiteboard(const TWhiteBoard &board, const TWBGestureView *view, QSize size, QImage &target)
{
    try {
        // An empty page, or one larger than WBMaxImagePixels in area, is refused; 8192 by 4096 is
        // exactly at the limit.
        if (size.isEmpty() || qint64(size.width()) * size.height() > WBMaxImagePixels)
            throw EWhiteBoard("The page is too large to draw");
        if (target.size() != size || target.format() != QImage::Format_RGB32)
            target = QImage(size, QImage::Format_RGB32);
        if (target.isNull())
            throw EWhiteBoard("Out of memory for the page");
        Paint(board, view, target);
        return true;
    } catch (const std::exception &e) {
        LogFailure(e);
        return false;
    }
}

bool WBInside(const WhiteboardObject &o, QPoint p)
{
    // The comparisons are strict, so points on any edge are not inside.
    return o.Left < p.x() && p.x() < o.Right && o.Top < p.y() && p.y() < o.Bottom;
}

bool WBNear(const WhiteboardObject &o, QPoint p)
{
    // The rectangle widened by WBNearMargin on every side, computed in 64 bits so that the margin
    // cannot overflow at the int limits.
    return qint64(o.Left) - WBNearMargin < p.x() && p.x() < qint64(o.Right) + WBNearMargin &&
           qint64(o.Top) - WBNearMargin < p.y() && p.y() < qint64(o.Bottom) + WBNearMargin;
}

bool WBHits(const TWhiteBoard &board, int index, QPoint p)
{
    const WhiteboardObject &o = board.Object(index);
    if (!WBInside(o, p))
        return false;
    // A picture is hit anywhere inside its rectangle.
    if (o.Kind == okPicture)
        return true;
    const QImage &image = board.ObjectImage(index);
    const QPoint at = p - QPoint(o.Left, o.Top);
    // A point inside the rectangle can still miss an image that is smaller or null.
    if (!image.rect().contains(at))
        return false;
    // Other objects are hit only on a pixel they painted, so a click inside a rectangle with a
    // clear brush lands on key colour and misses.
    return (image.pixel(at) & 0xFFFFFF) != KeyRgb(o);
}

int WBTopmostHit(const TWhiteBoard &board, QPoint p)
{
    // Walks from the last object, which is drawn on top, and returns -1 when none is hit.
    for (int i = board.Count() - 1; i >= 0; --i)
        if (WBHits(board, i, p))
            return i;
    return -1;
}
