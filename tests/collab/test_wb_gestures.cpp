// The local tools on a page shared with a second participant (through the server's numbering),
// and the pixels of the one repaint.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "collab/WhiteboardGestures.h"
#include "tests/collab/WBRelay.h"
#include "tests/support/TestMain.h"

namespace {

// One mouse event: down, move or up, with Shift for downs.
struct TMouse {
    // 'd' and 'm' mean down and move; Run treats any other character as up.
    char Kind;
    QPoint P;
    bool Shift = false;
};

// Reads count x/y pairs; a failed read is reported but still appends the zeros it started with.
QList<QPoint> Coordinates(TWBReader &in, int count)
{
    QList<QPoint> points;
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0;
        EXPECT_TRUE(in.Coordinate(x) && in.Coordinate(y));
        points.append({x, y});
    }
    return points;
}

// The end points or corners of a sent line, rectangle or ellipse creation.
QList<QPoint> TwoPointsOf(const QByteArray &command)
{
    // Byte 2 is the command code (SentCodes reads it there), so the fields start after it.
    TWBReader in(command.mid(3));
    uint32_t color = 0;
    uint8_t byte = 0;
    in.Color(color);
    in.Byte(byte);
    // A rectangle or ellipse creation carries one more colour and byte than a line; they are read
    // and dropped so the reader reaches the same two points.
    if (uint8_t(command.at(2)) != wbCreateLine) {
        in.Color(color);
        in.Byte(byte);
    }
    in.Byte(byte);
    return Coordinates(in, 2);
}

QList<QPoint> FreehandPointsOf(const QByteArray &command)
{
    // A stroke is sent as a colour, two bytes, an origin (left, top), a point count and the points
    // relative to that origin; a pen click at (50, 60) therefore comes out as (0, 0).
    TWBReader in(command.mid(3));
    uint32_t color = 0, count = 0;
    uint8_t byte = 0;
    int left = 0, top = 0;
    in.Color(color);
    in.Byte(byte);
    in.Byte(byte);
    in.Coordinate(left);
    in.Coordinate(top);
    in.Number(count);
    return Coordinates(in, int(count));
}

// A solid one-colour picture for the picture tool to place.
QImage Picture(QSize size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class WBGestureTest : public ::testing::Test {
protected:
    // Board is a reference into Relay.Boards[0] and Tools works on it, so Relay must be built
    // first; its declaration before Board and Tools ensures this.
    WBGestureTest() : Relay(2), Board(Relay.Boards[0]), Tools(Board)
    {
        // The style-control and message callbacks are only recorded, for later assertions.
        Tools.OnStyleControls = [this](const TWBStyleControls &c) { Controls.append(c); };
        Tools.OnMessage = [this](const QString &m) { Messages.append(m); };
    }

    void Run(const QList<TMouse> &events)
    {
        for (const TMouse &e : events) {
            if (e.Kind == 'd')
                Tools.MouseDown(e.P, e.Shift);
            else if (e.Kind == 'm')
                Tools.MouseMove(e.P);
            else
                Tools.MouseUp(e.P);
        }
        // Pumping after all events delivers the server's number replies, the forwards and any
        // picture-data requests before the test asserts.
        Relay.Pump();
    }
    // What the first board sent since the mark.
    QList<QByteArray> Sent() const
    {
        QList<QByteArray> sent;
        // Log records only what boards sent, so entries from board 1, such as its requests for
        // picture data, are filtered out, along with everything before Mark.
        for (size_t i = Mark; i < Relay.Log.size(); ++i)
            if (Relay.Log[i].first == 0)
                sent.append(Relay.Log[i].second);
        return sent;
    }
    QList<int> SentCodes() const
    {
        QList<int> codes;
        for (const QByteArray &c : Sent())
            codes.append(uint8_t(c.at(2)));
        return codes;
    }
    void SetMark() { Mark = Relay.Log.size(); }
    // The second participant's copy matches the first's.
    void ExpectPagesAgree() const
    {
        // Objects are compared index by index, so both boards must agree on stacking order and on
        // the server's numbers, not just on the set of objects.
        const TWhiteBoard &other = Relay.Boards[1];
        ASSERT_EQ(other.Count(), Board.Count());
        for (int i = 0; i < Board.Count(); ++i) {
            const WhiteboardObject &a = Board.Object(i), &b = other.Object(i);
            EXPECT_EQ(a.Kind, b.Kind) << i;
            EXPECT_EQ(a.Number, b.Number) << i;
            EXPECT_EQ(QRect(QPoint(a.Left, a.Top), QPoint(a.Right, a.Bottom)),
                      QRect(QPoint(b.Left, b.Top), QPoint(b.Right, b.Bottom)))
                << i;
            EXPECT_EQ(a.Style.Transparency, b.Style.Transparency) << i;
        }
    }

    // A page for the selection gestures: a rectangle (0) under a stroke (1), a line (2) and a
    // picture (3); pen width 3.
    void DrawSelectionPage()
    {
        // Drawn straight on the board, without the tools; the picture alone goes through a
        // gesture, an 80 x 60 drag from (500, 300) to (580, 360).
        Board.AddRectangle({100, 100}, {200, 200});
        Board.AddFreehand({{90, 150}, {210, 150}});
        Board.AddLine({300, 100}, {400, 100});
        Tools.ChoosePicture(Picture({80, 60}, qRgb(10, 120, 200)));
        Tools.SelectTool(wtPicture);
        Run({{'d', {500, 300}}, {'u', {580, 360}}});
        Tools.SelectTool(wtCursor);
        // Delivers the rest of the picture exchange, so the mark leaves only each case's own
        // commands after it.
        Relay.Pump();
        SetMark();
    }

    // Declared before Board and Tools because the constructor initialises them from it.
    TWBRelay Relay;
    TWhiteBoard &Board;
    TWBGestures Tools;
    QList<TWBStyleControls> Controls;
    QStringList Messages;
    // An index into Relay.Log; Sent ignores everything before it.
    size_t Mark = 0;
};

TEST_F(WBGestureTest, DrawingToolsCreateAndSend)
{
    const struct {
        const char *Name;
        TWBTool Tool;
        QList<TMouse> Events;
        int Code;
        // A point is dropped when it is exactly midway between the last kept point and the next
        // one: relative x 0, 10, 20, 40 keeps 0 and 40 (10 is midway in 0..20, then 20 in 0..40),
        // while 0, 10, 20, 30 keeps 0, 20, 30, because 20 is not midway in 0..30.
        QList<QPoint> Points; // as sent
    } cases[] = {
        {"pen click without moving", wtPen, {{'d', {50, 60}}, {'u', {50, 60}}}, wbCreateFreehand, {{0, 0}}},
        {"pen collapses straight runs, ignores repeats",
         wtPen,
         {{'d', {10, 10}},
          {'m', {20, 10}},
          {'m', {20, 10}},
          {'m', {30, 10}},
          {'m', {50, 10}},
          {'m', {50, 20}},
          {'u', {50, 20}}},
         wbCreateFreehand,
         {{0, 0}, {40, 0}, {40, 10}}},
        {"pen collapses only halfway points",
         wtPen,
         {{'d', {10, 10}}, {'m', {20, 10}}, {'m', {30, 10}}, {'m', {40, 10}}, {'u', {40, 10}}},
         wbCreateFreehand,
         {{0, 0}, {20, 0}, {30, 0}}},
        {"pen keeps bends",
         wtPen,
         {{'d', {10, 10}}, {'m', {20, 12}}, {'m', {30, 10}}, {'u', {30, 10}}},
         wbCreateFreehand,
         {{0, 0}, {10, 2}, {20, 0}}},
        {"line, start first",
         wtLine,
         {{'d', {300, 200}}, {'m', {280, 230}}, {'u', {250, 260}}},
         wbCreateLine,
         {{300, 200}, {250, 260}}},
        {"rectangle from bottom-right to top-left",
         wtRectangle,
         {{'d', {100, 80}}, {'u', {20, 10}}},
         wbCreateRectangle,
         {{100, 80}, {20, 10}}},
        {"disc", wtDisc, {{'d', {10, 20}}, {'m', {90, 90}}, {'u', {60, 70}}}, wbCreateEllipse, {{10, 20}, {60, 70}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The clear is pumped to both boards, and the relay resets its numbering on wbClear, so
        // each case's object gets number 1 again.
        Board.ClearPage();
        Relay.Pump();
        SetMark();
        ASSERT_TRUE(Tools.SelectTool(c.Tool));
        Run(c.Events);
        ASSERT_EQ(SentCodes(), QList<int>{c.Code});
        const QByteArray command = Sent().first();
        // Strokes are read with their relative points and the other shapes with the raw press and
        // release points, unnormalised.
        EXPECT_EQ(c.Code == wbCreateFreehand ? FreehandPointsOf(command) : TwoPointsOf(command), c.Points);
        ASSERT_EQ(Board.Count(), 1);
        EXPECT_EQ(Board.Object(0).Number, 1); // the server's reply arrived
        EXPECT_FALSE(Tools.View().ButtonDown);
        ExpectPagesAgree();
    }
    // The receiver normalises the rectangle dragged backwards.
    Board.ClearPage();
    Tools.SelectTool(wtRectangle);
    Run({{'d', {100, 80}}, {'u', {20, 10}}});
    // The receiver stores the backward drag normalised and grown by 3 on each side: 20 − 3 = 17,
    // 100 + 3 = 103, 10 − 3 = 7, 80 + 3 = 83.
    const WhiteboardObject &r = Relay.Boards[1].Object(0);
    EXPECT_EQ(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)), QRect(QPoint(17, 7), QPoint(103, 83)));
}

TEST_F(WBGestureTest, TypeToolPlacesTheBlockAboveAndLeftOfThePress)
{
    Board.CurrentStyle.Lines = {"two", "lines"};
    Board.CurrentStyle.Transparency = 51;
    Tools.SelectTool(wtType);
    // With the button up, a move still places the preview and marks the mouse as inside.
    Tools.MouseMove({300, 200});
    EXPECT_TRUE(Tools.View().MouseInside);
    EXPECT_EQ(Tools.View().Current, QPoint(300, 200)); // the preview follows with the button up
    Run({{'d', {400, 300}}});
    ASSERT_EQ(SentCodes(), QList<int>{wbCreateText});
    const WhiteboardObject &o = Board.Object(0);
    // The press gives the block's bottom-right corner, so the text sits above and to the left of
    // it.
    EXPECT_EQ(QPoint(o.Right, o.Bottom), QPoint(400, 300));
    EXPECT_EQ(o.Style.Transparency, 255);
    EXPECT_EQ(o.Style.Lines, (QList<QByteArray>{"two", "lines"}));
    ExpectPagesAgree();
}

TEST_F(WBGestureTest, PictureToolPlacesAgainUntilAnotherToolIsChosen)
{
    // With no picture chosen the tool cannot be selected; choosing a picture then switches to it
    // by itself.
    EXPECT_FALSE(Tools.SelectTool(wtPicture)); // nothing to place yet
    Tools.ChoosePicture(Picture({40, 30}, qRgb(200, 10, 10)));
    EXPECT_EQ(Tools.Tool(), wtPicture);
    Run({{'d', {10, 10}}, {'m', {30, 30}}, {'u', {50, 40}}});
    // This drag runs backwards and is stored normalised as (100, 50)–(200, 100), with no margin
    // added, unlike the rectangle's 3.
    Run({{'d', {200, 100}}, {'u', {100, 50}}});
    // Each sent, its data handed out when the other participant asked.
    EXPECT_EQ(SentCodes(), (QList<int>{wbCreatePicture, wbPictureChunk, wbCreatePicture, wbPictureChunk}));
    ASSERT_EQ(Board.Count(), 2);
    const WhiteboardObject &second = Board.Object(1);
    EXPECT_EQ(QRect(QPoint(second.Left, second.Top), QPoint(second.Right, second.Bottom)),
              QRect(QPoint(100, 50), QPoint(200, 100)));
    Tools.SelectTool(wtLine);
    Run({{'d', {10, 10}}, {'u', {50, 40}}});
    EXPECT_EQ(SentCodes().last(), wbCreateLine);
    // Leaving the page drops a gesture in progress and goes back to the cursor tool.
    Tools.ChoosePicture(Picture({40, 30}, qRgb(200, 10, 10)));
    Tools.MouseDown({10, 10}, false);
    // Reset is called with the button still down; it clears the press and goes back to the cursor
    // tool.
    Tools.Reset();
    EXPECT_EQ(Tools.Tool(), wtCursor);
    EXPECT_FALSE(Tools.View().ButtonDown);
    // The second participant asked for and got both pictures.
    EXPECT_TRUE(Relay.Boards[1].Object(0).PictureLoaded);
    EXPECT_TRUE(Relay.Boards[1].Object(1).PictureLoaded);
}

TEST_F(WBGestureTest, PictureTooLargeToShareGetsAMessage)
{
    // More pixels than any receiver decodes.
    QImage huge(8193, 4097, QImage::Format_RGB32);
    huge.fill(Qt::gray);
    Tools.ChoosePicture(huge);
    Run({{'d', {0, 0}}, {'u', {100, 100}}});
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(Board.Count(), 0);
    // The refused placement leaves the picture tool chosen and sends nothing.
    EXPECT_EQ(Tools.Tool(), wtPicture);
}

TEST_F(WBGestureTest, PictureFilesAreReadByContent)
{
    QTemporaryDir dir;
    const QImage picture = Picture({16, 8}, qRgb(0, 200, 0));
    const struct {
        const char *Name;
        const char *Format; // written as; null: not a picture
        // The names are paired with other formats, so acceptance must come from the content and
        // not from the extension.
        bool Accepted;
    } cases[] = {{"shot.jpg", "PNG", true},
                 {"shot.bmp", "JPEG", true},
                 {"shot.png", "BMP", true},
                 {"photo.jpeg", "JPEG", true},
                 {"fake.jpg", nullptr, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        if (c.Format) {
            ASSERT_TRUE(picture.save(name, c.Format));
        } else {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8 not really a picture");
        }
        // Switching to the line tool first makes an accepted file show as a switch to the picture
        // tool.
        Tools.SelectTool(wtLine);
        EXPECT_EQ(Tools.ChoosePictureFile(name), c.Accepted);
        EXPECT_EQ(Tools.Tool(), c.Accepted ? wtPicture : wtLine);
        if (c.Accepted) {
            EXPECT_EQ(Tools.PictureToPlace().size(), QSize(16, 8));
        }
    }
}

TEST_F(WBGestureTest, CursorToolSelectsMovesAndReshapes)
{
    DrawSelectionPage();
    const struct {
        const char *Name;
        QList<int> Before;
        QList<TMouse> Events;
        QList<int> After;
        QList<int> Codes;
    } cases[] = {
        {"a click on empty page selects nothing", {}, {{'d', {50, 400}}, {'u', {50, 400}}}, {}, {}},
        {"a zero-area band selects nothing", {}, {{'d', {50, 400}}, {'m', {50, 420}}, {'u', {50, 400}}}, {}, {}},
        {"a band selects what it touches", {}, {{'d', {150, 90}}, {'m', {200, 95}}, {'u', {350, 120}}}, {0, 2}, {}},
        {"a click on an object selects it and sends its place",
         {},
         {{'d', {120, 120}}, {'u', {120, 120}}},
         {0},
         {wbMove}},
        {"the stroke's transparent part falls through", {}, {{'d', {150, 140}}, {'u', {150, 140}}}, {0}, {wbMove}},
        {"the stroke's pixels hit it", {}, {{'d', {150, 150}}, {'u', {150, 150}}}, {1}, {wbMove}},
        {"clicking elsewhere drops the selection", {0}, {{'d', {350, 300}}, {'u', {350, 300}}}, {}, {}},
        {"clicking another object selects only it", {0, 2}, {{'d', {540, 330}}, {'u', {540, 330}}}, {3}, {wbMove}},
        {"near a selected object keeps the selection",
         {0, 2},
         {{'d', {150, 205}}, {'u', {150, 205}}},
         {0, 2},
         {wbMove}},
        {"shift-click adds", {0}, {{'d', {540, 330}, true}, {'u', {540, 330}}}, {0, 3}, {wbMove}},
        {"shift-click on a selected object removes only it",
         {0, 2, 3},
         {{'d', {350, 100}, true}, {'u', {350, 100}}},
         {0, 3},
         {wbMove}},
        {"line end point", {2}, {{'d', {304, 96}}, {'m', {320, 150}}, {'u', {310, 160}}}, {2}, {wbReshapeLine}},
        {"rectangle corner", {0}, {{'d', {191, 209}}, {'u', {250, 260}}}, {0}, {wbReshapeRectangle}},
        {"picture corner", {3}, {{'d', {508, 292}}, {'u', {450, 250}}}, {3}, {wbPictureRect}},
    };
    // Cases run in order on the same page, so the reshapes add up; the checks after the loop see
    // their final result.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Board.SetSelection(c.Before);
        SetMark();
        // With the rectangle at 97..203 after its 3 margin, the band from (150, 90) to (350, 120)
        // reaches it and the line at y 100, but not the stroke at y 150 or the picture.
        Run(c.Events);
        EXPECT_EQ(Board.Selection(), c.After);
        EXPECT_EQ(SentCodes(), c.Codes);
        ExpectPagesAgree();
    }
    // The reshapes landed where the mouse let go.
    EXPECT_EQ(Board.Object(2).FirstPoint(), QPoint(310, 160));
    EXPECT_EQ(Board.Object(0).SecondPoint(), QPoint(250, 260));
    const WhiteboardObject &picture = Board.Object(3);
    // The corner at (500, 300) was dragged to (450, 250); the far corner stays at (580, 360).
    EXPECT_EQ(QRect(QPoint(picture.Left, picture.Top), QPoint(picture.Right, picture.Bottom)),
              QRect(QPoint(450, 250), QPoint(580, 360)));
}

TEST_F(WBGestureTest, DraggingMovesLocallyAndSendsOnRelease)
{
    DrawSelectionPage();
    Run({{'d', {120, 120}}, {'m', {130, 125}}, {'m', {140, 135}}});
    // No command during the drag; the other board gets one move on release.
    EXPECT_TRUE(Sent().isEmpty()); // moves stay local until the release
    // The rectangle's top-left 97, 97 plus the drag offset (20, 15) gives 117, 112.
    EXPECT_EQ(QPoint(Board.Object(0).Left, Board.Object(0).Top), QPoint(117, 112));
    Run({{'u', {140, 135}}});
    ASSERT_EQ(SentCodes(), QList<int>{wbMove});
    EXPECT_EQ(QPoint(Relay.Boards[1].Object(0).Left, Relay.Boards[1].Object(0).Top), QPoint(117, 112));
}

TEST_F(WBGestureTest, ContextMenuAndKeys)
{
    DrawSelectionPage();
    Board.SetSelection({0});
    EXPECT_TRUE(Tools.ContextMenuAvailable());
    EXPECT_FALSE(Tools.RatioAvailable());

    // Alpha "50%": 128 on the selection, the slider at 5; sent again when the slider is there already.
    Controls.clear();
    // Position 5 is 128 in the scale; the second call is sent as well, although nothing changes.
    Tools.Alpha(5);
    Tools.Alpha(5);
    Relay.Pump();
    EXPECT_EQ(SentCodes(), (QList<int>{wbTransparency, wbTransparency}));
    EXPECT_EQ(Board.Object(0).Style.Transparency, 128);
    ASSERT_FALSE(Controls.isEmpty());
    EXPECT_EQ(Controls.last().SliderPosition, 5);

    SetMark();
    Tools.BringToFront();
    Tools.SendToBack();
    Relay.Pump();
    EXPECT_EQ(SentCodes(), (QList<int>{wbBringToFront, wbSendToBack}));
    EXPECT_EQ(Board.Selection(), QList<int>{0});

    SetMark();
    // With false, the key is ignored and nothing is sent.
    Tools.DeleteKey(false); // the tool window is hidden
    EXPECT_TRUE(Sent().isEmpty());
    Tools.DeleteKey(true);
    Relay.Pump();
    EXPECT_EQ(SentCodes(), QList<int>{wbDelete});
    // The rectangle is deleted, leaving 3 objects and moving the picture to a new index, so it is
    // looked up again below.
    EXPECT_EQ(Board.Count(), 3);
    ExpectPagesAgree();

    // Ratio on the 80 x 60 picture stretched over 80 x 60 at (500, 300), widened first.
    const int picture = Board.FindObject(okPicture, 1);
    Board.SetSelection({picture});
    // Dragging the corner from (580, 360) to (660, 360) makes it 160 x 60, no longer 80:60, which
    // enables the ratio commands.
    Run({{'d', {580, 360}}, {'u', {660, 360}}});
    EXPECT_TRUE(Tools.RatioAvailable());
    SetMark();
    // The width of 160 is kept: 160 * 60 / 80 = 120 high, so the bottom moves from 360 to 420.
    Tools.RatioWidth(); // 160 wide: 120 high
    Relay.Pump();
    const auto rect = [&] {
        const WhiteboardObject &o = Board.Object(picture);
        return QRect(QPoint(o.Left, o.Top), QPoint(o.Right, o.Bottom));
    };
    EXPECT_EQ(rect(), QRect(QPoint(500, 300), QPoint(660, 420)));
    Tools.RatioHeight(); // 120 high: 160 wide
    Relay.Pump();
    EXPECT_EQ(rect(), QRect(QPoint(500, 300), QPoint(660, 420)));
    EXPECT_EQ(SentCodes(), (QList<int>{wbPictureRect, wbPictureRect}));
    ExpectPagesAgree();
}

TEST_F(WBGestureTest, StyleControlsFollowTheSelection)
{
    Board.CurrentStyle.Font = {"DejaVu Sans", 20, 0x00FF00, {}};
    Board.CurrentStyle.Lines = {"note"};
    Board.AddText({10, 10});
    Board.CurrentStyle.Font = {"DejaVu Serif", 9, 0x0000FF, {true, false, false, false}};
    Board.CurrentStyle.Transparency = 26;
    Relay.Pump();
    Controls.clear();
    // Clicking the text selects it, and the style controls report its style once.
    Run({{'d', {20, 20}}, {'u', {20, 20}}}); // the text block
    ASSERT_EQ(Controls.size(), 1);
    EXPECT_EQ(Controls.last().Style.Font.Name, "DejaVu Sans");
    // Position 10 is 255 in the scale, since text is created opaque.
    EXPECT_EQ(Controls.last().SliderPosition, 10);
    // Its font name, size and colour become the current style's; the style set does not.
    EXPECT_EQ(Board.CurrentStyle.Font.Name, "DejaVu Sans");
    EXPECT_EQ(Board.CurrentStyle.Font.Size, 20);
    EXPECT_EQ(Board.CurrentStyle.Font.Color, 0x00FF00u);
    EXPECT_TRUE(Board.CurrentStyle.Font.Style.Bold);
    // Choosing a tool empties the selection and shows the current style.
    Tools.SelectTool(wtPen);
    EXPECT_TRUE(Board.Selection().isEmpty());
    EXPECT_EQ(Controls.last().Style, Board.CurrentStyle);
    // Position 1 is transparency 26, the current style's.
    EXPECT_EQ(Controls.last().SliderPosition, 1);
}

TEST(WBTransparencyScale, SliderPositionsAndValues)
{
    // One value for each slider position 1 to 10; both directions are checked.
    const int values[] = {26, 51, 76, 102, 128, 153, 178, 204, 230, 255};
    for (int position = 1; position <= 10; ++position) {
        EXPECT_EQ(WBTransparencyOfPosition(position), values[position - 1]) << position;
        EXPECT_EQ(WBPositionOfTransparency(uint8_t(values[position - 1])), position);
    }
}

TEST(WBSession, ANewSessionForgetsCreationsWaitingForTheirNumber)
{
    TWhiteBoard board;
    board.OnSendCommand = [](const QByteArray &) {};
    board.Open();
    // No reply is pumped, so this line keeps waiting for its number when the board closes.
    board.AddLine({0, 0}, {10, 10}); // its number never comes: the page is left
    board.Close();
    board.Open();
    board.AddLine({0, 0}, {20, 20});
    // The reply goes to the creation made in the new session, not to the forgotten one.
    board.Receive(WBObjectNumberReply(7));
    EXPECT_EQ(board.Object(0).Number, 7);
}

// ---- the repaint ----

QRgb PageRgb(uint32_t windowsColor) { return WBQColor(windowsColor).rgb(); }

QRgb Blended(QRgb image, QRgb page, int t)
{
    // The expected pixel, blended channel by channel with the same function the repaint uses.
    return qRgb(WBBlendChannel(qRed(image), qRed(page), t), WBBlendChannel(qGreen(image), qGreen(page), t),
                WBBlendChannel(qBlue(image), qBlue(page), t));
}

TEST(WBRepaint, BlendKeyColourAndPlaceholderPixels)
{
    TWhiteBoard board;
    board.OnSendCommand = [](const QByteArray &) {};
    board.SetCanvasColor(0x3080C0);
    const QRgb canvas = PageRgb(0x3080C0);
    // Rectangles with a clear pen's width 1 and solid brushes, one per transparency, over a
    // dark-red rectangle that shows what the blend lies over.
    board.CurrentStyle.Pen = {0x000000, 1, WBPenModeCopy, WBPenStyleSolid};
    board.CurrentStyle.Brush = {0x000080, bsSolid};
    board.AddRectangle({0, 0}, {400, 30});
    // From fully opaque down to fully transparent, with the values just inside each end.
    const int ts[] = {255, 254, 200, 128, 1, 0};
    board.CurrentStyle.Brush = {0x10E0F0, bsSolid};
    for (int i = 0; i < 6; ++i) {
        board.CurrentStyle.Transparency = uint8_t(ts[i]);
        board.AddRectangle({10 + 60 * i, 5}, {60 + 60 * i, 50});
    }
    // A red line: white is its key colour, so the pixels beside it show the page.
    board.CurrentStyle.Transparency = 100;
    board.CurrentStyle.Pen = {0x0000FF, 2, WBPenModeCopy, WBPenStyleSolid};
    board.AddLine({20, 100}, {200, 100});
    const QImage page = board.ComposePage({420, 200});

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(ts[i]);
        // x = 35 + 60i is the middle of rectangle i; y 20 lies over the base rectangle (0..30),
        // and y 40 lies below it, over the canvas.
        const int x = 35 + 60 * i;
        EXPECT_EQ(page.pixel(x, 20), Blended(PageRgb(0x10E0F0), PageRgb(0x000080), ts[i]));
        EXPECT_EQ(page.pixel(x, 40), Blended(PageRgb(0x10E0F0), canvas, ts[i]));
    }
    EXPECT_EQ(page.pixel(100, 100), Blended(PageRgb(0x0000FF), canvas, 100));
    // Four pixels above and below the 2-wide line, the white around the stroke is left out, so the
    // canvas shows.
    EXPECT_EQ(page.pixel(100, 96), canvas);
    EXPECT_EQ(page.pixel(100, 104), canvas);

    // A picture still waiting for its data: a black outline, "Picture" white on black in the middle.
    TWhiteBoard other;
    other.OnSendCommand = [](const QByteArray &) {};
    other.SetCanvasColor(0x00FF00);
    other.Receive(TWBWriter(wbReceivedPicture)
                      .Byte(255)
                      .Coordinate(20)
                      .Coordinate(20)
                      .Coordinate(120)
                      .Coordinate(80)
                      .Number(5000)
                      .Number(1)
                      .Bytes());
    // Before any chunk arrives the picture is drawn as the placeholder: the outline is on x = 20,
    // and inside, at (30, 30), the canvas shows.
    const QImage placeholder = other.ComposePage({140, 100});
    EXPECT_EQ(placeholder.pixel(20, 50), qRgb(0, 0, 0));
    EXPECT_EQ(placeholder.pixel(30, 30), qRgb(0, 255, 0));
    int light = 0, black = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 100; ++x) {
            const QRgb p = placeholder.pixel(x, y);
            black += p == qRgb(0, 0, 0);
            // The letters are smoothed: grey to white.
            light += qRed(p) > 100 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
        }
    EXPECT_GT(black, 50);
    EXPECT_GT(light, 10);
}

TEST_F(WBGestureTest, SelectionMarksHandlesAndGesturesArePainted)
{
    DrawSelectionPage();
    QImage page;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);

    Board.SetSelection({2}); // the line from (300, 100) to (400, 100)
    // A single selected line gets white squares with black edges on its end points.
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    EXPECT_EQ(page.pixel(303, 97), white); // inside the square on the first end point
    EXPECT_EQ(page.pixel(295, 97), black); // its edge
    EXPECT_EQ(page.pixel(403, 97), white);

    // Dragging the end point: the square and the preview follow the mouse, the line is not drawn.
    Run({{'d', {400, 100}}, {'m', {400, 300}}});
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    EXPECT_EQ(page.pixel(403, 297), white);
    // While an end point is dragged, the old line is not drawn; only the preview from the fixed
    // end is.
    EXPECT_EQ(page.pixel(350, 100), white);           // the old line is gone
    EXPECT_EQ(page.pixel(350, 200), PageRgb(clNavy)); // the preview line
    Run({{'u', {400, 300}}});

    Board.SetSelection({0, 2}); // several: frames 2 pixels outside
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    const WhiteboardObject &r = Board.Object(0);
    // With several objects selected, each gets a frame 2 pixels outside its box.
    EXPECT_EQ(page.pixel(r.Left - 2, (r.Top + r.Bottom) / 2), black);

    Board.SetSelection({});
    Run({{'d', {20, 400}}, {'m', {60, 440}}}); // the rubber band
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    // The band's edge runs along y 400; inside it the page stays white.
    EXPECT_EQ(page.pixel(40, 400), black);
    EXPECT_EQ(page.pixel(40, 420), white);
    Run({{'u', {60, 440}}});

    Tools.SelectTool(wtPen);
    Run({{'d', {20, 300}}, {'m', {80, 300}}});
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    EXPECT_EQ(page.pixel(50, 300), PageRgb(clNavy));
    // Frames of a gesture reuse the page below it, and show the same as a full repaint, also when
    // another participant's object arrives in between.
    QImage full;
    // A full repaint with the same gesture view must match the frame built on the reused page
    // below the gesture.
    ASSERT_TRUE(PaintWhiteboard(Board, &Tools.View(), {700, 450}, full));
    EXPECT_EQ(page, full);
    // An object from the other board arrives during the stroke; the next frame must include it and
    // still match the full repaint.
    Relay.Boards[1].AddRectangle({600, 20}, {680, 80});
    Relay.Pump();
    Tools.MouseMove({90, 310});
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    ASSERT_TRUE(PaintWhiteboard(Board, &Tools.View(), {700, 450}, full));
    EXPECT_EQ(page, full);
    EXPECT_EQ(page.pixel(640, 50), qRgb(245, 245, 245));
    Run({{'u', {90, 310}}});

    // Every repaint without a gesture equals the export's.
    Board.SetSelection({});
    Tools.SelectTool(wtCursor);
    ASSERT_TRUE(Tools.Paint({700, 450}, page));
    // Without selection or gesture, the tools' repaint and the board's page export give the same
    // image.
    EXPECT_EQ(page, Board.ComposePage({700, 450}));
    EXPECT_EQ(page.pixel(540, 330), qRgb(10, 120, 200)); // the picture, stretched over its rectangle
}

TEST(WBRepaint, AFailedRepaintIsLoggedAndDropped)
{
    TWhiteBoard board;
    QImage page;
    // 32768 x 32768 is refused: PaintWhiteboard returns false, leaves the log line checked below,
    // and produces no image.
    EXPECT_FALSE(PaintWhiteboard(board, nullptr, {1 << 15, 1 << 15}, page));
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("WB error in desen: The page is too large to draw")));
}

} // namespace
