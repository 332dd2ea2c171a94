#pragma once

// TWhiteBoard: the shared whiteboard page. Every client keeps its own copy as an ordered list of
// objects and keeps it in step with the others by whiteboard commands that leave through
// OnSendCommand and arrive through Receive. The drawing surface and tools build on this class.

#include <deque>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include "collab/WhiteboardFile.h"
#include "collab/WhiteboardObject.h"
#include "collab/WhiteboardProtocol.h"

inline constexpr char WBPictureTooLargeText[] = "The picture is too large to share on the whiteboard";

// The value that a property command carries.
struct TWBPropertyValue {
    uint32_t Color = 0;
    int Width = 0;
    TWBBrushStyle BrushStyle = bsSolid;
    uint8_t Transparency = 255;
    TWBFontDesc Font{};
    QList<QByteArray> Lines{};
};

class TWhiteBoard {
public:
    // Gets each whiteboard command ("WB", code, payload). The main window sends it as conference
    // command 15 with the leading byte 3 (WBConferencePayload).
    using TSendCommand = std::function<void(const QByteArray &command)>;

    TWhiteBoard() = default;
    TWhiteBoard(const TWhiteBoard &) = delete;
    TWhiteBoard &operator=(const TWhiteBoard &) = delete;

    // Published properties. Host and Port are kept and not used: every command leaves through
    // OnSendCommand. The surface's position and size; the page is exported at this size.
    QString Host;
    int Port = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;

    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void()> OnError;
    TSendCommand OnSendCommand;
    // Called with the new canvas colour when the local user changes it (also by loading a file).
    std::function<void(uint32_t color)> OnCanvasColor;
    // The page changed and wants repainting.
    std::function<void()> OnRepaint;

    // Throws EWhiteBoard "Send-Command not assigned on non-socket version" without OnSendCommand.
    void Open();
    void Close();
    bool IsOpen() const { return FOpen; }

    // Returns false and does nothing unless text starts with "WB"; otherwise executes the one
    // command in it and repaints.
    bool Receive(const QByteArray &text);

    uint32_t CanvasColor() const { return FCanvasColor; }
    // A colour that arrived from the conference: stored and shown, nothing sent.
    void SetCanvasColor(uint32_t color);
    // The local user's choice: stored and reported through OnCanvasColor.
    void ChangeCanvasColor(uint32_t color);

    // Files. Loading throws EWhiteBoard "Invalid WhiteBoard file" and leaves the page as it was.
    void SaveToFile(const QString &fileName) const;
    QByteArray SaveToBytes() const;
    void LoadFromFile(const QString &fileName);
    void LoadFromBytes(const QByteArray &bytes);
    // ".GIF" a GIF image, ".JPG" and ".JPEG" a JPEG image, ".PNG" a PNG image, anything else a
    // Windows bitmap (case-insensitive).
    void Export(const QString &fileName) const;

    // The composed page (PaintWhiteboard without a gesture). Throws EWhiteBoard.
    QImage ComposePage(QSize size) const;
    // Width and Height, or, while they are unset, the extent of the objects.
    QSize PageSize() const;

    // The page.
    const std::vector<WhiteboardObject> &Objects() const { return FObjects; }
    int Count() const { return int(FObjects.size()); }
    const WhiteboardObject &Object(int index) const { return FObjects.at(size_t(index)); }
    // The object's image with its key colour (pictures: the decoded picture); null when the
    // object has none.
    const QImage &ObjectImage(int index) const;
    // Index of the first object of that kind and number, or -1.
    int FindObject(uint8_t kind, int32_t number) const;
    int SkipCounter() const { return FSkipCounter; }

    // Used for new objects and refilled by the tool window.
    DrawStyle CurrentStyle;

    // Changes with everything that the page's picture shows (objects, selection, canvas colour);
    // a painter that keeps a drawn page reuses it while this stays.
    uint64_t Revision() const { return FRevision; }

    // Object indexes, in the order they were selected.
    const QList<int> &Selection() const { return FSelection; }
    void SetSelection(const QList<int> &indexes);

    // Local creations: appended with number -1 and a copy of the current style, sent as commands
    // 101 to 106. Each returns the new object's index.
    int AddFreehand(const QList<QPoint> &absolutePoints);
    int AddLine(QPoint start, QPoint end);
    int AddRectangle(QPoint start, QPoint end);
    int AddEllipse(QPoint start, QPoint end);
    // The current style's lines, as far as the creation command carries them; opaque.
    int AddText(QPoint topLeft);
    // The same with the block's bottom-right corner at the point (the type tool).
    int AddTextEndingAt(QPoint bottomRight);
    // The picture keeps the given bitmap as its image and its JPEG encoding (quality 50) as data;
    // opaque. Throws EWhiteBoard WBPictureTooLargeText for a picture of more than WBMaxImagePixels
    // or whose data would exceed WBMaxPictureBytes: nothing is added or sent.
    int AddPicture(QPoint start, QPoint end, const QImage &picture);

    // Clears the page as the local user does: sends code 7, frees every object, sets the canvas
    // colour to white and reports it.
    void ClearPage();

    // Style changes: without a selection they change only the current style; with one, every
    // selected object that the property applies to is changed and listed in one command.
    void SetPenColor(uint32_t color);
    void SetPenWidth(int width);
    void SetBrushColor(uint32_t color);
    void SetBrushStyle(TWBBrushStyle style);
    void SetFont(const TWBFont &font);
    void SetTransparency(uint8_t transparency);
    void SetTextLines(const QList<QByteArray> &lines);

    // Moves the selected objects locally (during a drag); SendMove then sends their positions.
    void MoveSelection(int dx, int dy);
    void SendMove();
    // Line, rectangle or ellipse: new absolute end points or corners (command 62 to 64).
    void Reshape(int index, QPoint first, QPoint second);
    // Picture: new rectangle, normalised (command 66).
    void ChangePictureRect(int index, const QRect &rect);
    void SendToBack();
    void BringToFront();
    void DeleteSelection();

private:
    void Send(const QByteArray &command);
    void Repaint();
    void FreeAll();
    int Append(WhiteboardObject object);
    void RemoveAt(int index);
    void MoveTo(int from, int to);
    int IndexOfSerial(uint64_t serial) const;
    QByteArray CreationCommand(const WhiteboardObject &object, bool fromFile) const;
    int AddLocal(WhiteboardObject object);
    int AddTwoPoint(TObjectKind kind, QPoint start, QPoint end);

    // Received commands; each reads through a checked reader and drops what it cannot read.
    void Execute(uint8_t code, TWBReader &in);
    void ReceiveCreation(uint8_t code, TWBReader &in);
    void ReceiveObjectNumber(TWBReader &in);
    void ReceiveList(uint8_t code, TWBReader &in);
    void ReceiveReshape(uint8_t code, TWBReader &in);
    void ReceivePictureRect(TWBReader &in);
    void ReceivePictureRequest(TWBReader &in);
    void ReceivePictureChunk(TWBReader &in);
    void ApplyToSelection(uint8_t code, const TWBPropertyValue &value);
    // Sends the selection sorted by list index as the list of a command; returns the objects'
    // serials in that order.
    QList<uint64_t> SendSelection(uint8_t code, bool ascending);
    void ChangeStyle(uint8_t code, const TWBPropertyValue &value,
                     const std::function<void(DrawStyle &)> &changeCurrent);

    std::vector<WhiteboardObject> FObjects;
    QList<int> FSelection;
    uint32_t FCanvasColor = clWhite;
    int FSkipCounter = 0;
    bool FOpen = false;
    uint64_t FNextSerial = 1;
    uint64_t FRevision = 0;
    // Local creations still waiting for their number, oldest first. Entries of objects that
    // were deleted meanwhile stay, so that each reply goes to the creation it answers.
    std::deque<uint64_t> FPending;
};
