// The viewer's grid and picture from command 19 payloads, which are outside input: the setup's
// numbers and sizes, tiles inside and outside the area, undecodable and oversized pictures, and the
// first picture of the whole area.
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "panoview/GifTileEncoder.h"
#include "panoview/JpegTileEncoder.h"
#include "panoview/PanoviewViewer.h"

namespace {

// QByteArray(const char*) stops at the first NUL, so a payload that needs an embedded NUL uses the
// constructor that takes a length.
QByteArray P(const char *text) { return QByteArray(text); }

// Fills width × height pixels with one colour, with a stride equal to width, and returns the
// encoder's output bytes. The count is computed in size_t so that large sizes do not overflow an
// int.
QByteArray Encoded(ITileEncoder &encoder, int width, int height, uint32_t rgb)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), rgb);
    std::vector<uint8_t> out;
    encoder.Encode({pixels.data(), width, height, width}, out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

QByteArray Gif(int width, int height, uint32_t rgb)
{
    TGifTileEncoder encoder(TGifMode::Lzw);
    return Encoded(encoder, width, height, rgb);
}

// A GIF whose header claims a picture of 60000 x 60000.
QByteArray HugeGif()
{
    // Bytes 0x60, 0xEA read little-endian give 0xEA60 = 60000. Offsets 6 and 8 are the GIF logical
    // screen width and height. The other two offsets treat the output as a 7-byte screen
    // descriptor, then a 96-byte colour table, then the image descriptor, whose width is at +5 and
    // height at +7.
    QByteArray g = Gif(4, 4, 0xFF0000);
    for (const int at : {6, 8, 6 + 7 + 96 + 5, 6 + 7 + 96 + 7}) {
        g[at] = char(0x60);
        g[at + 1] = char(0xEA);
    }
    return g;
}

// Masking off alpha lets the checks compare plain 0xRRGGBB values.
QRgb Pixel(const TPanoviewViewer &v, int x, int y) { return v.Picture().pixel(x, y) & 0xFFFFFF; }

} // namespace

TEST(PanoviewViewer, SetupTakesOnlyWellFormedSizesInRange)
{
    const struct {
        QByteArray Payload;
        bool Accepted;
        int Columns, Rows;
    } cases[] = {
        {P("2\xFF"
           "800\xFF"
           "540"),
         true, 4, 17},
        {QByteArray("1\xFF"
                    "256\xFF"
                    "32\0",
                    11),
         true, 1, 1},
        {P("2\xFF"
           "8192\xFF"
           "1"),
         true, 32, 1},
        {P("2\xFF"
           "257\xFF"
           "33\xFF"),
         true, 2, 2},
        {P("2\xFF"
           "0\xFF"
           "540"),
         false, 0, 0},
        {P("2\xFF"
           "8193\xFF"
           "10"),
         false, 0, 0},
        {P("2\xFF"
           "800\xFF"
           "0"),
         false, 0, 0},
        {P("2\xFF"
           "1234567890\xFF"
           "10"),
         false, 0, 0},
        {P("2\xFF"
           "000000000800\xFF"
           "10"),
         false, 0, 0},
        {P("2\xFF"
           "-5\xFF"
           "10"),
         false, 0, 0},
        {P("2\xFF"
           "800"),
         false, 0, 0},
        {P("2\xFF"
           "80a\xFF"
           "10"),
         false, 0, 0},
        {P("2\xFF"
           "800\xFF"
           "540junk"),
         false, 0, 0},
        {P("\xFF"
           "800\xFF"
           "540"),
         false, 0, 0},
        {P(""), false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Payload.toHex().toStdString());
        TPanoviewViewer v;
        // Each case starts from a valid 100 × 100 JPEG grid, so a refusal can be checked to leave
        // that grid in place.
        ASSERT_TRUE(v.Setup(P("1\xFF"
                              "100\xFF"
                              "100")));
        EXPECT_EQ(v.Setup(c.Payload), c.Accepted);
        if (c.Accepted) {
            EXPECT_EQ(v.Columns(), c.Columns);
            EXPECT_EQ(v.Rows(), c.Rows);
        } else {
            // The grid before stays.
            EXPECT_EQ(v.Picture().size(), QSize(100, 100));
            EXPECT_EQ(v.Encoding(), 1);
        }
    }
}

TEST(PanoviewViewer, TilesLandOnlyInsideTheArea)
{
    TPanoviewViewer v;
    // A tile payload is x and y separated by 0xFF, followed by the picture. Without a grid, every
    // tile is refused.
    EXPECT_FALSE(v.ApplyTile(P("0\xFF"
                               "0\xFF") +
                             Gif(256, 32, 0xFF0000)))
        << "before the setup";
    ASSERT_TRUE(v.Setup(P("2\xFF"
                          "800\xFF"
                          "540")));
    QSignalSpy applied(&v, &TPanoviewViewer::TileApplied);

    // The last tile shows 32 x 28 of its pixels.
    ASSERT_TRUE(v.ApplyTile(P("768\xFF"
                              "512\xFF") +
                            Gif(256, 32, 0xFF0000)));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.takeFirst().at(0).toRect(), QRect(768, 512, 32, 28));
    EXPECT_EQ(Pixel(v, 799, 539), 0xFF0000u);
    // The pixel just left of the tile keeps the grid's initial black.
    EXPECT_EQ(Pixel(v, 767, 539), 0u);

    // Each payload here must be refused without emitting TileApplied and without changing any
    // pixel.
    const struct {
        const char *Name;
        QByteArray Payload;
    } ignored[] = {
        {"x at the width", P("800\xFF"
                             "0\xFF") +
                               Gif(256, 32, 0x00FF00)},
        {"y at the height", P("0\xFF"
                              "540\xFF") +
                                Gif(256, 32, 0x00FF00)},
        {"ten digits", P("0000000000\xFF"
                         "0\xFF") +
                           Gif(256, 32, 0x00FF00)},
        {"no digits", P("\xFF"
                        "0\xFF") +
                          Gif(256, 32, 0x00FF00)},
        {"a sign", P("-0\xFF"
                     "0\xFF") +
                       Gif(256, 32, 0x00FF00)},
        {"no picture", P("0\xFF"
                         "0\xFF")},
        {"not a picture", P("0\xFF"
                            "0\xFF"
                            "GIF89a\x01\x02garbage")},
        {"a cut picture", P("0\xFF"
                            "0\xFF") +
                              Gif(256, 32, 0x00FF00).left(40)},
        {"larger than a tile", P("0\xFF"
                                 "0\xFF") +
                                   HugeGif()},
        {"a JPEG when GIF was announced",
         [] {
             TJpegTileEncoder jpeg;
             return P("0\xFF"
                      "0\xFF") +
                    Encoded(jpeg, 256, 32, 0x00FF00);
         }()},
    };
    for (const auto &c : ignored) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(v.ApplyTile(c.Payload));
    }
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(Pixel(v, 0, 0), 0u);
    EXPECT_EQ(Pixel(v, 799, 539), 0xFF0000u);

    // A smaller tile is applied at its size.
    ASSERT_TRUE(v.ApplyTile(P("10\xFF"
                              "20\xFF") +
                            Gif(5, 3, 0x0000FF)));
    EXPECT_EQ(applied.takeFirst().at(0).toRect(), QRect(10, 20, 5, 3));
    EXPECT_EQ(Pixel(v, 14, 22), 0x0000FFu);
}

TEST(PanoviewViewer, FirstPictureIsAJpegOfTheWholeArea)
{
    // The first picture is a JPEG even when GIF was announced. Its payload carries x, y, width and
    // height before the picture bytes.
    for (const int encoding : {1, 2}) {
        SCOPED_TRACE(encoding);
        TPanoviewViewer v;
        ASSERT_TRUE(v.Setup(QByteArray::number(encoding) + P("\xFF"
                                                             "300\xFF"
                                                             "70")));
        v.ExpectFirstPicture();
        QImage area(300, 70, QImage::Format_RGB32);
        area.fill(QColor(0x20, 0x80, 0xF0));
        // Format_RGB32 stores bytes as BGRX on little-endian machines, which matches TJPF_BGRX.
        // Quality 90 with 4:2:0 subsampling keeps a flat colour within the tolerance of 8.
        tjhandle tj = tjInitCompress();
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj, area.constBits(), 300, int(area.bytesPerLine()), 70, TJPF_BGRX, &jpeg, &size,
                              TJSAMP_420, 90, 0),
                  0);
        const QByteArray picture(reinterpret_cast<const char *>(jpeg), qsizetype(size));
        tjFree(jpeg);
        tjDestroy(tj);

        // A cut picture is refused and leaves the first picture still pending.
        EXPECT_FALSE(v.ApplyTile(P("0\xFF"
                                   "0\xFF"
                                   "300\xFF"
                                   "70\xFF") +
                                 picture.left(20)));
        EXPECT_TRUE(v.FirstPicturePending());
        ASSERT_TRUE(v.ApplyTile(P("0\xFF"
                                  "0\xFF"
                                  "300\xFF"
                                  "70\xFF") +
                                picture));
        EXPECT_FALSE(v.FirstPicturePending());
        const QColor c = v.Picture().pixelColor(299, 69);
        EXPECT_NEAR(c.red(), 0x20, 8);
        EXPECT_NEAR(c.green(), 0x80, 8);
        EXPECT_NEAR(c.blue(), 0xF0, 8);

        // A picture larger than the area is refused before it is decoded.
        ASSERT_TRUE(v.Setup(QByteArray::number(encoding) + P("\xFF"
                                                             "100\xFF"
                                                             "70")));
        EXPECT_FALSE(v.ApplyTile(P("0\xFF"
                                   "0\xFF"
                                   "300\xFF"
                                   "70\xFF") +
                                 picture));
    }
}

TEST(PanoviewViewer, JpegTilesWhenJpegWasAnnounced)
{
    TPanoviewViewer v;
    // 512 × 64 gives a 2 × 2 grid. The tile at (256, 32) fills the bottom-right cell, so (300, 40)
    // turns white while (255, 31) stays black.
    ASSERT_TRUE(v.Setup(P("1\xFF"
                          "512\xFF"
                          "64")));
    TJpegTileEncoder jpeg;
    ASSERT_TRUE(v.ApplyTile(P("256\xFF"
                              "32\xFF") +
                            Encoded(jpeg, 256, 32, 0xFFFFFF)));
    EXPECT_GT(qRed(v.Picture().pixel(300, 40)), 0xF0);
    EXPECT_EQ(Pixel(v, 255, 31), 0u);
    // After a JPEG announcement, a GIF tile is refused.
    EXPECT_FALSE(v.ApplyTile(P("0\xFF"
                               "0\xFF") +
                             Gif(256, 32, 0xFFFFFF)));
    // Clear removes the grid, so HasGrid turns false.
    v.Clear();
    EXPECT_FALSE(v.HasGrid());
}
