/*
 * Tests the own-picture code. DrawOwnPicture crops or resamples a source into a 120 x 90 picture
 * around a centre at a percentage scale, filling whatever lies outside the source with a
 * background colour. TOwnPicture keeps the source and the view state and redraws on button steps,
 * moves and resets. EncodeJpegPicture produces the JPEG that PictureUploadBody places into a form
 * body. The quadrant picture makes position errors visible by colour, Distance compares colours
 * channel by channel, and FirstQuantTable reads the encoder's quantisation table back out of the
 * file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client/OwnPicture.h"

namespace {

const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255), White = qRgb(255, 255, 255);
const QRgb Yellow = qRgb(255, 255, 0);

// 200 x 150: red, green / blue, white quadrants meeting at (100, 75).
QImage Quadrants()
{
    QImage image(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 75 ? (x < 100 ? Red : Green) : (x < 100 ? Blue : White));
    return image;
}

int Distance(QRgb a, QRgb b)
{
    // The largest difference over the three channels, so a tolerance of 2 bounds the error of
    // every channel.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The colour in hex without alpha, for failure messages.
std::string Hex(QRgb c) { return QString::number(c & 0xFFFFFF, 16).toStdString(); }

} // namespace

TEST(OwnPictureDrawing, FullScaleIsTheCentredCropOfThePicturesSize)
{
    const QImage source = Quadrants();
    // Scale 100 shows 120 x 90 source pixels one to one, from x 100 - 60 = 40 and y 75 - 45 = 30.
    const QImage picture = DrawOwnPicture(source, 100, 75, 100, Yellow);
    ASSERT_EQ(picture.size(), QSize(120, 90));
    EXPECT_EQ(picture, source.copy(40, 30, 120, 90));
}

// One pixel in a row across the red/green border: where the border lands tells the magnification.
TEST(OwnPictureDrawing, SmallerScalesMagnifyAroundTheCentre)
{
    const QImage source = Quadrants();
    struct TCase {
        int X, Scale;
        int LastRed; // picture column of the last red pixel in row 0
    };
    // Seen width 120 * scale / 100 from x - w/2: the border at source x 100.
    const TCase cases[] = {{90, 100, 69}, {90, 50, 79}, {100, 50, 59}, {110, 20, 9}, {70, 100, 89}};
    for (const TCase &c : cases) {
        const QImage picture = DrawOwnPicture(source, c.X, 75, c.Scale, Yellow);
        EXPECT_EQ(picture.pixel(c.LastRed, 0), Red) << "x " << c.X << " scale " << c.Scale;
        EXPECT_EQ(picture.pixel(c.LastRed + 1, 0), Green) << "x " << c.X << " scale " << c.Scale;
        // Row 89 lies below the horizontal border in every case, so column 0 of that row is blue.
        EXPECT_EQ(picture.pixel(0, 89), Blue);
    }
}

TEST(OwnPictureDrawing, WhatLiesOutsideTheSourceShowsTheBackground)
{
    const QImage source = Quadrants();
    // Centre on the source's top-left corner: the top and left halves lie outside.
    QImage picture = DrawOwnPicture(source, 0, 0, 100, Yellow);
    // At scale 100 the picture starts at source (-60, -45), so source (0, 0) lands at picture (60,
    // 45) and everything above or left of it is background.
    EXPECT_EQ(picture.pixel(0, 0), Yellow);
    EXPECT_EQ(picture.pixel(59, 89), Yellow);
    EXPECT_EQ(picture.pixel(119, 44), Yellow);
    EXPECT_EQ(picture.pixel(60, 45), Red) << "the source's own corner pixel";
    EXPECT_EQ(picture.pixel(119, 89), Red);
    // Half size: centre on the bottom-right corner, magnified twice.
    picture = DrawOwnPicture(source, 200, 150, 50, Yellow);
    // The seen area is 60 x 45, starting at (200 - 30, 150 - 45 / 2) = (170, 128) with the half
    // rounded down. Source (199, 149) covers picture columns 58..59 and rows 42..43, so one pixel
    // further on is background.
    EXPECT_EQ(picture.pixel(59, 43), White);
    EXPECT_EQ(picture.pixel(60, 44), Yellow);
}

TEST(OwnPictureDrawing, LargerScalesShowMoreResampledOverTheBackground)
{
    const QImage source = Quadrants();
    // Scale 200: the 200 x 150 source lies in a 240 x 180 rectangle at (20, 15), shrunk by half.
    const QImage picture = DrawOwnPicture(source, 100, 75, 200, Yellow);
    ASSERT_EQ(picture.size(), QSize(120, 90));
    const struct {
        int X, Y;
        QRgb Colour;
    } expected[] = {{2, 2, Yellow},  {117, 87, Yellow}, {60, 2, Yellow}, {30, 25, Red},
                    {90, 25, Green}, {30, 65, Blue},    {90, 65, White}, {20, 20, Red}};
    // Every point lies well inside a quadrant or the margin, and a tolerance of 2 allows for
    // resampling.
    for (const auto &e : expected)
        EXPECT_LE(Distance(picture.pixel(e.X, e.Y), e.Colour), 2)
            << e.X << "," << e.Y << " is " << Hex(picture.pixel(e.X, e.Y));
    // The border between red and green is blended over a few pixels, not cut.
    const QRgb border = picture.pixel(60, 25);
    EXPECT_GT(qRed(border), 25);
    EXPECT_GT(qGreen(border), 25);
    // The source's edge is softened too: the kernel reaches beyond the pixel it lands on.
    const QRgb edge = picture.pixel(10, 30);
    EXPECT_GT(Distance(edge, Yellow), 20);
    EXPECT_GT(Distance(edge, Red), 20);
}

TEST(OwnPictureDrawing, TheBSplineResamplerKeepsAnEvenColourAndIsSymmetric)
{
    // The weights at -1, 0 and 1 add up to 1/6 + 2/3 + 1/6 = 1, which is why an even colour below
    // must come out unchanged.
    EXPECT_DOUBLE_EQ(BSplineFilter(0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(BSplineFilter(1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(BSplineFilter(-1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(BSplineFilter(2), 0.0);
    EXPECT_DOUBLE_EQ(BSplineFilter(0.5), BSplineFilter(-0.5));

    // Sources larger and smaller than 120 x 90, including one a single column wider, must all give
    // exactly the input colour, edges included.
    for (const QSize from : {QSize(333, 251), QSize(50, 40), QSize(121, 90), QSize(1200, 900)}) {
        QImage even(from, QImage::Format_RGB32);
        even.fill(qRgb(13, 200, 77));
        const QImage out = ResampleBSpline(even, 120, 90);
        ASSERT_EQ(out.size(), QSize(120, 90));
        QImage expected(120, 90, QImage::Format_RGB32);
        expected.fill(qRgb(13, 200, 77));
        EXPECT_EQ(out, expected) << from.width() << "x" << from.height();
    }

    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    for (const QSize from : {QSize(317, 203), QSize(60, 45)}) {
        QImage noise(from, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(random() % 256, random() % 256, random() % 256));
        const QImage out = ResampleBSpline(noise, 120, 90);
        // Mirroring the input must mirror the output exactly, so the sample positions and weights
        // are symmetric about the centre.
        EXPECT_EQ(ResampleBSpline(noise.mirrored(true, false), 120, 90), out.mirrored(true, false));
        EXPECT_EQ(ResampleBSpline(noise.mirrored(false, true), 120, 90), out.mirrored(false, true));
    }
}

TEST(OwnPictureView, ZoomStepsRoundHalvesToEvenAndMoveAtLeastOne)
{
    const struct {
        int Scale, Tag, Next;
    } cases[] = {
        {100, 5, 95},    {100, 6, 105},  {30, 5, 28},    {50, 6, 52}, {70, 6, 74},
        {19, 5, 18},     {10, 6, 11},    {12, 6, 13},    {11, 5, 10}, {10, 5, 10},
        {1000, 6, 1000}, {999, 6, 1049}, {1000, 5, 950}, {14, 5, 13}, {100, 4, 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZoomStep(c.Scale, c.Tag), c.Next) << c.Scale << " tag " << c.Tag;
}

TEST(OwnPictureView, ButtonsMoveTheCentreAndResetReturns)
{
    TOwnPicture editor;
    QSignalSpy changed(&editor, &TOwnPicture::Changed);
    EXPECT_FALSE(editor.Step(1)) << "nothing to move before a picture is imported";
    EXPECT_FALSE(editor.CanMoveAndZoom());
    ASSERT_TRUE(editor.Import(Quadrants()));
    EXPECT_TRUE(editor.CanMoveAndZoom());
    EXPECT_EQ(editor.Picture(), Quadrants().copy(40, 30, 120, 90));
    // Tags 1 to 4 move the centre one pixel down, up, right and left; tags 5 and 6 zoom. Each step
    // starts from the state the previous one left.
    const struct {
        int Tag, X, Y, Scale;
    } steps[] = {{1, 100, 76, 100}, {2, 100, 75, 100}, {3, 101, 75, 100},
                 {4, 100, 75, 100}, {5, 100, 75, 95},  {6, 100, 75, 100}};
    for (const auto &s : steps) {
        ASSERT_TRUE(editor.Step(s.Tag));
        EXPECT_EQ(editor.CenterX(), s.X) << "tag " << s.Tag;
        EXPECT_EQ(editor.CenterY(), s.Y) << "tag " << s.Tag;
        EXPECT_EQ(editor.Scale(), s.Scale) << "tag " << s.Tag;
    }
    editor.Step(3);
    EXPECT_EQ(editor.Picture(), Quadrants().copy(41, 30, 120, 90)) << "the centre one to the right";
    // MoveBy is relative: from (101, 75) by (-11, 5) to (90, 80), whose crop starts at (30, 35).
    editor.MoveBy(-11, 5);
    EXPECT_EQ(editor.Picture(), Quadrants().copy(30, 35, 120, 90));
    editor.SetBackground(Yellow);
    editor.SetView(0, 0, 100);
    EXPECT_EQ(editor.Picture().pixel(0, 0), Yellow);
    // Reset returns to the centred view at scale 100 that Import set up.
    editor.Reset();
    EXPECT_EQ(editor.Picture(), Quadrants().copy(40, 30, 120, 90));
    EXPECT_EQ(editor.Background(), Yellow) << "the background stays";
    // The import, the steps, the moves and the view changes all emit Changed; only a lower bound
    // is fixed.
    EXPECT_GE(changed.count(), 10);

    EXPECT_FALSE(editor.Import(QImage())) << "a null picture changes nothing";
    // A source one pixel wider than MaxOwnPictureSourceSide is refused like a null picture, and
    // the earlier source stays.
    EXPECT_FALSE(editor.Import(QImage(MaxOwnPictureSourceSide + 1, 10, QImage::Format_RGB32)));
    EXPECT_EQ(editor.Source().size(), QSize(200, 150));

    // A snapshot is scaled whole to 120 x 90 rather than cropped, and while it shows, the view
    // cannot be moved or zoomed.
    editor.ShowSnapshot(Quadrants());
    EXPECT_EQ(editor.Kind(), TOwnPicture::TKind::Snapshot);
    EXPECT_FALSE(editor.CanMoveAndZoom());
    EXPECT_EQ(editor.Picture().size(), QSize(120, 90));
    EXPECT_LE(Distance(editor.Picture().pixel(5, 5), Red), 2) << "a snapshot is stretched whole";
    EXPECT_LE(Distance(editor.Picture().pixel(114, 84), White), 2);
}

TEST(OwnPictureView, FilesAreReadByContentAndBadOnesRefused)
{
    QTemporaryDir dir;
    // The .dat name means the format must be found from the content, not from the extension.
    const QString png = dir.filePath(QStringLiteral("picture.dat"));
    ASSERT_TRUE(Quadrants().save(png, "PNG"));
    TOwnPicture editor;
    EXPECT_TRUE(editor.ImportFile(png));
    EXPECT_EQ(editor.Source(), Quadrants());

    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A .jpg file whose bytes are not a picture must fail with an error text.
    junk.write("\xFF\xD8 this is no picture");
    junk.close();
    QString error;
    EXPECT_FALSE(editor.ImportFile(junk.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(editor.Source(), Quadrants()) << "a failed import keeps the picture";

    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    QImage big(MaxOwnPictureSourceSide + 1, 8, QImage::Format_RGB32);
    big.fill(Red);
    ASSERT_TRUE(big.save(huge, "PNG"));
    EXPECT_FALSE(editor.ImportFile(huge, &error));
    // The error text names the size limit.
    EXPECT_TRUE(error.contains(QString::number(MaxOwnPictureSourceSide)));
}

namespace {

// The quantisation table for luminance of the JPEG standard (Annex K), in natural order, and the
// zig-zag order in which DQT segments hold it.
const int StandardLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The first 8-bit quantisation table of a JPEG file, in zig-zag order.
QList<int> FirstQuantTable(const QByteArray &jpeg)
{
    // Finds the first DQT marker. The byte at offset 4 holds the precision in its high nibble, so
    // 0 means 8-bit entries, and the 64 entries follow at offset 5. Returns an empty list when
    // there is no marker, when too few bytes remain, or when the table is 16-bit.
    const qsizetype at = jpeg.indexOf("\xFF\xDB");
    if (at < 0 || at + 5 + 64 > jpeg.size() || (uint8_t(jpeg[at + 4]) >> 4) != 0)
        return {};
    QList<int> table;
    for (int i = 0; i < 64; ++i)
        table << uint8_t(jpeg[at + 5 + i]);
    return table;
}

} // namespace

TEST(OwnPictureJpeg, QualityNinetyInTwentyFourBitsRoundTrips)
{
    const QImage picture = DrawOwnPicture(Quadrants(), 100, 75, 200, Yellow);
    const QByteArray jpeg = EncodeJpegPicture(picture);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));

    // Quality q scales the standard tables by (200 - 2q) percent, rounded, at least 1.
    QList<int> expected;
    for (int i = 0; i < 64; ++i)
        expected << std::max(1, (StandardLuminance[ZigZag[i]] * (200 - 2 * OwnPictureJpegQuality) + 50) / 100);
    EXPECT_EQ(FirstQuantTable(jpeg), expected);

    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(120, 90));
    EXPECT_FALSE(back.isGrayscale());
    // Three components, one frame header: SOF0 with 3 components.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    ASSERT_GE(sof, 0);
    // In SOF0 the component count sits 9 bytes after the marker, behind the length, the precision,
    // the height and the width.
    EXPECT_EQ(uint8_t(jpeg[sof + 9]), 3);
    long total = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            total += Distance(back.pixel(x, y), picture.pixel(x, y));
    EXPECT_LT(total / (120 * 90), 10) << "quality 90 stays close to the picture";
    EXPECT_LE(Distance(back.pixel(30, 25), Red), 8);
    EXPECT_LE(Distance(back.pixel(90, 65), White), 8);

    // A null image encodes to no bytes, and a TOwnPicture with nothing imported has no JPEG.
    EXPECT_TRUE(EncodeJpegPicture(QImage()).isEmpty());
    TOwnPicture empty;
    EXPECT_TRUE(empty.Jpeg().isEmpty());
}

TEST(OwnPictureUpload, TheFormBodyInItsOrder)
{
    // The fields come in a fixed order. The type is 1 for the false flag and 2 for true.
    // Upload_Size counts the raw bytes, and the file goes in as upper-case hex.
    const QByteArray jpeg("\xFF\xD8\x01\xab\xFF\xD9", 6);
    EXPECT_EQ(PictureUploadBody(QStringLiteral("u1"), QStringLiteral("p&w"), false, jpeg),
              QByteArray("Upload_name=u1&Upload_pass=p&w&Upload_type=1&Upload_Size=6&Upload_File=FFD801ABFFD9"));
    EXPECT_EQ(PictureUploadBody(QStringLiteral("op1"), QStringLiteral("x"), true, {}),
              QByteArray("Upload_name=op1&Upload_pass=x&Upload_type=2&Upload_Size=0&Upload_File="));
}
