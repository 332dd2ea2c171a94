/*
 * Tests TWhiteBoard, the page model, through the commands it receives and those it sends through
 * OnSendCommand. Helpers build the received creation forms and the chunk, request and list
 * commands field by field with TWBWriter, and TBoard collects everything a board sends so each
 * test can check it. Received objects get their rectangle, points and image from their geometry
 * and pen width, and local creations wait for the server's number reply. Property, restack and
 * delete commands act on lists of kind-and-number references, and pictures travel in chunks of at
 * most 16384 bytes. Files and exports are checked for round trips and for damaged input.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImageReader>
#include <QTemporaryDir>

#include "collab/ImageCodec.h"
#include "collab/wbcomp.h"
#include "tests/collab/WBRelay.h"

namespace {

// Received forms, built field by field as another participant's client and the server make them.
QByteArray ReceivedLine(int32_t number, QPoint a, QPoint b, int width = 3, uint32_t color = 0x80)
{
    // The received line: the server's number right after the code, then pen colour, pen width,
    // transparency 255 and the two ends.
    return TWBWriter(wbReceivedLine)
        .Number(uint32_t(number))
        .Color(color)
        .Byte(uint8_t(width))
        .Byte(255)
        .Coordinate(a.x())
        .Coordinate(a.y())
        .Coordinate(b.x())
        .Coordinate(b.y())
        .Bytes();
}

QByteArray ReceivedShape(uint8_t code, int32_t number, QPoint a, QPoint b, int width = 3)
{
    // Rectangles and ellipses carry a brush after the pen, here colour 0xF5F5F5 with style code 0,
    // which is bsSolid in the brush table, followed by transparency and the two corners; pen
    // colour 0x0000FF is red in this byte order.
    return TWBWriter(code)
        .Number(uint32_t(number))
        .Color(0x0000FF)
        .Byte(uint8_t(width))
        .Color(0xF5F5F5)
        .Byte(0)
        .Byte(255)
        .Coordinate(a.x())
        .Coordinate(a.y())
        .Coordinate(b.x())
        .Coordinate(b.y())
        .Bytes();
}

QByteArray ReceivedFreehand(int32_t number, int left, int top, const QList<QPoint> &points, int width = 2)
{
    // Freehand carries left and top, then its point count as a plain number rather than a list
    // header, then the points as offsets; its transparency here is 128.
    TWBWriter w(wbReceivedFreehand);
    w.Number(uint32_t(number)).Color(0x00FF00).Byte(uint8_t(width)).Byte(128).Coordinate(left).Coordinate(top);
    w.Number(uint32_t(points.size()));
    for (const QPoint &p : points)
        w.Coordinate(p.x()).Coordinate(p.y());
    return w.Bytes();
}

QByteArray ReceivedText(int32_t number, QPoint at, const QByteArray &text)
{
    // After transparency come four coordinates that the board ignores, then the font and the whole
    // text as one short string in which CR LF separates the lines.
    return TWBWriter(wbReceivedText)
        .Number(uint32_t(number))
        .Color(0xFFFFFF)
        .Byte(1)
        .Byte(255)
        .Coordinate(at.x())
        .Coordinate(at.y())
        .Coordinate(999)
        .Coordinate(999)
        .Font({"DejaVu Sans", {true, false, false, false}, 0x000000, 14})
        .ShortString(text)
        .Bytes();
}

QByteArray ReceivedPicture(int32_t number, QRect r, uint32_t size)
{
    // The received picture orders its corners right, bottom, left, top, then gives the data size,
    // with the number last, where WBReceivedCreation puts it for pictures.
    return TWBWriter(wbReceivedPicture)
        .Byte(255)
        .Coordinate(r.right())
        .Coordinate(r.bottom())
        .Coordinate(r.left())
        .Coordinate(r.top())
        .Number(size)
        .Number(uint32_t(number))
        .Bytes();
}

QByteArray Chunk(int32_t number, bool last, uint32_t offset, const QByteArray &data, int claimedLength = -1)
{
    // claimedLength lets a chunk announce a length other than the bytes it carries; by default it
    // announces data.size().
    return TWBWriter(wbPictureChunk)
        .Number(uint32_t(number))
        .Byte(last ? 1 : 0)
        .Number(offset)
        .Number(uint32_t(claimedLength < 0 ? data.size() : claimedLength))
        .Raw(data)
        .Bytes();
}

QByteArray Request(int32_t number, uint32_t offset)
{
    // Asks the holder of picture number for its data from offset onward.
    return TWBWriter(wbPictureRequest).Number(uint32_t(number)).Number(offset).Bytes();
}

QByteArray ListCommand(uint8_t code, const QByteArray &value, uint32_t announced, const QList<TWBReference> &refs)
{
    // announced goes into the header regardless of refs, so a test can announce more or fewer
    // entries than actually follow.
    TWBWriter w(code);
    w.Raw(value).ListHeader(announced);
    for (const TWBReference &r : refs)
        w.Reference(r);
    return w.Bytes();
}

// Every command the board sends lands in Sent in order. Receive fails the test when the board
// rejects a command, which is why foreign bytes go straight to Board.Receive.
struct TBoard {
    TWhiteBoard Board;
    QList<QByteArray> Sent;
    TBoard()
    {
        Board.OnSendCommand = [this](const QByteArray &c) { Sent.append(c); };
    }
    void Receive(const QByteArray &c) { ASSERT_TRUE(Board.Receive(c)); }
    // A QRect built from two points includes both, so its width is Right - Left + 1.
    QRect Rect(int i) const
    {
        const WhiteboardObject &o = Board.Object(i);
        return QRect(QPoint(o.Left, o.Top), QPoint(o.Right, o.Bottom));
    }
    // Object numbers in page order, from the back (index 0) to the front.
    QList<int32_t> Numbers() const
    {
        QList<int32_t> n;
        for (const WhiteboardObject &o : Board.Objects())
            n.append(o.Number);
        return n;
    }
};

// Noise, so that its JPEG needs several chunks.
QImage TestPicture(int width, int height)
{
    // state runs a fixed linear congruential sequence, so the image is the same on every run yet
    // compresses poorly; blue follows x.
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(int(state >> 24), int((state >> 16) & 0xFF), x & 0xFF));
        }
    return image;
}

// A file whose one picture holds exactly size arbitrary bytes.
QByteArray FileWithPicture(uint32_t size)
{
    // Fills the data with the bytes i * 7 without any image codec, so it holds exactly size bytes.
    // PictureLoaded is set, so a board that loads the file holds the data and can answer requests
    // for it.
    WhiteboardObject o;
    o.Kind = okPicture;
    o.Number = 1;
    o.Left = 10;
    o.Top = 10;
    o.Right = 50;
    o.Bottom = 50;
    o.PictureSize = size;
    o.PictureData.resize(size);
    for (uint32_t i = 0; i < size; ++i)
        o.PictureData[i] = char(i * 7);
    o.PictureLoaded = true;
    return WriteWhiteboardFile({o}, clWhite);
}

} // namespace

TEST(WBReceive, RectangleAndEllipseFromTwoCorners)
{
    // Corners {100,50} and {20,10} with pen width 3 give a rectangle from the smaller corner minus
    // 3 to the larger corner plus 3, (17,7)-(103,53). The points are the corners relative to Left
    // and Top. The image is Right - Left by Bottom - Top, 86 by 46, and the kind equals the
    // received code.
    for (uint8_t code : {uint8_t(wbReceivedRectangle), uint8_t(wbReceivedEllipse)}) {
        TBoard b;
        b.Receive(ReceivedShape(code, 4, {100, 50}, {20, 10}, 3));
        ASSERT_EQ(b.Board.Count(), 1);
        const WhiteboardObject &o = b.Board.Object(0);
        EXPECT_EQ(o.Kind, code);
        EXPECT_EQ(o.Number, 4);
        EXPECT_EQ(b.Rect(0), QRect(QPoint(17, 7), QPoint(103, 53)));
        EXPECT_EQ(o.Points, (QList<QPoint>{{3, 3}, {83, 43}}));
        EXPECT_EQ(b.Board.ObjectImage(0).size(), QSize(86, 46));
    }
}

TEST(WBReceive, LineKeepsItsEndPointOrder)
{
    TBoard b;
    // The line's rectangle grows by the width 5 around both ends, to (15,45)-(105,75). Its points,
    // however, are offsets from the ends' own top-left corner (20,50), so (100,50) becomes (80,0),
    // and FirstPoint and SecondPoint keep which end came first.
    b.Receive(ReceivedLine(9, {100, 50}, {20, 70}, 5));
    const WhiteboardObject &o = b.Board.Object(0);
    EXPECT_EQ(b.Rect(0), QRect(QPoint(15, 45), QPoint(105, 75)));
    EXPECT_EQ(o.FirstPoint(), QPoint(100, 50));
    EXPECT_EQ(o.SecondPoint(), QPoint(20, 70));
    EXPECT_EQ(o.Points, (QList<QPoint>{{80, 0}, {0, 20}}));
    const QImage image = b.Board.ObjectImage(0);
    // The image is 105 - 15 by 75 - 45.
    ASSERT_EQ(image.size(), QSize(90, 30));
    // Key colour around the line, the pen on it.
    EXPECT_EQ(image.pixel(0, 29) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(45, 15) & 0xFFFFFF, 0x800000u); // Windows $000080
}

TEST(WBReceive, FreehandTakesLeftTopAndGrowsWithItsPoints)
{
    TBoard b;
    // The rectangle starts at the given left and top and reaches left + 2 × width + the largest x,
    // 40 + 4 + 30, and the same downward.
    b.Receive(ReceivedFreehand(2, 40, 60, {{0, 5}, {10, 0}, {30, 20}}, 2));
    const WhiteboardObject &o = b.Board.Object(0);
    EXPECT_EQ(b.Rect(0), QRect(QPoint(40, 60), QPoint(40 + 4 + 30, 60 + 4 + 20)));
    EXPECT_EQ(o.Style.Transparency, 128);
    EXPECT_EQ(o.Style.Pen.Color, 0x00FF00u);
    EXPECT_EQ(o.Points.size(), 3);
}

TEST(WBReceive, TextBlockIsMeasuredWithItsFont)
{
    TBoard b;
    // CR LF splits the text into lines; the image is as wide as the widest line plus 1 and as tall
    // as the combined line heights plus 1.
    b.Receive(ReceivedText(3, {10, 20}, "first line\r\nsecond"));
    const WhiteboardObject &o = b.Board.Object(0);
    EXPECT_EQ(o.Style.Lines, (QList<QByteArray>{"first line", "second"}));
    EXPECT_EQ(o.Style.Font.Name, "DejaVu Sans");
    EXPECT_TRUE(o.Style.Font.Style.Bold);
    EXPECT_EQ(o.Style.Brush.Style, bsClear);
    const QImage image = b.Board.ObjectImage(0);
    const QFontMetrics metrics(MakeFont(o.Style.Font));
    EXPECT_EQ(image.width(), metrics.horizontalAdvance("first line") + 1);
    EXPECT_EQ(image.height(), 2 * metrics.height() + 1);
    // The skipped coordinates play no part: the rectangle is the image's extent.
    EXPECT_EQ(b.Rect(0), QRect(QPoint(10, 20), QPoint(10 + image.width(), 20 + image.height())));
    // Black text on a key-coloured image (red is free: the object uses white and black).
    EXPECT_EQ(KeyColor(o), 0x0000FFu);
}

TEST(WBReceive, KeyColourIsTheFirstUnusedOfFive)
{
    // The candidate key colours are tried in an order that begins red, white, black. A line counts
    // only its pen, text only its brush and font colours, and rectangles and ellipses their pen
    // and brush.
    const struct {
        TObjectKind Kind;
        uint32_t Pen, Brush, Font;
        uint32_t Key;
    } cases[] = {
        {okLine, 0x800000, 0x0000FF, 0x0000FF, 0x0000FF}, // only the pen counts for a line
        {okLine, 0x0000FF, 0, 0, 0xFFFFFF},
        {okRectangle, 0x0000FF, 0xFFFFFF, 0, 0x000000},
        {okText, 0x0000FF, 0x0000FF, 0xFFFFFF, 0x000000}, // the pen does not count for text
        {okEllipse, 0x0000FF, 0x0000FF, 0, 0xFFFFFF},
    };
    for (const auto &c : cases) {
        WhiteboardObject o;
        o.Kind = c.Kind;
        o.Style.Pen.Color = c.Pen;
        o.Style.Brush.Color = c.Brush;
        o.Style.Font.Color = c.Font;
        EXPECT_EQ(KeyColor(o), c.Key);
    }
}

TEST(WBReceive, CodeOneElevenNumbersTheWaitingObject)
{
    TBoard b;
    // An 'o' reply, code 111, with no object waiting changes nothing.
    b.Receive(WBObjectNumberReply(5)); // empty page: nothing to number
    EXPECT_EQ(b.Board.Count(), 0);

    b.Board.AddLine({0, 0}, {10, 10});
    // A local creation shows -1 until the server's reply gives it a number.
    EXPECT_EQ(b.Numbers(), QList<int32_t>{-1});
    b.Receive(WBObjectNumberReply(7));
    EXPECT_EQ(b.Numbers(), QList<int32_t>{7});
    // No creation waits: a stray reply leaves the numbers alone.
    b.Receive(WBObjectNumberReply(8));
    EXPECT_EQ(b.Numbers(), QList<int32_t>{7});
}

TEST(WBReceive, ReplyGoesToOwnCreationWhenAnotherArrivedMeanwhile)
{
    // Our rectangle waits for its number while a line of somebody else lands on top of it.
    TBoard b;
    // Replies go to this board's own creations in the order they were made, skipping objects that
    // arrived from others, so the rectangle and the ellipse each take a 1 while the line keeps its
    // 4.
    b.Board.AddRectangle({0, 0}, {20, 20});
    b.Board.AddEllipse({0, 0}, {30, 30});
    b.Receive(ReceivedLine(4, {1, 1}, {5, 5}));
    b.Receive(WBObjectNumberReply(1));
    b.Receive(WBObjectNumberReply(1));
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{1, 1, 4}));
    EXPECT_EQ(b.Board.Object(2).Kind, okLine);
}

TEST(WBReceive, ReplyForADeletedCreationIsNotPassedOn)
{
    TBoard b;
    b.Board.AddLine({0, 0}, {10, 10});
    b.Board.AddLine({0, 0}, {20, 20});
    b.Board.SetSelection({0});
    // The deleted line keeps its place in the waiting order, so the first reply is used up on it
    // and only the second reaches the remaining line.
    b.Board.DeleteSelection();
    b.Receive(WBObjectNumberReply(1)); // answers the deleted line
    EXPECT_EQ(b.Numbers(), QList<int32_t>{-1});
    b.Receive(WBObjectNumberReply(2));
    EXPECT_EQ(b.Numbers(), QList<int32_t>{2});
}

TEST(WBReceive, ListsStopAtTheEndOfTheCommand)
{
    TBoard b;
    for (int i = 1; i <= 4; ++i)
        b.Receive(ReceivedLine(i, {0, 0}, {i * 10, 10}));
    // Announces five entries, holds two and the kind byte of a third.
    QByteArray del = ListCommand(wbDelete, {}, 5, {{okLine, 1}, {okLine, 3}});
    del.append(char(okLine));
    b.Receive(del);
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{2, 4}));
    // A header of 0 announces one entry.
    b.Receive(TWBWriter(wbDelete).Number(0).Reference({okLine, 4}).Reference({okLine, 2}).Bytes());
    EXPECT_EQ(b.Numbers(), QList<int32_t>{2});
}

TEST(WBReceive, UnknownReferencesAndUnfitKindsAreSkipped)
{
    TBoard b;
    b.Receive(ReceivedLine(1, {0, 0}, {10, 10}));
    b.Receive(ReceivedText(1, {0, 0}, "t"));
    b.Receive(ReceivedShape(wbReceivedRectangle, 1, {0, 0}, {10, 10}));
    const QByteArray color = TWBWriter(0).Color(0xABCDEF).Bytes().mid(3);
    b.Receive(ListCommand(wbPenColor, color, 4, {{okLine, 9}, {okText, 1}, {okLine, 1}, {okRectangle, 1}}));
    EXPECT_EQ(b.Board.Object(0).Style.Pen.Color, 0xABCDEFu);
    EXPECT_NE(b.Board.Object(1).Style.Pen.Color, 0xABCDEFu); // text has no pen colour command
    EXPECT_EQ(b.Board.Object(2).Style.Pen.Color, 0xABCDEFu);

    // Brush colour applies to text and shapes, not lines.
    const QByteArray green = TWBWriter(0).Color(0x00FF00).Bytes().mid(3);
    b.Receive(ListCommand(wbBrushColor, green, 3, {{okLine, 1}, {okText, 1}, {okRectangle, 1}}));
    EXPECT_NE(b.Board.Object(0).Style.Brush.Color, 0x00FF00u);
    EXPECT_EQ(b.Board.Object(1).Style.Brush.Color, 0x00FF00u);
    EXPECT_EQ(b.Board.Object(2).Style.Brush.Color, 0x00FF00u);

    // Transparency applies to every kind.
    b.Receive(ListCommand(wbTransparency, QByteArray(1, char(51)), 3, {{okLine, 1}, {okText, 1}, {okRectangle, 1}}));
    for (const WhiteboardObject &o : b.Board.Objects())
        EXPECT_EQ(o.Style.Transparency, 51);
}

TEST(WBReceive, TruncatedCommandsCreateNothing)
{
    // Every prefix, from the bare three-byte header up to one byte short, must create nothing and
    // send nothing, which for the picture also means no data request. The freehand cut is 16
    // bytes: header, number, colour, width, transparency, left and top, and count.
    const QList<QByteArray> creations = {
        ReceivedLine(1, {5, 5}, {50, 60}),
        ReceivedShape(wbReceivedRectangle, 1, {5, 5}, {50, 60}),
        ReceivedShape(wbReceivedEllipse, 1, {5, 5}, {50, 60}),
        ReceivedText(1, {5, 5}, "hello"),
        ReceivedPicture(1, {0, 0, 10, 10}, 100),
        // Freehand up to its point count; its points are a list, so the whole of this creates a
        // stroke without points.
        ReceivedFreehand(1, 5, 5, {{0, 0}, {4, 4}}).left(3 + 2 + 3 + 1 + 1 + 4 + 2),
    };
    for (const QByteArray &full : creations) {
        for (qsizetype n = 3; n < full.size(); ++n) {
            TBoard b;
            b.Receive(full.left(n));
            EXPECT_EQ(b.Board.Count(), 0) << full.toHex().constData() << " cut at " << n;
            EXPECT_TRUE(b.Sent.isEmpty());
        }
        TBoard whole;
        whole.Receive(full);
        EXPECT_EQ(whole.Board.Count(), 1) << full.toHex().constData();
    }
}

TEST(WBReceive, LyingCommandsAreDropped)
{
    TBoard b;
    // A stroke announcing a million points carries two: it keeps the two.
    QByteArray stroke = ReceivedFreehand(1, 0, 0, {{0, 0}, {8, 8}});
    // The count 01 02 ahead of the first point 07 D0 07 D0 becomes 03 0F 42 40, a million. Reading
    // stops at the end of the command, so only the two points that follow are kept.
    b.Receive(stroke.replace(QByteArray::fromHex("0102"
                                                 "07D007D0"),
                             QByteArray::fromHex("030F4240"
                                                 "07D007D0")));
    ASSERT_EQ(b.Board.Count(), 1);
    EXPECT_EQ(b.Board.Object(0).Points.size(), 2);

    // A number beyond 32 bits, a brush style that names nothing, a font name longer than the rest.
    b.Receive(QByteArray("WB\x02", 3) + QByteArray::fromHex("050100000000") + ReceivedLine(1, {0, 0}, {1, 1}).mid(5));
    // Brush style code 8 names no style, so the rectangle is refused.
    b.Receive(TWBWriter(wbReceivedRectangle)
                  .Number(5)
                  .Color(0)
                  .Byte(1)
                  .Color(0)
                  .Byte(8)
                  .Byte(255)
                  .Coordinate(0)
                  .Coordinate(0)
                  .Coordinate(5)
                  .Coordinate(5)
                  .Bytes());
    // The name's length byte says 200 but only "Arial" follows, so the font command is dropped and
    // the object's name stays as it was.
    b.Receive(TWBWriter(wbFont).Byte(200).Raw("Arial").Bytes());
    EXPECT_EQ(b.Board.Count(), 1);
    EXPECT_EQ(b.Board.Object(0).Style.Font.Name, b.Board.CurrentStyle.Font.Name);
    // Unknown codes and foreign text.
    b.Receive(QByteArray("WB\x63garbage"));
    EXPECT_FALSE(b.Board.Receive("XYZ"));
    EXPECT_EQ(b.Board.Count(), 1);
}

TEST(WBReceive, GeometryCommands)
{
    TBoard b;
    b.Receive(ReceivedShape(wbReceivedRectangle, 1, {20, 20}, {60, 40}, 3)); // (17,17)-(63,43)
    b.Receive(ReceivedLine(1, {10, 10}, {30, 50}, 2));                       // (8,8)-(32,52)
    b.Receive(ReceivedText(1, {0, 0}, "abc"));

    // Move keeps width and height.
    b.Receive(TWBWriter(wbMove).ListHeader(1).Reference({okRectangle, 1}).Coordinate(100).Coordinate(-50).Bytes());
    EXPECT_EQ(b.Rect(0), QRect(QPoint(100, -50), QPoint(146, -24)));

    // Pen width: a rectangle keeps its shape's corners on the page; a line keeps Left and Top.
    b.Receive(ListCommand(wbPenWidth, QByteArray(1, char(10)), 2, {{okRectangle, 1}, {okLine, 1}}));
    EXPECT_EQ(b.Rect(0), QRect(QPoint(93, -57), QPoint(153, -17)));
    EXPECT_EQ(b.Board.Object(0).FirstPoint(), QPoint(103, -47));
    EXPECT_EQ(b.Rect(1), QRect(QPoint(8, 8), QPoint(8 + 20 + 20, 8 + 40 + 20)));

    // Reshape: the kind is the code minus 60.
    b.Receive(TWBWriter(wbReshapeLine).Number(1).Coordinate(0).Coordinate(0).Coordinate(-10).Coordinate(10).Bytes());
    EXPECT_EQ(b.Rect(1), QRect(QPoint(-20, -10), QPoint(10, 20)));
    EXPECT_EQ(b.Board.Object(1).SecondPoint(), QPoint(-10, 10));
    b.Receive(TWBWriter(wbReshapeEllipse).Number(1).Coordinate(0).Coordinate(0).Coordinate(9).Coordinate(9).Bytes());
    EXPECT_EQ(b.Rect(1), QRect(QPoint(-20, -10), QPoint(10, 20))); // no ellipse 1: nothing changes

    // New text: Left and Top stay, the size follows; the four coordinates are skipped.
    const QRect before = b.Rect(2);
    // The command carries the line count, each line as a short string, the reference list and four
    // coordinates that the receiver ignores.
    b.Receive(TWBWriter(wbText)
                  .Byte(3)
                  .ShortString("a")
                  .ShortString("much longer line")
                  .ShortString("c")
                  .ListHeader(1)
                  .Reference({okText, 1})
                  .Coordinate(1)
                  .Coordinate(2)
                  .Coordinate(3)
                  .Coordinate(4)
                  .Bytes());
    EXPECT_EQ(b.Board.Object(2).Style.Lines, (QList<QByteArray>{"a", "much longer line", "c"}));
    EXPECT_EQ(b.Rect(2).topLeft(), before.topLeft());
    EXPECT_GT(b.Rect(2).width(), before.width());
    // The block's rectangle includes both corners, so it is one larger than its image in each
    // direction.
    EXPECT_EQ(b.Rect(2).size(), b.Board.ObjectImage(2).size() + QSize(1, 1));

    // Clear keeps the canvas colour.
    b.Board.SetCanvasColor(0x123456);
    b.Receive(TWBWriter(wbClear).Bytes());
    EXPECT_EQ(b.Board.Count(), 0);
    EXPECT_EQ(b.Board.CanvasColor(), 0x123456u);
}

TEST(WBReceive, SendToBackAndBringToFront)
{
    TBoard b;
    for (int i = 1; i <= 5; ++i)
        b.Receive(ReceivedLine(i, {0, 0}, {i, i}));
    b.Board.SetSelection({1, 3}); // lines 2 and 4
    // Line 4 to position 0, line 9 is unknown, line 5 to position 1.
    b.Receive(ListCommand(wbSendToBack, {}, 3, {{okLine, 4}, {okLine, 9}, {okLine, 5}}));
    // Each listed object takes the next position from the back in list order, and the unknown
    // reference takes no position.
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{4, 5, 1, 2, 3}));
    // The selection still names lines 2 and 4.
    EXPECT_EQ(b.Board.Selection(), (QList<int>{3, 0}));

    b.Receive(ListCommand(wbBringToFront, {}, 2, {{okLine, 4}, {okLine, 1}}));
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{5, 2, 3, 1, 4}));
    EXPECT_EQ(b.Board.Selection(), (QList<int>{1, 4}));
}

TEST(WBSend, StyleChangesWithoutSelectionSendNothing)
{
    TBoard b;
    b.Receive(ReceivedLine(1, {0, 0}, {10, 10}));
    // With nothing selected the setters change CurrentStyle only.
    b.Board.SetPenColor(0x0000FF);
    b.Board.SetFont(TWBFont{"Courier", 20, 0, {}});
    EXPECT_TRUE(b.Sent.isEmpty());
    EXPECT_EQ(b.Board.CurrentStyle.Pen.Color, 0x0000FFu);
    EXPECT_EQ(b.Board.Object(0).Style.Pen.Color, 0x80u);
}

TEST(WBSend, PropertyCommandsListTheFittingSelectedObjects)
{
    TBoard b;
    b.Receive(ReceivedText(2, {0, 0}, "t"));
    b.Receive(ReceivedLine(3, {0, 0}, {10, 10}));
    b.Receive(ReceivedShape(wbReceivedEllipse, 300, {0, 0}, {10, 10}));
    // Selection order here is ellipse, text, line.
    b.Board.SetSelection({2, 0, 1});
    b.Board.SetPenColor(0x112233);
    ASSERT_EQ(b.Sent.size(), 1);
    // In selection order, the text left out.
    EXPECT_EQ(
        b.Sent[0],
        TWBWriter(wbPenColor).Color(0x112233).ListHeader(2).Reference({okEllipse, 300}).Reference({okLine, 3}).Bytes());
    // The sender applies the change to its own objects as well as sending it.
    EXPECT_EQ(b.Board.Object(2).Style.Pen.Color, 0x112233u);

    // Only the text gets a font; nothing fitting selected sends nothing.
    b.Sent.clear();
    b.Board.SetSelection({1});
    b.Board.SetFont(TWBFont{"Courier", 20, 0, {}});
    EXPECT_TRUE(b.Sent.isEmpty());
    b.Board.SetSelection({0, 1});
    b.Board.SetTransparency(26);
    ASSERT_EQ(b.Sent.size(), 1);
    EXPECT_EQ(b.Sent[0],
              TWBWriter(wbTransparency).Byte(26).ListHeader(2).Reference({okText, 2}).Reference({okLine, 3}).Bytes());

    // Text carries each block's rectangle behind its reference.
    b.Sent.clear();
    b.Board.SetSelection({0});
    // The block is laid out again before sending, so the command holds the rectangle that t shows
    // afterward.
    b.Board.SetTextLines({"x", "yz"});
    ASSERT_EQ(b.Sent.size(), 1);
    const WhiteboardObject &t = b.Board.Object(0);
    EXPECT_EQ(b.Sent[0], TWBWriter(wbText)
                             .Byte(2)
                             .ShortString("x")
                             .ShortString("yz")
                             .ListHeader(1)
                             .Reference({okText, 2})
                             .Coordinate(t.Left)
                             .Coordinate(t.Top)
                             .Coordinate(t.Right)
                             .Coordinate(t.Bottom)
                             .Bytes());
}

TEST(WBSend, RestackAndDeleteSortTheSelection)
{
    TBoard b;
    for (int i = 1; i <= 4; ++i)
        b.Receive(ReceivedLine(i, {0, 0}, {i, i}));
    b.Board.SetSelection({3, 1});
    b.Board.SendToBack();
    EXPECT_EQ(b.Sent.last(), ListCommand(wbSendToBack, {}, 2, {{okLine, 2}, {okLine, 4}}));
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{2, 4, 1, 3}));
    EXPECT_EQ(b.Board.Selection(), (QList<int>{0, 1}));

    b.Board.BringToFront();
    EXPECT_EQ(b.Sent.last(), ListCommand(wbBringToFront, {}, 2, {{okLine, 4}, {okLine, 2}}));
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{1, 3, 2, 4}));

    b.Board.SetSelection({0, 2});
    // Delete also lists by descending index, and it clears the selection.
    b.Board.DeleteSelection();
    EXPECT_EQ(b.Sent.last(), ListCommand(wbDelete, {}, 2, {{okLine, 2}, {okLine, 1}}));
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{3, 4}));
    EXPECT_TRUE(b.Board.Selection().isEmpty());
}

TEST(WBSend, TwoClientsThroughTheServerStayInStep)
{
    TWBRelay relay(2);
    TWhiteBoard &a = relay.Boards[0], &c = relay.Boards[1];
    a.CurrentStyle.Pen.Width = 4;
    a.AddFreehand({{10, 10}, {20, 5}, {40, 30}});
    a.AddLine({100, 50}, {20, 10});
    a.AddRectangle({100, 50}, {20, 10});
    c.AddEllipse({5, 5}, {50, 50});
    a.CurrentStyle.Lines = {"hello", "world"};
    a.AddText({200, 200});
    relay.Pump();
    ASSERT_EQ(a.Count(), 5);
    ASSERT_EQ(c.Count(), 5);

    // The three selected objects take the new pen width and move by (5,-5), which SendMove
    // announces. The line at index 1 is then reshaped, and the rectangle at index 2 goes to the
    // back on both boards.
    a.SetSelection({0, 1, 2});
    a.SetPenWidth(7);
    a.MoveSelection(5, -5);
    a.SendMove();
    a.Reshape(1, {0, 0}, {30, 30});
    a.SetSelection({2});
    a.SendToBack();
    relay.Pump();

    // Each object has the same number, kind and geometry on both sides (order may differ only
    // where both created at once: the ellipse).
    for (const WhiteboardObject &o : a.Objects()) {
        // FindObject returns a negative index when no object has that kind and number.
        const int i = c.FindObject(o.Kind, o.Number);
        ASSERT_GE(i, 0) << int(o.Kind) << " " << o.Number;
        const WhiteboardObject &p = c.Object(i);
        EXPECT_GT(o.Number, 0);
        EXPECT_EQ(QRect(QPoint(o.Left, o.Top), QPoint(o.Right, o.Bottom)),
                  QRect(QPoint(p.Left, p.Top), QPoint(p.Right, p.Bottom)))
            << int(o.Kind);
        EXPECT_EQ(o.Points, p.Points) << int(o.Kind);
        if (o.Kind != okText) {
            // Text takes no pen colour commands, so its pen is left out of the comparison.
            EXPECT_EQ(o.Style.Pen, p.Style.Pen);
        }
        EXPECT_EQ(o.Style.Transparency, p.Style.Transparency);
    }
    EXPECT_EQ(a.Object(0).Kind, okRectangle);
    EXPECT_EQ(c.Object(0).Kind, okRectangle);
}

TEST(WBSend, TextCreationCarriesWhatFitsInOneByteLength)
{
    TWBRelay relay(2);
    relay.Boards[0].CurrentStyle.Lines = {QByteArray(200, 'a'), QByteArray(100, 'b')};
    // AddText sends the lines joined by CR LF as one short string, 302 bytes cut to 255, and the
    // creator keeps the cut text as well.
    relay.Boards[0].AddText({0, 0});
    relay.Pump();
    // Both copies keep the 255 bytes that the command carries: 200 + CR LF + 53.
    for (const TWhiteBoard &board : relay.Boards)
        EXPECT_EQ(board.Object(0).Style.Lines, (QList<QByteArray>{QByteArray(200, 'a'), QByteArray(53, 'b')}));
}

TEST(WBPictures, ChunksOfAtMost16384Bytes)
{
    // 40000 bytes split into 16384 + 16384 + 7232; a zero-byte picture still answers with one
    // empty chunk flagged last.
    const struct {
        uint32_t Size;
        QList<QPair<uint32_t, bool>> Chunks; // length and last flag
    } cases[] = {
        {16384, {{16384, true}}},
        {16385, {{16384, false}, {1, true}}},
        {40000, {{16384, false}, {16384, false}, {7232, true}}},
        {0, {{0, true}}},
    };
    for (const auto &c : cases) {
        TBoard b;
        b.Board.LoadFromBytes(FileWithPicture(c.Size));
        // Drops what the load itself sent, so only the answers remain.
        b.Sent.clear();
        uint32_t offset = 0;
        for (const auto &[length, last] : c.Chunks) {
            // Each request names the offset where the previous chunk ended and gets exactly one
            // chunk back.
            b.Receive(Request(1, offset));
            ASSERT_EQ(b.Sent.size(), 1);
            const QByteArray data = b.Board.Object(0).PictureData.mid(offset, length);
            EXPECT_EQ(b.Sent.takeFirst(), Chunk(1, last, offset, data)) << c.Size << " at " << offset;
            offset += length;
        }
        // Past the end, and for pictures it does not hold, it answers nothing.
        b.Receive(Request(1, c.Size + 1));
        b.Receive(Request(2, 0));
        EXPECT_TRUE(b.Sent.isEmpty());
    }
}

TEST(WBPictures, TransferBetweenTwoClients)
{
    TWBRelay relay(2);
    const QImage picture = TestPicture(500, 300);
    relay.Boards[0].AddPicture({400, 300}, {100, 50}, picture);
    relay.Pump();
    const WhiteboardObject &mine = relay.Boards[0].Object(0);
    const WhiteboardObject &theirs = relay.Boards[1].Object(0);
    EXPECT_TRUE(mine.PictureLoaded);
    EXPECT_TRUE(theirs.PictureLoaded);
    EXPECT_EQ(theirs.PictureData, mine.PictureData);
    EXPECT_GT(mine.PictureSize, 16384u * 2) << "the test wants several chunks";
    EXPECT_EQ(QRect(QPoint(theirs.Left, theirs.Top), QPoint(theirs.Right, theirs.Bottom)),
              QRect(QPoint(100, 50), QPoint(400, 300)));
    const QImage decoded = relay.Boards[1].ObjectImage(0);
    ASSERT_EQ(decoded.size(), picture.size());
    // The receiver decodes the JPEG bytes it was sent, within the WBMaxImagePixels limit.
    EXPECT_EQ(decoded, DecodeJpeg(mine.PictureData, WBMaxImagePixels));
    // The creator shows the bitmap that was placed.
    EXPECT_EQ(relay.Boards[0].ObjectImage(0), picture);
    // One request per chunk, no more.
    int requests = 0;
    for (const auto &[from, command] : relay.Log)
        requests += WBCommandCode(command) == wbPictureRequest;
    // Adding 16383 before dividing rounds up, so a 40000-byte picture would take 3 requests.
    EXPECT_EQ(requests, int((mine.PictureSize + 16383) / 16384));
}

TEST(WBPictures, ChunksOutsideThePictureAreDropped)
{
    TBoard b;
    // Receiving a picture at once requests its data from offset 0.
    b.Receive(ReceivedPicture(1, {0, 0, 10, 10}, 100));
    ASSERT_EQ(b.Sent, QList<QByteArray>{Request(1, 0)});
    b.Sent.clear();
    // A chunk is kept only if it starts exactly where the held bytes end, fits within the
    // announced size and carries as many bytes as it claims. Each of the five below breaks one of
    // these rules and is dropped without any request.
    const QByteArray ten(10, 'x');
    b.Receive(Chunk(1, false, 20, ten));          // leaves a gap
    b.Receive(Chunk(1, false, 95, ten));          // runs past the announced size
    b.Receive(Chunk(1, false, 0, ten, 50));       // claims more bytes than it has
    b.Receive(Chunk(1, false, 0xFFFFFFF0u, ten)); // offset far outside
    b.Receive(Chunk(2, false, 0, ten));           // no such picture
    EXPECT_TRUE(b.Board.Object(0).PictureData.isEmpty());
    EXPECT_TRUE(b.Sent.isEmpty());

    // The first fitting chunk is stored, and the next request names offset 10.
    b.Receive(Chunk(1, false, 0, ten));
    EXPECT_EQ(b.Sent, QList<QByteArray>{Request(1, 10)});
    b.Receive(Chunk(1, false, 0, ten)); // a second holder's answer asks for nothing more
    EXPECT_EQ(b.Sent.size(), 1);
    // A last flag before all bytes are here is not believed.
    b.Receive(Chunk(1, true, 10, ten));
    EXPECT_FALSE(b.Board.Object(0).PictureLoaded);
    // The final 80 bytes make 20 + 80 = 100, and only now is the last flag accepted.
    b.Receive(Chunk(1, true, 20, QByteArray(80, 'y')));
    EXPECT_TRUE(b.Board.Object(0).PictureLoaded);
    EXPECT_EQ(b.Board.Object(0).PictureData.size(), 100);
    EXPECT_TRUE(b.Board.ObjectImage(0).isNull()); // not a JPEG: an empty image

    // A picture larger than a page takes is not created.
    b.Receive(ReceivedPicture(2, {0, 0, 10, 10}, WBMaxPictureBytes + 1));
    EXPECT_EQ(b.Board.Count(), 1);
}

TEST(WBFile, LoadNumbersEachKindFromOne)
{
    TBoard source;
    // Numbers 40 to 44 across two kinds show that loading ignores the saved numbers.
    source.Receive(ReceivedLine(40, {0, 0}, {10, 10}));
    source.Receive(ReceivedText(41, {5, 5}, "one"));
    source.Receive(ReceivedLine(42, {1, 0}, {10, 10}));
    source.Receive(ReceivedLine(43, {2, 0}, {10, 10}));
    source.Receive(ReceivedText(44, {5, 5}, "two"));
    const QByteArray file = source.Board.SaveToBytes();

    TBoard b;
    QList<uint32_t> reported;
    b.Board.OnCanvasColor = [&](uint32_t c) { reported.append(c); };
    b.Board.LoadFromBytes(file);
    // Loading numbers each kind from 1 in file order: the lines get 1, 2 and 3, the texts 1 and 2.
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{1, 1, 2, 3, 2}));
    // SkipCounter counts the creations the load sent; their number replies must not renumber the
    // loaded objects.
    EXPECT_EQ(b.Board.SkipCounter(), 5);
    ASSERT_EQ(b.Sent.size(), 6);
    // The load first sends a clear, code 7, then one creation per object.
    EXPECT_EQ(b.Sent[0], QByteArray("WB\x07"));
    const uint8_t codes[] = {wbCreateLine, wbCreateText, wbCreateLine, wbCreateLine, wbCreateText};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(WBCommandCode(b.Sent[i + 1]), codes[i]);
    // A line goes out with its current geometry.
    EXPECT_EQ(b.Sent[3], TWBWriter(wbCreateLine)
                             .Color(0x80)
                             .Byte(3)
                             .Byte(255)
                             .Coordinate(1)
                             .Coordinate(0)
                             .Coordinate(10)
                             .Coordinate(10)
                             .Bytes());
    EXPECT_EQ(reported, (QList<uint32_t>{clWhite, clWhite}));

    // The replies to these creations are swallowed one by one.
    b.Receive(WBObjectNumberReply(99));
    EXPECT_EQ(b.Board.SkipCounter(), 4);
    EXPECT_EQ(b.Numbers(), (QList<int32_t>{1, 1, 2, 3, 2}));
}

TEST(WBFile, LoadedPicturesAskForTheirData)
{
    TBoard b;
    b.Board.LoadFromBytes(FileWithPicture(10));
    // A clear, the picture's creation with corners in left, top, right, bottom order, and a
    // request for its own data from offset 0.
    ASSERT_EQ(b.Sent.size(), 3);
    EXPECT_EQ(b.Sent[1], TWBWriter(wbCreatePicture)
                             .Byte(255)
                             .Coordinate(10)
                             .Coordinate(10)
                             .Coordinate(50)
                             .Coordinate(50)
                             .Number(10)
                             .Bytes());
    EXPECT_EQ(b.Sent[2], Request(1, 0));
}

TEST(WBFile, SaveAndLoadKeepEveryObject)
{
    TWBRelay relay(2);
    TWhiteBoard &a = relay.Boards[0];
    a.CurrentStyle.Pen = {0x0000FF, 5, WBPenModeCopy, WBPenStyleSolid};
    a.CurrentStyle.Brush = {0x00FF00, bsDiagCross};
    a.CurrentStyle.Font = {"DejaVu Serif", 17, 0x112233, {false, true, true, false}};
    a.CurrentStyle.Transparency = 102;
    a.AddFreehand({{3, 4}, {50, 60}, {10, 80}});
    a.AddLine({30, 40}, {5, 6});
    a.AddRectangle({30, 40}, {5, 6});
    a.AddEllipse({300, 400}, {50, 60});
    a.CurrentStyle.Lines = {"line one", "", "line three"};
    a.AddText({70, 80});
    // The picture is added last, so ObjectImage(5) below refers to it.
    a.AddPicture({0, 0}, {64, 48}, TestPicture(64, 48));
    a.ChangeCanvasColor(0x0A0B0C);
    relay.Pump();
    const QByteArray file = a.SaveToBytes();

    TBoard b;
    b.Board.LoadFromBytes(file);
    ASSERT_EQ(b.Board.Count(), a.Count());
    EXPECT_EQ(b.Board.CanvasColor(), 0x0A0B0Cu);
    for (int i = 0; i < a.Count(); ++i) {
        const WhiteboardObject &x = a.Object(i), &y = b.Board.Object(i);
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_EQ(QRect(QPoint(x.Left, x.Top), QPoint(x.Right, x.Bottom)),
                  QRect(QPoint(y.Left, y.Top), QPoint(y.Right, y.Bottom)));
        EXPECT_EQ(x.Points, y.Points) << i;
        EXPECT_EQ(x.Style, y.Style) << i;
        EXPECT_EQ(x.PictureData, y.PictureData);
        EXPECT_EQ(x.PictureLoaded, y.PictureLoaded);
    }
    EXPECT_EQ(b.Board.ObjectImage(5).size(), QSize(64, 48));
    // Saving what was loaded gives the same bytes but for the new numbers.
    EXPECT_EQ(b.Board.SaveToBytes().size(), file.size());
}

TEST(WBFile, DamagedFilesLeaveThePageAlone)
{
    TBoard source;
    source.Receive(ReceivedFreehand(1, 0, 0, {{0, 0}, {5, 5}}));
    source.Receive(ReceivedText(1, {0, 0}, "text"));
    source.Receive(ReceivedShape(wbReceivedEllipse, 1, {0, 0}, {9, 9}));
    const QByteArray file = source.Board.SaveToBytes();
    // The last four bytes follow the objects and hold the canvas colour, so a cut at or after that
    // point still loads.
    const qsizetype objectsEnd = file.size() - 4;

    TBoard b;
    b.Receive(ReceivedLine(77, {0, 0}, {5, 5}));
    for (qsizetype n = 0; n < file.size(); ++n) {
        const QByteArray cut = file.left(n);
        if (n >= objectsEnd)
            continue; // a file may end after its objects
        // Every shorter cut must throw EWhiteBoard with the same message.
        try {
            b.Board.LoadFromBytes(cut);
            ADD_FAILURE() << "a file cut at " << n << " loaded";
        } catch (const EWhiteBoard &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid WhiteBoard file"));
        }
    }
    EXPECT_EQ(b.Numbers(), QList<int32_t>{77});
    EXPECT_TRUE(b.Sent.isEmpty());

    // Lying counts and lengths, and values no page has.
    const auto patched = [&](qsizetype at, quint32 value) {
        QByteArray f = file;
        for (int i = 0; i < 4; ++i)
            f[at + i] = char(value >> (8 * i));
        return f;
    };
    // Offset 6 follows the six-byte header; the other offsets point into the first object, as
    // their notes say.
    const QList<QByteArray> lies = {
        patched(6, 0x7FFFFFFF),           // object count
        patched(6, 0xFFFFFFFF),           // negative count
        patched(10 + 4 + 16 + 4, 1000),   // pen width beyond a byte
        patched(10 + 4 + 16 + 16 + 4, 9), // brush style
        patched(10 + 4, 0x7FFFFFFF),      // a coordinate far off the page
        QByteArray("WB1.1#") + file.mid(6),
        QByteArray("WB1.0"),
    };
    for (const QByteArray &lie : lies)
        EXPECT_THROW(b.Board.LoadFromBytes(lie), EWhiteBoard);
    EXPECT_EQ(b.Numbers(), QList<int32_t>{77});
    EXPECT_TRUE(b.Sent.isEmpty());

    // The file's end after the objects: no canvas colour, the page stays white.
    b.Board.LoadFromBytes(file.left(objectsEnd));
    EXPECT_EQ(b.Board.Count(), 3);
}

TEST(WBFile, TextTooLongForTheFormat)
{
    TBoard b;
    b.Receive(ReceivedText(1, {0, 0}, "x"));
    b.Board.SetSelection({0});
    b.Board.SetTextLines({QByteArray(255, 'a')});
    // 300 lines of 250 bytes come to 75000 bytes, more than the 65535 the file's string length
    // allows.
    QList<QByteArray> lines(300, QByteArray(250, 'b'));
    WhiteboardObject o = b.Board.Object(0);
    o.Style.Lines = lines;
    try {
        WriteWhiteboardFile({o}, clWhite);
        ADD_FAILURE() << "saved";
    } catch (const EWhiteBoard &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("String is longer than 65535 chars"));
    }
}

TEST(WBFile, OpenNeedsASendHandlerAndCloseEmpties)
{
    // Open throws while OnSendCommand is unset.
    TWhiteBoard board;
    try {
        board.Open();
        ADD_FAILURE() << "opened";
    } catch (const EWhiteBoard &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Send-Command not assigned on non-socket version"));
    }
    int connects = 0, disconnects = 0;
    board.OnSendCommand = [](const QByteArray &) {};
    board.OnConnect = [&] { ++connects; };
    board.OnDisconnect = [&] { ++disconnects; };
    board.Receive(ReceivedLine(1, {0, 0}, {3, 3}));
    // Open empties the page, dropping the line received before it, and calls OnConnect; Close
    // empties the page again and calls OnDisconnect.
    board.Open();
    EXPECT_EQ(board.Count(), 0);
    board.Receive(ReceivedLine(1, {0, 0}, {3, 3}));
    board.Close();
    EXPECT_EQ(board.Count(), 0);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
}

TEST(WBExport, FormatFollowsTheExtension)
{
    QTemporaryDir dir;
    TBoard b;
    // Width and Height set the size of the exported page.
    b.Board.Width = 120;
    b.Board.Height = 80;
    b.Board.SetCanvasColor(0x00FFFF);                                         // yellow
    b.Receive(ReceivedShape(wbReceivedRectangle, 1, {20, 20}, {100, 60}, 1)); // red pen, F5F5F5 brush
    b.Receive(ReceivedLine(1, {0, 79}, {119, 79}, 1, 0xFF0000));              // blue

    const struct {
        const char *Name;
        const char *Format;
        int Tolerance;
    } cases[] = {{"page.bmp", "bmp", 0},    {"page.JPG", "jpeg", 24}, {"page.Gif", "gif", 16},
                 {"page.jpeg", "jpeg", 24}, {"page.PNG", "png", 0},   {"page", "bmp", 0}};
    for (const auto &c : cases) {
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        b.Board.Export(name);
        QImageReader reader(name);
        // Reading the format from the content checks what was actually written, not the file name.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(c.Format)) << c.Name;
        const QImage image = reader.read();
        ASSERT_EQ(image.size(), QSize(120, 80)) << c.Name;
        const auto near = [&](QPoint p, QRgb expected) {
            const QRgb got = image.pixel(p);
            EXPECT_NEAR(qRed(got), qRed(expected), c.Tolerance) << c.Name << " " << p.x() << "," << p.y();
            EXPECT_NEAR(qGreen(got), qGreen(expected), c.Tolerance) << c.Name;
            EXPECT_NEAR(qBlue(got), qBlue(expected), c.Tolerance) << c.Name;
        };
        near({5, 5}, qRgb(255, 255, 0));     // canvas
        near({60, 40}, qRgb(245, 245, 245)); // brush
        if (c.Tolerance == 0) {
            near({20, 30}, qRgb(255, 0, 0)); // pen
            near({60, 79}, qRgb(0, 0, 255)); // line
        }
    }
}

TEST(WBExport, TransparencyBlendsWithThePage)
{
    TBoard b;
    b.Board.Width = 40;
    b.Board.Height = 40;
    b.Board.SetCanvasColor(0x000000);
    b.Receive(ReceivedShape(wbReceivedRectangle, 1, {5, 5}, {35, 35}, 1));
    b.Receive(ListCommand(wbTransparency, QByteArray(1, char(102)), 1, {{okRectangle, 1}}));
    const QImage page = b.Board.ComposePage(QSize(40, 40));
    // (245 * 102 + 0 * 153) / 255 = 98
    EXPECT_NEAR(qRed(page.pixel(20, 20)), 98, 2);
    // Outside the rectangle the black canvas is untouched.
    EXPECT_EQ(page.pixel(2, 2) & 0xFFFFFF, 0u);
}

TEST(WBExport, PicturesWaitingForDataShowAPlaceholder)
{
    TBoard b;
    b.Receive(ReceivedPicture(1, {10, 10, 60, 40}, 1000));
    // The picture announces 1000 bytes that never arrive, so only its placeholder is drawn.
    const QImage page = b.Board.ComposePage(QSize(80, 60));
    EXPECT_EQ(page.pixel(10, 20) & 0xFFFFFF, 0u); // black outline
    EXPECT_EQ(page.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}
