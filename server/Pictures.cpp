/*
 * Draws the emoticon set and name-based avatars with QPainter and writes GIFs through giflib. Face
 * and Hand paint 20-pixel pictures. EncodeGif reduces any picture to an 8-bit palette and streams
 * the file into a QByteArray through the WriteToArray callback. MakeEmoticons pairs each face with
 * its code and a numbered file name. SavePicture picks this encoder or Qt's own writers by the
 * file extension.
 */
#include "server/Pictures.h"

#include <gif_lib.h>

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace server {

namespace {

constexpr int EmoticonSide = 20;

// This is giflib's output callback: EGifOpen stores the QByteArray as UserData, and returning the
// full length reports every byte as written.
int WriteToArray(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

enum class TMouth { Smile, Frown, Grin, Tongue, Open, Flat };

QImage Face(QColor skin, TMouth mouth, bool wink)
{
    QImage img(EmoticonSide, EmoticonSide, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // With antialiasing off, edges get no blended shades, so the face keeps only the handful of
    // colours it paints.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(skin);
    p.drawEllipse(1, 1, 17, 17);
    p.setBrush(Qt::black);
    p.drawEllipse(6, 6, 2, 3);
    if (wink)
        p.drawLine(11, 7, 14, 7);
    else
        p.drawEllipse(12, 6, 2, 3);
    p.setBrush(Qt::NoBrush);
    switch (mouth) {
    case TMouth::Smile:
        // Qt angles are in sixteenths of a degree, counted anticlockwise from three o'clock. The
        // smile spans 200° to 340°, the lower part of its ellipse; the frown's 20° to 160° is the
        // upper part.
        p.drawArc(5, 8, 10, 6, 200 * 16, 140 * 16);
        break;
    case TMouth::Frown:
        p.drawArc(5, 12, 10, 6, 20 * 16, 140 * 16);
        break;
    case TMouth::Grin:
        p.setBrush(Qt::white);
        p.drawChord(5, 9, 10, 6, 180 * 16, 180 * 16);
        break;
    case TMouth::Tongue:
        p.drawLine(6, 13, 14, 13);
        p.setBrush(QColor(230, 60, 80));
        p.drawEllipse(9, 13, 4, 3);
        break;
    case TMouth::Open:
        p.setBrush(QColor(120, 20, 20));
        p.drawEllipse(8, 11, 4, 5);
        break;
    case TMouth::Flat:
        p.drawLine(6, 13, 14, 13);
        break;
    }
    return img;
}

QImage Hand()
{
    QImage img(EmoticonSide, EmoticonSide, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(250, 205, 160));
    p.drawRoundedRect(5, 9, 10, 9, 2, 2); // palm
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(5 + i * 2 + (i > 1 ? 1 : 0), 2 + (i == 0 || i == 3 ? 2 : 0), 2, 9, 1, 1);
    p.drawRoundedRect(14, 10, 4, 2, 1, 1); // thumb
    return img;
}

} // namespace

QByteArray EncodeGif(const QImage &image)
{
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (indexed.isNull() || indexed.colorCount() == 0)
        return {};
    // Entries past colorCount stay zero (black). The map always has 256 entries, matching the 8
    // bits per pixel given to EGifPutScreenDesc.
    GifColorType colours[256] = {};
    for (int i = 0; i < indexed.colorCount() && i < 256; ++i) {
        const QRgb c = indexed.color(i);
        colours[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    QByteArray out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, WriteToArray, &error);
    if (!gif)
        return {};
    ColorMapObject *map = GifMakeMapObject(256, colours);
    // Each step runs only if the previous one succeeded, and the row loop below stops at the first
    // failed line.
    bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifByteType *>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
    // The encoder is closed even after a failed step, and a failure to close also voids the
    // result.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}

QList<TEmoticon> MakeEmoticons()
{
    struct TFace {
        const char *Code;
        QColor Skin;
        TMouth Mouth;
        bool Wink;
    };
    const TFace faces[] = {
        {":)", QColor(255, 220, 60), TMouth::Smile, false},  {":(", QColor(255, 220, 60), TMouth::Frown, false},
        {";)", QColor(255, 220, 60), TMouth::Smile, true},   {":D", QColor(255, 220, 60), TMouth::Grin, false},
        {":P", QColor(255, 220, 60), TMouth::Tongue, false}, {":O", QColor(255, 220, 60), TMouth::Open, false},
        {":|", QColor(255, 220, 60), TMouth::Flat, false},   {"(a)", QColor(170, 220, 255), TMouth::Smile, false},
    };
    QList<TEmoticon> list;
    // n starts at 1 and is padded to two digits, so ":)" becomes "01.gif" and the eighth face
    // "(a)" becomes "08.gif".
    int n = 0;
    for (const TFace &f : faces) {
        ++n;
        list.append({QString::fromLatin1(f.Code), QStringLiteral("%1.gif").arg(n, 2, 10, QLatin1Char('0')),
                     EncodeGif(Face(f.Skin, f.Mouth, f.Wink))});
    }
    list.append({QString(), QStringLiteral("hand.gif"), EncodeGif(Hand())});
    return list;
}

QImage MakeAvatar(const QString &name, int width, int height)
{
    const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // Each hash byte (0..255) scales to a hue of 0..359 in integer arithmetic. For example, byte
    // 128 gives 128*360/256 = 180. The same name therefore always gets the same colours.
    const QColor background = QColor::fromHsv(uint8_t(h[0]) * 360 / 256, 90, 230);
    const QColor figure = QColor::fromHsv(uint8_t(h[1]) * 360 / 256, 160, 120);
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(figure);
    // Sizes follow the height. At the default 120x90, the head is 32.4 pixels wide with its top at
    // 10.8. The body is 68.4 wide, starts at 49.5 and is 54 high, so it runs to 103.5 and is cut
    // off by the bottom edge.
    const qreal head = height * 0.36;
    p.drawEllipse(QRectF(width / 2.0 - head / 2, height * 0.12, head, head));
    QPainterPath body;
    body.addRoundedRect(QRectF(width / 2.0 - height * 0.38, height * 0.55, height * 0.76, height * 0.6), height * 0.2,
                        height * 0.2);
    p.drawPath(body);
    return img;
}

bool SavePicture(const QImage &image, const QString &fileName)
{
    if (!fileName.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
        return image.save(fileName);
    const QByteArray gif = EncodeGif(image);
    QFile f(fileName);
    // This fails on an empty encoding, a file that cannot be opened, or a short write.
    return !gif.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(gif) == gif.size();
}

} // namespace server
