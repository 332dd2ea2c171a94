/*
 * Turns mouse, key and toolbar input into whiteboard edits on one TWhiteBoard, holding the gesture
 * in progress in FView. A press resets that state and, depending on the tool, selects, grabs a
 * resize handle, starts a pen stroke, or places text. Moves update the state and repaint, and the
 * release commits the result to the board as a new object, a reshape, a move or a band selection,
 * after which Release clears the state again. Painting reuses a cached board layer while the
 * board's revision and the size stay the same. The style controls are refilled from the last
 * selected object and handed out through OnStyleControls.
 */
#include "collab/WhiteboardGestures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QFile>
#include <QImageReader>

namespace {

// A line's end point is grabbed this close in x and y; a corner this close.
constexpr int WBLineHandleReach = 5;
constexpr int WBCornerHandleReach = 10;

// A square test: both axis distances must be within reach, so the grab area is a square of
// 2·reach+1 pixels on each side.
bool Within(QPoint a, QPoint b, int reach)
{
    return std::abs(a.x() - b.x()) <= reach && std::abs(a.y() - b.y()) <= reach;
}

} // namespace

// Maps slider positions 0–10 onto 0–255, rounding halves to even: position 1 is 25.5 and gives 26,
// position 3 is 76.5 and gives 76, and position 10 gives 255.
uint8_t WBTransparencyOfPosition(int position)
{
    position = std::clamp(position, 0, 10);
    const int n = position * 255;
    int q = n / 10;
    const int r = n % 10;
    if (r > 5 || (r == 5 && q % 2 == 1))
        ++q;
    return uint8_t(q);
}

// Rounds to the nearest position: 26 gives 387/255 = 1 and 76 gives 887/255 = 3, so every slider
// position survives the round trip.
int WBPositionOfTransparency(uint8_t transparency) { return (int(transparency) * 10 + 127) / 255; }

// The file size and the pixel count from the header are checked before decoding; the format is
// taken from the content, and the embedded orientation is applied. A null image stands for any
// failure.
QImage WBReadPictureFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > WBMaxPictureFileBytes)
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > WBMaxImagePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

// The controls start out showing the board's current style.
TWBGestures::TWBGestures(TWhiteBoard &board) : FBoard(board) { FControls.Style = board.CurrentStyle; }

bool TWBGestures::Paint(QSize size, QImage &target) const
{
    // A grabbed handle changes how its object is drawn: no shared layer then.
    if (FView.Handle != whNone)
        return PaintWhiteboard(FBoard, &FView, size, target);
    // The board layer without the gesture is redrawn only when the cache is invalid, the board's
    // revision has changed, or the target size differs; otherwise the gesture is drawn over the
    // cached layer.
    if (!FBaseValid || FBaseRevision != FBoard.Revision() || FBase.size() != size) {
        FBaseValid = PaintWhiteboard(FBoard, nullptr, size, FBase);
        FBaseRevision = FBoard.Revision();
        if (!FBaseValid)
            return false;
    }
    return PaintWhiteboardGesture(FBoard, FView, FBase, target);
}

void TWBGestures::Repaint()
{
    if (OnRepaint)
        OnRepaint();
}

// Ends any gesture by clearing the held button, the grabbed handle and the pen stroke; the chosen
// tool stays.
void TWBGestures::Release()
{
    FView.ButtonDown = false;
    FView.Handle = whNone;
    FView.HandleSerial = 0;
    FView.Stroke.clear();
}

bool TWBGestures::SelectTool(TWBTool tool)
{
    // Out-of-range tools, and the picture tool while no picture has been chosen, are refused with
    // nothing changed.
    if (tool < wtCursor || tool >= WBToolCount || (tool == wtPicture && FPicture.isNull()))
        return false;
    Release();
    FView.Tool = tool;
    // A tool change clears the selection and refreshes the style controls.
    FBoard.SetSelection({});
    RefillStyleControls();
    Repaint();
    return true;
}

void TWBGestures::Reset()
{
    FView.MouseInside = false;
    // Forces the cached layer to be rebuilt on the next Paint.
    FBaseValid = false;
    SelectTool(wtCursor);
}

bool TWBGestures::ChoosePictureFile(const QString &fileName)
{
    const QImage picture = WBReadPictureFile(fileName);
    if (picture.isNull())
        return false;
    ChoosePicture(picture);
    return true;
}

void TWBGestures::ChoosePicture(const QImage &picture)
{
    if (picture.isNull())
        return;
    FPicture = picture.convertToFormat(QImage::Format_RGB32);
    SelectTool(wtPicture);
}

// With a selection, the controls show the style of the last selected object; a selected picture
// leaves the controls as they were.
void TWBGestures::RefillStyleControls()
{
    const QList<int> &selection = FBoard.Selection();
    DrawStyle &current = FBoard.CurrentStyle;
    if (!selection.isEmpty()) {
        const WhiteboardObject &o = FBoard.Object(selection.last());
        if (o.Kind == okPicture)
            return;
        FControls.Style = o.Style;
        // The font follows the object into the current style; the rest stays the current style's.
        current.Font.Name = o.Style.Font.Name;
        current.Font.Size = o.Style.Font.Size;
        current.Font.Color = o.Style.Font.Color;
    } else {
        FControls.Style = current;
    }
    FControls.SliderPosition = WBPositionOfTransparency(FControls.Style.Transparency);
    if (OnStyleControls)
        OnStyleControls(FControls);
}

// The grabbed object is found by serial rather than by index, because indexes shift when the board
// changes between press and release; -1 means it is gone.
int TWBGestures::HandleIndex() const
{
    if (FView.Handle == whNone)
        return -1;
    for (int i = 0; i < FBoard.Count(); ++i)
        if (FBoard.Object(i).Serial == FView.HandleSerial)
            return i;
    return -1;
}

// Every press starts a fresh gesture; the type tool places its text at once and leaves no button
// held.
void TWBGestures::MouseDown(QPoint p, bool shift)
{
    Release();
    FView.ButtonDown = true;
    FView.Start = FView.Current = p;
    FView.MouseInside = true;
    switch (FView.Tool) {
    case wtCursor:
        CursorDown(p, shift);
        break;
    case wtPen:
        FView.Stroke.append(p);
        break;
    case wtType:
        FView.ButtonDown = false;
        FBoard.AddTextEndingAt(p);
        break;
    default:
        break;
    }
    Repaint();
}

void TWBGestures::CursorDown(QPoint p, bool shift)
{
    QList<int> selection = FBoard.Selection();
    // Shift toggles the topmost object at the point: scanning from the top, a selected object
    // containing the point is removed or an unselected one hit is added, and only the first match
    // counts.
    if (shift) {
        for (int i = FBoard.Count() - 1; i >= 0; --i) {
            const bool selected = selection.contains(i);
            if (selected && WBInside(FBoard.Object(i), p)) {
                selection.removeAll(i);
                break;
            }
            if (!selected && WBHits(FBoard, i, p)) {
                selection.append(i);
                break;
            }
        }
        FBoard.SetSelection(selection);
    } else {
        // Records whether the topmost object at the point is already selected, testing selected
        // objects with WBNear and the others with WBHits.
        bool underSelected = false;
        for (int i = FBoard.Count() - 1; i >= 0; --i) {
            const bool selected = selection.contains(i);
            if (selected ? WBNear(FBoard.Object(i), p) : WBHits(FBoard, i, p)) {
                underSelected = selected;
                break;
            }
        }
        // With exactly one line, rectangle, ellipse or picture selected, a press close to its
        // first or second point grabs that handle; the first point wins when both are within
        // reach.
        if (selection.size() == 1) {
            const WhiteboardObject &o = FBoard.Object(selection.first());
            const bool twoPoint = o.Kind == okLine || o.Kind == okRectangle || o.Kind == okEllipse;
            if (twoPoint || o.Kind == okPicture) {
                const int reach = o.Kind == okLine ? WBLineHandleReach : WBCornerHandleReach;
                const QPoint first = o.Kind == okPicture ? QPoint(o.Left, o.Top) : o.FirstPoint();
                const QPoint second = o.Kind == okPicture ? QPoint(o.Right, o.Bottom) : o.SecondPoint();
                if (Within(p, first, reach))
                    FView.Handle = whFirst;
                else if (Within(p, second, reach))
                    FView.Handle = whSecond;
                if (FView.Handle != whNone)
                    FView.HandleSerial = o.Serial;
            }
        }
        // Without a handle, a press on a selected object keeps the selection for dragging, a press
        // on an unselected topmost object selects it alone, and a press on empty space drops the
        // selection; selected objects above an unselected hit are dropped as well.
        if (FView.Handle == whNone) {
            for (int i = FBoard.Count() - 1; i >= 0; --i) {
                if (selection.contains(i)) {
                    if (WBNear(FBoard.Object(i), p))
                        break;
                    if (!underSelected)
                        selection.removeAll(i);
                } else if (WBHits(FBoard, i, p)) {
                    selection = {i};
                    break;
                }
            }
            FBoard.SetSelection(selection);
        }
    }
    RefillStyleControls();
}

void TWBGestures::MouseMove(QPoint p)
{
    FView.MouseInside = true;
    if (!FView.ButtonDown) {
        // The type tool's preview follows the mouse with the button up.
        if (FView.Tool == wtType && FView.Current != p) {
            FView.Current = p;
            Repaint();
        }
        FView.Current = p;
        return;
    }
    switch (FView.Tool) {
    case wtCursor:
        // Dragging a selection moves it by the step since the last move, and Start follows p so
        // the drag never turns into a band.
        if (FView.Handle == whNone && !FBoard.Selection().isEmpty()) {
            const QPoint delta = p - FView.Current;
            FView.Start = p;
            FView.Current = p;
            if (!delta.isNull())
                FBoard.MoveSelection(delta.x(), delta.y());
        }
        break;
    case wtPen: {
        QList<QPoint> &stroke = FView.Stroke;
        if (stroke.last() == p)
            return;
        // The stroke is non-empty because the press appended its point. The last point is replaced
        // when it lies exactly midway between the one before and p: (0,0), (1,1) followed by p =
        // (2,2) leaves (0,0), (2,2).
        const qsizetype n = stroke.size();
        // Straight runs collapse into one segment.
        if (n >= 2 && stroke[n - 2].x() + p.x() == 2 * stroke[n - 1].x() &&
            stroke[n - 2].y() + p.y() == 2 * stroke[n - 1].y())
            stroke[n - 1] = p;
        else
            stroke.append(p);
        break;
    }
    default:
        break;
    }
    FView.Current = p;
    Repaint();
}

// Ignored unless a press was seen; the tool's result is committed to the board, and Release runs
// even after an EWhiteBoard, so the next press starts clean.
void TWBGestures::MouseUp(QPoint p)
{
    if (!FView.ButtonDown)
        return;
    FView.Current = p;
    try {
        switch (FView.Tool) {
        case wtCursor:
            CursorUp(p);
            break;
        case wtPen:
            FBoard.AddFreehand(FView.Stroke);
            break;
        case wtLine:
            FBoard.AddLine(FView.Start, p);
            break;
        case wtRectangle:
            FBoard.AddRectangle(FView.Start, p);
            break;
        case wtDisc:
            FBoard.AddEllipse(FView.Start, p);
            break;
        case wtPicture:
            FBoard.AddPicture(FView.Start, p, FPicture);
            break;
        case wtType:
            break;
        }
    } catch (const EWhiteBoard &e) {
        // Nothing was added or sent.
        if (OnMessage)
            OnMessage(e.Message());
    }
    Release();
    Repaint();
}

void TWBGestures::CursorUp(QPoint p)
{
    if (FView.Handle != whNone) {
        FinishHandle(p);
        return;
    }
    if (FBoard.Selection().isEmpty()) {
        // The band is normalised and shrunk by one, so a click without a drag (Start equal to p)
        // gives an empty band and selects nothing. Objects whose rectangle, with Right and Bottom
        // exclusive, meets the band are selected in board order.
        const QRect band = QRect(FView.Start, p).normalized().adjusted(0, 0, -1, -1);
        if (band.isEmpty())
            return;
        QList<int> selection;
        for (int i = 0; i < FBoard.Count(); ++i) {
            const WhiteboardObject &o = FBoard.Object(i);
            if (band.intersects(QRect(QPoint(o.Left, o.Top), QPoint(o.Right - 1, o.Bottom - 1))))
                selection.append(i);
        }
        FBoard.SetSelection(selection);
        RefillStyleControls();
        return;
    }
    // After a drag of an existing selection, the accumulated move is sent.
    FBoard.SendMove();
}

void TWBGestures::FinishHandle(QPoint p)
{
    const int index = HandleIndex();
    // The object went away meanwhile (deleted by another participant).
    if (index < 0)
        return;
    const WhiteboardObject &o = FBoard.Object(index);
    // A picture's rectangle is rebuilt from the moved corner and the kept one, ordered so that
    // dragging past the opposite corner still gives a valid rectangle; subtracting one makes Right
    // and Bottom inclusive for QRect.
    if (o.Kind == okPicture) {
        const QPoint first = FView.Handle == whFirst ? p : QPoint(o.Left, o.Top);
        const QPoint second = FView.Handle == whSecond ? p : QPoint(o.Right, o.Bottom);
        const QRect r(QPoint(std::min(first.x(), second.x()), std::min(first.y(), second.y())),
                      QPoint(std::max(first.x(), second.x()) - 1, std::max(first.y(), second.y()) - 1));
        FBoard.ChangePictureRect(index, r);
        return;
    }
    const QPoint first = FView.Handle == whFirst ? p : o.FirstPoint();
    const QPoint second = FView.Handle == whSecond ? p : o.SecondPoint();
    // Other objects are reshaped from their two defining points, with the grabbed one replaced by
    // p.
    FBoard.Reshape(index, first, second);
}

void TWBGestures::MouseLeave()
{
    FView.MouseInside = false;
    if (FView.Tool == wtType)
        Repaint();
}

// The key deletes only while the tool window is visible.
void TWBGestures::DeleteKey(bool toolWindowVisible)
{
    if (toolWindowVisible)
        Delete();
}

// Aspect-ratio correction needs exactly one selected object, and it must be a picture.
bool TWBGestures::RatioAvailable() const
{
    const QList<int> &selection = FBoard.Selection();
    return selection.size() == 1 && FBoard.Object(selection.first()).Kind == okPicture;
}

void TWBGestures::BringToFront()
{
    FBoard.BringToFront();
    Repaint();
}

void TWBGestures::SendToBack()
{
    FBoard.SendToBack();
    Repaint();
}

void TWBGestures::Delete()
{
    Release();
    FBoard.DeleteSelection();
    RefillStyleControls();
    Repaint();
}

// Tags outside 1–10 are ignored; the slider is set back from the rounded transparency, so it
// matches the value that was sent.
void TWBGestures::Alpha(int tag)
{
    if (tag < 1 || tag > 10)
        return;
    const uint8_t transparency = WBTransparencyOfPosition(tag);
    // Sent also when the slider already shows this value, so the others always follow.
    FBoard.SetTransparency(transparency);
    FControls.SliderPosition = WBPositionOfTransparency(transparency);
    FControls.Style.Transparency = transparency;
    if (OnStyleControls)
        OnStyleControls(FControls);
    Repaint();
}

// Keeps the width and sets the height from the image's proportions: a 200×100 image in an object
// 300 wide gets bottom = top + 150. The result is computed in 64 bits, clamped to 32 bits and
// applied through the second handle.
void TWBGestures::RatioWidth()
{
    if (!RatioAvailable())
        return;
    const int index = FBoard.Selection().first();
    const WhiteboardObject &o = FBoard.Object(index);
    const QImage &image = FBoard.ObjectImage(index);
    if (image.isNull() || image.width() == 0)
        return;
    const qint64 bottom =
        o.Top + qint64(std::nearbyint(double(image.height()) * (qint64(o.Right) - o.Left) / image.width()));
    FView.Handle = whSecond;
    FView.HandleSerial = o.Serial;
    FinishHandle(QPoint(o.Right, int(std::clamp<qint64>(bottom, INT32_MIN, INT32_MAX))));
    Release();
    Repaint();
}

// Keeps the height and sets the width from the image's proportions: a 200×100 image in an object
// 60 high gets right = left + 120, clamped to 32 bits in the same way.
void TWBGestures::RatioHeight()
{
    if (!RatioAvailable())
        return;
    const int index = FBoard.Selection().first();
    const WhiteboardObject &o = FBoard.Object(index);
    const QImage &image = FBoard.ObjectImage(index);
    if (image.isNull() || image.height() == 0)
        return;
    const qint64 right =
        o.Left + qint64(std::nearbyint(double(image.width()) * (qint64(o.Bottom) - o.Top) / image.height()));
    FView.Handle = whSecond;
    FView.HandleSerial = o.Serial;
    FinishHandle(QPoint(int(std::clamp<qint64>(right, INT32_MIN, INT32_MAX)), o.Bottom));
    Release();
    Repaint();
}
