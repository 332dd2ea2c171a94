#pragma once

// The one repaint of the whiteboard page: canvas, objects (key colours, blending, placeholders),
// selection marks and handles, the gesture in progress. Export, the tools and any window surface
// draw through it.

#include <cstdint>

#include <QImage>
#include <QList>
#include <QPoint>

class TWhiteBoard;
struct WhiteboardObject;

// The tools, numbered as the tool buttons' tags.
enum TWBTool : int {
    wtCursor = 0,
    wtPen = 1,
    wtLine = 2,
    wtRectangle = 3,
    wtDisc = 4,
    wtType = 5,
    wtPicture = 6,
};
constexpr int WBToolCount = 7;

// Grabbed handle of the one selected object.
enum TWBHandle : int { whNone = 0, whFirst = 1, whSecond = 2 };

// What the repaint needs of the gesture in progress.
struct TWBGestureView {
    TWBTool Tool = wtCursor;
    bool ButtonDown = false;
    TWBHandle Handle = whNone;
    // The object whose handle is grabbed (its Serial).
    uint64_t HandleSerial = 0;
    QPoint Start, Current;
    // Absolute points of the pen's stroke so far.
    QList<QPoint> Stroke;
    // The mouse is over the surface (the type tool's preview follows it).
    bool MouseInside = false;
};

// Handle squares are this wide; the selection pen this thick.
constexpr int WBHandleSize = 10;
constexpr int WBMarkPenWidth = 2;

// Redraws the page into target (kept when it has the size already, otherwise made anew as RGB32).
// view may be null (export). Returns false when the repaint failed; the failure is logged as
// "WB error in desen: %s" and target is then not to be shown.
bool PaintWhiteboard(const TWhiteBoard &board, const TWBGestureView *view, QSize size, QImage &target);

// The same picture from a page painted without a gesture (base, same selection, no handle
// grabbed): base copied into target, then the gesture in progress drawn over it.
bool PaintWhiteboardGesture(const TWhiteBoard &board, const TWBGestureView &view, const QImage &base, QImage &target);

// The blend of one channel: (image * t + page * (255 - t)) / 255.
constexpr int WBBlendChannel(int image, int page, int t) { return (image * t + page * (255 - t)) / 255; }

// Hit tests. Inside: Left < x < Right and Top < y < Bottom. Near: the same for the rectangle grown
// by 5 pixels. Hits: inside, and the object's image under the point is not its key colour
// (pictures have none).
bool WBInside(const WhiteboardObject &object, QPoint p);
bool WBNear(const WhiteboardObject &object, QPoint p);
bool WBHits(const TWhiteBoard &board, int index, QPoint p);
// Index of the topmost object that the point hits, or -1.
int WBTopmostHit(const TWhiteBoard &board, QPoint p);
