#pragma once

// The local user's tools on the whiteboard page: mouse gestures, the context menu actions, the
// picture to place, and the style controls' values that a tool window shows.

#include <functional>

#include <QImage>
#include <QList>
#include <QString>

#include "collab/WhiteboardPainter.h"
#include "collab/wbcomp.h"

// What the style controls of a tool window show. SliderPosition runs from 1 to 10.
struct TWBStyleControls {
    DrawStyle Style;
    int SliderPosition = 10;
    bool operator==(const TWBStyleControls &) const = default;
};

// round(position * 255 / 10) and round(transparency * 10 / 255), ties to even.
uint8_t WBTransparencyOfPosition(int position);
int WBPositionOfTransparency(uint8_t transparency);

// Largest picture file that the picture tool reads.
constexpr qint64 WBMaxPictureFileBytes = 64 * 1024 * 1024;
// Reads an image file by its content (not its extension); null image when it is none or too large.
QImage WBReadPictureFile(const QString &fileName);

class TWBGestures {
public:
    explicit TWBGestures(TWhiteBoard &board);
    TWBGestures(const TWBGestures &) = delete;
    TWBGestures &operator=(const TWBGestures &) = delete;

    // The style controls were refilled (a window sets its controls without sending anything).
    std::function<void(const TWBStyleControls &)> OnStyleControls;
    // A notice for the user (a picture too large to share).
    std::function<void(const QString &)> OnMessage;
    // The picture wants repainting (the gesture changed).
    std::function<void()> OnRepaint;

    TWBTool Tool() const { return FView.Tool; }
    // Empties the selection and refills the style controls from the current style. The picture
    // tool needs a picture to place; without one the choice is refused.
    bool SelectTool(TWBTool tool);

    // The page was opened or closed: any gesture is dropped and the cursor tool is current.
    void Reset();

    // The picture to place; the picture tool becomes current. A picture file is read by content;
    // one that cannot be read changes nothing and returns false.
    bool ChoosePictureFile(const QString &fileName);
    void ChoosePicture(const QImage &picture);
    const QImage &PictureToPlace() const { return FPicture; }

    // Mouse on the surface, in page coordinates. Only the left button draws.
    void MouseDown(QPoint p, bool shift);
    void MouseMove(QPoint p);
    void MouseUp(QPoint p);
    void MouseLeave();

    // The Delete key on the surface: acts only while the tool window is visible.
    void DeleteKey(bool toolWindowVisible);

    // The context menu (right button while the selection is not empty).
    bool ContextMenuAvailable() const { return !FBoard.Selection().isEmpty(); }
    bool RatioAvailable() const;
    void BringToFront();
    void SendToBack();
    void Delete();
    // tag 1 to 10: transparency round(tag * 255 / 10) on the selection, sent as command 40.
    void Alpha(int tag);
    void RatioWidth();
    void RatioHeight();

    // The style controls from the current style, or the last selected object unless a picture.
    void RefillStyleControls();
    const TWBStyleControls &StyleControls() const { return FControls; }

    const TWBGestureView &View() const { return FView; }
    // Paints the page with the gesture in progress. While the page stays as it is, the frames of a
    // gesture reuse the page drawn below it.
    bool Paint(QSize size, QImage &target) const;

private:
    void CursorDown(QPoint p, bool shift);
    void CursorUp(QPoint p);
    void FinishHandle(QPoint p);
    int HandleIndex() const;
    void Repaint();
    void Release();

    TWhiteBoard &FBoard;
    TWBGestureView FView;
    TWBStyleControls FControls;
    QImage FPicture;
    // The page below the gesture and the page revision it shows.
    mutable QImage FBase;
    mutable uint64_t FBaseRevision = 0;
    mutable bool FBaseValid = false;
};
