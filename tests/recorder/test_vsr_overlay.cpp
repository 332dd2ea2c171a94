/*
 * Round-trip and damage tests for the overlay format, which stores a start picture, an end
 * picture, two display times and a URL. Save and Load go through a QBuffer that may carry leading
 * bytes, and TSaved::Range reads the header's 64-bit offsets, which the tests treat as begin/end
 * pairs for the start picture, the end picture and the URL. Loading bad data must throw
 * EScreenRecorderOverlayFile with the generic message, while an unknown picture kind loads as no
 * picture.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include "recorder/ScreenRecorderOverlayFile.h"

namespace {

// The smallest GIF: one white pixel.
const QByteArray TinyGif =
    QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

// A solid picture with a black quarter-size rectangle at (2, 2), so encoded images are not
// uniform.
QImage Picture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(2, 2, w / 2, h / 2, Qt::black);
    return image;
}

struct TSaved {
    QByteArray Bytes;
    // Field n is the n-th little-endian 64-bit value after the 8-byte magic: the tests use 0 and 1
    // for the start picture, 2 and 3 for the end picture, and 4 and 5 for the URL.
    quint64 Range(int field) const { return qFromLittleEndian<quint64>(Bytes.constData() + 8 + 8 * field); }
};

TSaved Save(const TScreenRecorderOverlayFile &overlay, const QByteArray &prefix = QByteArray())
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The prefix is written first so the overlay starts at a nonzero position; only the bytes
    // after the prefix are returned.
    buffer.write(prefix);
    overlay.SaveOverlay(buffer);
    return {buffer.data().mid(prefix.size())};
}

TScreenRecorderOverlayFile Load(const QByteArray &bytes, const QByteArray &prefix = QByteArray())
{
    QByteArray all = prefix + bytes;
    QBuffer buffer(&all);
    buffer.open(QIODevice::ReadOnly);
    // Seeking past the prefix makes LoadOverlay start partway into the device rather than at
    // offset 0.
    buffer.seek(prefix.size());
    TScreenRecorderOverlayFile overlay;
    overlay.LoadOverlay(buffer);
    return overlay;
}

// Passes only if loading throws EScreenRecorderOverlayFile with the generic invalid-file message;
// a normal return is recorded as a failure.
void ExpectInvalid(const QByteArray &bytes)
{
    try {
        Load(bytes);
        ADD_FAILURE() << "no error";
    } catch (const EScreenRecorderOverlayFile &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Screen Recorder File"));
    }
}

} // namespace

TEST(Overlay, PicturesOfEveryKindRoundTrip)
{
    TScreenRecorderOverlayFile overlay;
    overlay.StartPicture = TOverlayPicture::FromImage(Picture(40, 30, Qt::red), TPictureKind::Jpeg);
    overlay.EndPicture = TOverlayPicture::FromImage(Picture(20, 10, Qt::blue), TPictureKind::Bitmap);
    overlay.PictureTime = 7;
    overlay.URLDelay = 3;
    overlay.URL = QStringLiteral("https://example.org/thanks?x=\u00e9");
    // Saved behind other bytes: every offset in the overlay is relative to its own start.
    const QByteArray prefix(1000, 'p');
    const TSaved saved = Save(overlay, prefix);
    EXPECT_EQ(saved.Bytes.left(8), QByteArray("FOVL1.0\0", 8));
    // The start picture's data begins at 72, right after the header, and the end picture's data
    // begins where the start picture's ends. Byte 64 holds the start picture's kind and byte 65
    // the end picture's: 2 for the JPEG and 1 for the bitmap here.
    EXPECT_EQ(saved.Range(0), 72u);
    EXPECT_EQ(saved.Range(1), 72u + quint64(overlay.StartPicture.Data().size()));
    EXPECT_EQ(saved.Range(2), saved.Range(1));
    EXPECT_EQ(uint8_t(saved.Bytes[64]), 2);
    EXPECT_EQ(uint8_t(saved.Bytes[65]), 1);

    const TScreenRecorderOverlayFile back = Load(saved.Bytes, prefix);
    EXPECT_FALSE(back.SamePicture);
    EXPECT_EQ(back.StartPicture.Kind(), TPictureKind::Jpeg);
    EXPECT_EQ(back.StartPicture.Data(), overlay.StartPicture.Data());
    EXPECT_EQ(back.StartPicture.Image().size(), QSize(40, 30));
    EXPECT_EQ(back.EndPicture.Kind(), TPictureKind::Bitmap);
    EXPECT_EQ(back.EndPicture.Image().size(), QSize(20, 10));
    EXPECT_EQ(back.URL, overlay.URL);
    EXPECT_EQ(back.PictureTime, 7);
    EXPECT_EQ(back.URLDelay, 3);

    TScreenRecorderOverlayFile gif;
    gif.StartPicture = TOverlayPicture::FromData(TinyGif);
    // Both ends get the same data here, but SamePicture is left unset.
    gif.EndPicture = gif.StartPicture;
    const TScreenRecorderOverlayFile gifBack = Load(Save(gif).Bytes);
    EXPECT_EQ(gifBack.StartPicture.Kind(), TPictureKind::Gif);
    EXPECT_EQ(gifBack.EndPicture.Image().size(), QSize(1, 1));
}

TEST(Overlay, SharedAndMissingPicturesKeepTheirMeaning)
{
    const TOverlayPicture picture = TOverlayPicture::FromImage(Picture(8, 8, Qt::green), TPictureKind::Bitmap);
    // Each case gives which pictures are set and the SamePicture flag, then what must load back.
    // SamePicture with only a start picture stores the end picture over the start's byte range, so
    // both ends load.
    struct {
        const char *What;
        bool HasStart, HasEnd, Same;
        bool StartBack, EndBack, SameBack;
    } cases[] = {
        {"start only, shown at both ends", true, false, true, true, true, true},
        {"start only, no end picture", true, false, false, true, false, false},
        {"end only", false, true, false, false, true, false},
        {"neither", false, false, false, false, false, false},
        {"two pictures", true, true, false, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TScreenRecorderOverlayFile overlay;
        if (c.HasStart)
            overlay.StartPicture = picture;
        if (c.HasEnd)
            overlay.EndPicture = picture;
        overlay.SamePicture = c.Same;
        const TSaved saved = Save(overlay);
        if (c.Same) {
            EXPECT_EQ(saved.Range(2), saved.Range(0));
            EXPECT_EQ(saved.Range(3), saved.Range(1));
        }
        const TScreenRecorderOverlayFile back = Load(saved.Bytes);
        EXPECT_EQ(!back.StartPicture.IsEmpty(), c.StartBack);
        EXPECT_EQ(!back.EndPicture.IsEmpty(), c.EndBack);
        EXPECT_EQ(back.SamePicture, c.SameBack);
        if (c.EndBack) {
            EXPECT_EQ(back.EndPicture.Data(), picture.Data());
        }
    }
}

TEST(Overlay, UrlLimits)
{
    TScreenRecorderOverlayFile overlay;
    TSaved saved = Save(overlay);
    // An empty URL has an empty range, and nothing follows the header.
    EXPECT_EQ(saved.Range(4), saved.Range(5));
    EXPECT_EQ(saved.Bytes.size(), TScreenRecorderOverlayFile::HeaderSize);
    EXPECT_TRUE(Load(saved.Bytes).URL.isEmpty());

    overlay.URL = QString(65535, QLatin1Char('u'));
    saved = Save(overlay);
    // 65535 one-byte characters plus a two-byte length give a range of 65537 bytes.
    EXPECT_EQ(saved.Range(5) - saved.Range(4), 65537u);
    EXPECT_EQ(Load(saved.Bytes).URL, overlay.URL);

    overlay.URL += QLatin1Char('u');
    try {
        Save(overlay);
        ADD_FAILURE() << "no error";
    } catch (const EScreenRecorderOverlayFile &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("String is longer than 65535 chars"));
    }
}

TEST(Overlay, DamagedOverlaysAreRejected)
{
    TScreenRecorderOverlayFile overlay;
    overlay.StartPicture = TOverlayPicture::FromData(TinyGif);
    overlay.URL = QStringLiteral("http://x");
    const QByteArray good = Save(overlay).Bytes;
    auto patch = [&](int offset, quint64 value) {
        QByteArray b = good;
        qToLittleEndian<quint64>(value, b.data() + offset);
        return b;
    };
    QByteArray wrongMagic = good;
    // Changes one character of the magic.
    wrongMagic[6] = '1';
    QByteArray longUrl = good;
    qToLittleEndian<quint16>(60000, longUrl.data() + good.size() - 10);
    ExpectInvalid(wrongMagic);
    ExpectInvalid(good.left(71));
    ExpectInvalid(patch(16, quint64(good.size()) + 1)); // start picture runs past the end
    ExpectInvalid(patch(8, 10));                        // start picture inside the header
    ExpectInvalid(patch(8, 200));                       // start after its end
    ExpectInvalid(patch(48, quint64(1) << 62));         // URL past the end
    ExpectInvalid(longUrl);                             // URL longer than its range
    ExpectInvalid(good.left(good.size() - 1));          // cut short

    // An unknown kind is no picture, not an error.
    QByteArray unknown = good;
    unknown[64] = 9;
    EXPECT_TRUE(Load(unknown).StartPicture.IsEmpty());
}

TEST(Overlay, FileRoundTripAndUnsupportedPictures)
{
    QTemporaryDir dir;
    TScreenRecorderOverlayFile overlay;
    overlay.StartPicture = TOverlayPicture::FromImage(Picture(16, 16, Qt::white), TPictureKind::Jpeg);
    overlay.SamePicture = true;
    overlay.SaveToFile(dir.filePath("o.ovl"));
    TScreenRecorderOverlayFile back;
    back.LoadFromFile(dir.filePath("o.ovl"));
    // SamePicture survives a round trip through a file, and the end picture loads with the start
    // picture's data.
    EXPECT_TRUE(back.SamePicture);
    EXPECT_EQ(back.EndPicture.Data(), overlay.StartPicture.Data());

    // PNG data, a GIF made from an image and a missing file must each throw.
    EXPECT_THROW(TOverlayPicture::FromData("\x89PNG\r\n\x1a\n"), EScreenRecorderOverlayFile);
    EXPECT_THROW(TOverlayPicture::FromImage(Picture(4, 4, Qt::red), TPictureKind::Gif), EScreenRecorderOverlayFile);
    EXPECT_THROW(TOverlayPicture::FromFile(dir.filePath("none.gif")), EScreenRecorderOverlayFile);
}
