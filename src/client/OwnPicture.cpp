/*
 * Builds the client's own 120 x 90 picture and uploads it to the web site. A snapshot is stretched
 * straight over the picture, while an imported picture keeps its source together with a centre and
 * a scale. Each view change passes through SetView and Draw into DrawOwnPicture, which picks
 * pixels directly up to 100 percent and resamples through ResampleBSpline above it. TPictureUpload
 * posts the JPEG on a THttpJob owned by the participants object. When the job answers, Done stores
 * the picture as the own record's picture, emits Finished and deletes the upload.
 */
#include "client/OwnPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "base/HttpJob.h"
#include "base/HttpRequests.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "protocol/VeskProtocol.h"

// ---- Drawing -------------------------------------------------------------------------------------

double BSplineFilter(double x)
{
    // The kernel is symmetric, so only the distance counts. At x = 0 it gives 2/3 and at x = 1
    // both pieces give 1/6, so the curve is continuous where the branches meet.
    x = std::abs(x);
    if (x < 1.0)
        return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2.0) {
        const double t = 2.0 - x;
        return t * t * t / 6.0;
    }
    return 0.0;
}

namespace {

// The source pixels and weights of one destination pixel along one axis.
struct TTaps {
    int First = 0;
    std::vector<double> Weights;
};

// Returns one entry per destination pixel. Shrinking 240 to 120 gives scale 0.5 and radius 4.
// Pixel 0 then has centre 0.5 and taps -4..5, which are clamped to source pixels 0..5.
std::vector<TTaps> Taps(int sourceSize, int destSize)
{
    const double scale = double(destSize) / sourceSize;
    // Shrinking widens the kernel so that every source pixel contributes.
    const double stretch = scale < 1.0 ? scale : 1.0;
    const double radius = BSplineSupport / stretch;
    std::vector<TTaps> taps(static_cast<size_t>(destSize));
    for (int i = 0; i < destSize; ++i) {
        // Pixel centres map onto pixel centres, which keeps the result symmetric.
        const double center = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(center - radius));
        const int last = int(std::ceil(center + radius));
        TTaps &t = taps[size_t(i)];
        // Taps beyond the edge fall onto the edge pixel.
        t.First = std::max(first, 0);
        const int end = std::min(last, sourceSize - 1);
        // At least one weight is kept, so a destination pixel always reads one source pixel.
        t.Weights.assign(size_t(std::max(end - t.First + 1, 1)), 0.0);
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = BSplineFilter((center - j) * stretch);
            if (w <= 0)
                continue;
            // Weights of taps outside the source are added onto the nearest edge pixel instead of
            // being dropped, so the edge colour fills the missing side.
            t.Weights[size_t(std::clamp(j, t.First, end) - t.First)] += w;
            sum += w;
        }
        // Dividing by the summed weight makes the weights add up to 1.
        for (double &w : t.Weights)
            w /= sum;
    }
    return taps;
}

// Rounds to the nearest integer and clamps to 0..255, since B-spline sums of valid channels can
// still land slightly outside after rounding.
uint8_t Channel(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

// Returns a null image for a null source or a non-positive size. Only the red, green and blue
// channels are carried, because the source is converted to RGB32 first.
QImage ResampleBSpline(const QImage &source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    const int sw = src.width(), sh = src.height();
    const std::vector<TTaps> across = Taps(sw, width);
    const std::vector<TTaps> down = Taps(sh, height);

    // Across first into rows of doubles (r, g, b), then down; rounding happens once.
    std::vector<double> rows(size_t(width) * sh * 3);
    // The horizontal pass runs over every source row and keeps full precision. Its buffer holds
    // width x source height x 3 doubles.
    for (int y = 0; y < sh; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        double *out = rows.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const TTaps &t = across[size_t(x)];
            double r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.Weights.size(); ++k) {
                const QRgb p = line[t.First + int(k)];
                r += t.Weights[k] * qRed(p);
                g += t.Weights[k] * qGreen(p);
                b += t.Weights[k] * qBlue(p);
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    QImage result(width, height, QImage::Format_RGB32);
    // The vertical pass combines the buffered rows named by each destination row's taps.
    for (int y = 0; y < height; ++y) {
        const TTaps &t = down[size_t(y)];
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.Weights.size(); ++k) {
                const double *p = rows.data() + (size_t(t.First) + k) * width * 3 + 3 * size_t(x);
                r += t.Weights[k] * p[0];
                g += t.Weights[k] * p[1];
                b += t.Weights[k] * p[2];
            }
            line[x] = qRgb(Channel(r), Channel(g), Channel(b));
        }
    }
    return result;
}

// The returned image is always 120 x 90.
QImage DrawOwnPicture(const QImage &source, int x, int y, int scale, QRgb background)
{
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    const int w = OwnPictureWidth * scale / 100;
    const int h = OwnPictureHeight * scale / 100;
    // At scale 100, w = 120 and h = 90. Then sx = left + (2dx + 1) * 120 / 240 = left + dx, so
    // pixels are copied one to one. At 50 percent the 60 x 44 rectangle is enlarged to twice its
    // size.
    if (scale <= 100) {
        // The rectangle (x - w div 2, y - h div 2) .. (x + w div 2, y + h div 2) over the whole picture,
        // each picture pixel taking the source pixel under its centre.
        const int left = x - w / 2, top = y - h / 2;
        // Rounding the sides down to even numbers keeps the rectangle symmetric around (x, y).
        const int rw = 2 * (w / 2), rh = 2 * (h / 2);
        QImage picture(OwnPictureWidth, OwnPictureHeight, QImage::Format_RGB32);
        picture.fill(background);
        // When the rectangle is empty or there is no source, only the background is shown.
        if (rw <= 0 || rh <= 0 || src.isNull())
            return picture;
        for (int dy = 0; dy < OwnPictureHeight; ++dy) {
            // Rows and columns outside the source keep the background fill.
            const int sy = top + int((2LL * dy + 1) * rh / (2 * OwnPictureHeight));
            if (sy < 0 || sy >= src.height())
                continue;
            const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
            QRgb *out = reinterpret_cast<QRgb *>(picture.scanLine(dy));
            for (int dx = 0; dx < OwnPictureWidth; ++dx) {
                const int sx = left + int((2LL * dx + 1) * rw / (2 * OwnPictureWidth));
                if (sx >= 0 && sx < src.width())
                    out[dx] = in[sx];
            }
        }
        return picture;
    }
    // The source unscaled in a w x h rectangle, its top-left corner at (w div 2 - x, h div 2 - y).
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(background);
    const int ox = w / 2 - x, oy = h / 2 - y;
    // Only the overlap of the shifted source and the canvas is copied. When they do not overlap,
    // the loop does nothing.
    const int x0 = std::max(0, ox), x1 = std::min(w, ox + src.width());
    const int y0 = std::max(0, oy), y1 = std::min(h, oy + src.height());
    for (int cy = y0; cy < y1; ++cy)
        std::copy_n(reinterpret_cast<const QRgb *>(src.constScanLine(cy - oy)) + (x0 - ox), x1 - x0,
                    reinterpret_cast<QRgb *>(canvas.scanLine(cy)) + x0);
    return ResampleBSpline(canvas, OwnPictureWidth, OwnPictureHeight);
}

// Example: 30 with tag 5 gives 2850, which rounds to 28. 10 with tag 6 gives 1050, which rounds to
// 10 and is raised to 11 by the minimum step of one.
int ZoomStep(int scale, int tag)
{
    // scale * 95 / 100 or scale * 105 / 100, the half to the even neighbour.
    auto rounded = [](int numerator) {
        int q = numerator / 100;
        const int r = numerator % 100;
        if (r > 50 || (r == 50 && q % 2 != 0))
            ++q;
        return q;
    };
    if (tag == 5 && scale > TOwnPicture::MinScale)
        return std::min(rounded(scale * 95), scale - 1);
    if (tag == 6 && scale < TOwnPicture::MaxScale)
        return std::max(rounded(scale * 105), scale + 1);
    return scale;
}

// RGB888 is passed to the writer so that the JPEG has 24 bits per pixel and no alpha channel. When
// encoding fails, the result is empty instead of partial.
QByteArray EncodeJpegPicture(const QImage &picture, int quality)
{
    if (picture.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
        return {};
    return jpeg;
}

// ---- TOwnPicture ---------------------------------------------------------------------------------

TOwnPicture::TOwnPicture(QObject *parent) : QObject(parent) {}

// Clears the source, so Reset, Step and SetView do nothing until a picture is imported again.
void TOwnPicture::ShowSnapshot(const QImage &frame)
{
    if (frame.isNull())
        return;
    FKind = TKind::Snapshot;
    FSource = QImage();
    FPicture = frame.convertToFormat(QImage::Format_RGB32)
                   .scaled(OwnPictureWidth, OwnPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    emit Changed();
}

// Reset then centres the new source at 100 percent and redraws it.
bool TOwnPicture::Import(const QImage &picture)
{
    if (picture.isNull() || picture.width() > MaxOwnPictureSourceSide || picture.height() > MaxOwnPictureSourceSide)
        return false;
    FKind = TKind::Imported;
    FSource = picture.convertToFormat(QImage::Format_RGB32);
    Reset();
    return true;
}

// When the file's header gives the size, oversized pictures are refused before decoding. When the
// reader cannot tell the size, Import's own check refuses the picture after it has been read. Each
// failure is logged, and its reason is stored in error when error is given.
bool TOwnPicture::ImportFile(const QString &fileName, QString *error)
{
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    QImage picture;
    QString reason;
    if (size.isValid() && (size.width() > MaxOwnPictureSourceSide || size.height() > MaxOwnPictureSourceSide))
        reason = QStringLiteral("The picture is larger than %1 x %1 pixels").arg(MaxOwnPictureSourceSide);
    else if (!reader.read(&picture))
        reason = reader.errorString();
    else if (!Import(picture))
        reason = QStringLiteral("The picture is larger than %1 x %1 pixels").arg(MaxOwnPictureSourceSide);
    if (!reason.isEmpty()) {
        LogFmt(QStringLiteral("Cannot import picture %s: %s"), fileName, reason);
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void TOwnPicture::Reset()
{
    if (FKind != TKind::Imported)
        return;
    FCenterX = FSource.width() / 2;
    FCenterY = FSource.height() / 2;
    FScale = 100;
    Draw();
}

// Tag 1 raises the centre's Y by one source pixel. Returns false for an unknown tag, for a picture
// that is not imported, and for a zoom that is already at its limit.
bool TOwnPicture::Step(int tag)
{
    if (FKind != TKind::Imported)
        return false;
    int x = FCenterX, y = FCenterY, scale = FScale;
    switch (tag) {
    case 1:
        ++y;
        break;
    case 2:
        --y;
        break;
    case 3:
        ++x;
        break;
    case 4:
        --x;
        break;
    case 5:
    case 6:
        scale = ZoomStep(scale, tag);
        break;
    default:
        return false;
    }
    if (x == FCenterX && y == FCenterY && scale == FScale)
        return false;
    SetView(x, y, scale);
    return true;
}

// Example: dragging 10 picture pixels at scale 250 moves the centre by lround(25.0) = 25 source
// pixels.
void TOwnPicture::MoveBy(int dx, int dy)
{
    // One picture pixel covers scale / 100 source pixels.
    SetView(FCenterX + int(std::lround(dx * FScale / 100.0)), FCenterY + int(std::lround(dy * FScale / 100.0)), FScale);
}

// The scale is clamped to 1..2000, not to the buttons' 10..1000. With the constants shown, the
// centre is clamped to ±(4096 + 2400) = ±6496.
void TOwnPicture::SetView(int centerX, int centerY, int scale)
{
    if (FKind != TKind::Imported)
        return;
    // Far enough for the picture to leave the view on every side, no further.
    const int reach = MaxOwnPictureSourceSide + OwnPictureWidth * ScaleLimit / 100;
    FCenterX = std::clamp(centerX, -reach, reach);
    FCenterY = std::clamp(centerY, -reach, reach);
    FScale = std::clamp(scale, 1, ScaleLimit);
    Draw();
}

void TOwnPicture::SetBackground(QRgb colour)
{
    // Rebuilding the colour forces the alpha to opaque. The redraw only happens when there is a
    // source to draw.
    FBackground = qRgb(qRed(colour), qGreen(colour), qBlue(colour));
    if (FKind == TKind::Imported)
        Draw();
}

void TOwnPicture::Draw()
{
    FPicture = DrawOwnPicture(FSource, FCenterX, FCenterY, FScale, FBackground);
    emit Changed();
}

QByteArray TOwnPicture::Jpeg() const { return EncodeJpegPicture(FPicture); }

// ---- Upload --------------------------------------------------------------------------------------

QByteArray PictureUploadBody(const QString &userName, const QString &password, bool isOperator, const QByteArray &jpeg)
{
    // The JPEG travels as upper-case hexadecimal, so the body grows to twice the JPEG's size plus
    // the other fields.
    return "Upload_name=" + userName.toUtf8() + "&Upload_pass=" + password.toUtf8() +
           "&Upload_type=" + QByteArray::number(isOperator ? 2 : 1) +
           "&Upload_Size=" + QByteArray::number(jpeg.size()) + "&Upload_File=" + jpeg.toHex().toUpper();
}

namespace {

// The reply shown after sUploadFail: the beginning of what the web site said.
constexpr int MaxShownReply = 1024;

} // namespace

// Only direct children of the participants object are checked. An upload counts as running until
// Done marks it as answered.
TPictureUpload *TPictureUpload::Running(TParticipants &participants)
{
    const auto uploads = participants.findChildren<TPictureUpload *>(Qt::FindDirectChildrenOnly);
    for (TPictureUpload *upload : uploads)
        if (!upload->FAnswered)
            return upload;
    return nullptr;
}

TPictureUpload *TPictureUpload::Start(TParticipants &participants, const QString &basicURL, const QByteArray &jpeg)
{
    TVeskProtocol &protocol = participants.Conference().Protocol();
    return Start(participants, basicURL, jpeg, protocol.UserName(), protocol.Password(), protocol.IsOperator());
}

TPictureUpload *TPictureUpload::Start(TParticipants &participants, const QString &basicURL, const QByteArray &jpeg,
                                      const QString &userName, const QString &password, bool isOperator)
{
    TConference &conference = participants.Conference();
    // Returns nullptr for an empty JPEG, when not logged in, or while another upload is
    // unanswered.
    if (jpeg.isEmpty() || !conference.IsLoggedIn || Running(participants))
        return nullptr;
    const QByteArray body = PictureUploadBody(userName, password, isOperator, jpeg);
    // The participants object becomes the upload's parent, so the upload lives on after the window
    // that started it closes.
    auto *upload = new TPictureUpload(participants, conference.CommandLine().Proxy, jpeg);
    // The picture's hexadecimal text says nothing to a reader of the log.
    const qsizetype file = body.indexOf("Upload_File=");
    // The 12 is the length of "Upload_File=", so the log line stops just after that key and leaves
    // out the hexadecimal picture.
    LogFmt(QStringLiteral("Picture upload: %s... (%d bytes)"), MaskPasswords(body.left(file + 12)), int(jpeg.size()));
    upload->FJob->Start(basicURL + QStringLiteral("/ghosts/picture_upload.php"), body, TimeoutSeconds);
    return upload;
}

TPictureUpload::TPictureUpload(TParticipants &participants, const QString &proxy, const QByteArray &jpeg)
    : QObject(&participants), FParticipants(participants), FJpeg(jpeg), FJob(std::make_unique<THttpJob>(proxy))
{
    // An exception raised in the job takes precedence. A success status keeps the reply body. Any
    // other status becomes the error text, or "Status N" when no error text is given.
    FJob->OnDone = [this](const THttpJobResult &result) {
        const THttpResult &r = result.Http;
        if (result.Raised)
            FError = result.Exception;
        else if (r.Ok())
            FReply = r.Body;
        else
            FError = r.ErrorText.isEmpty() ? QStringLiteral("Status %1").arg(r.StatusCode) : r.ErrorText;
        Done();
    };
}

TPictureUpload::~TPictureUpload() = default;

void TPictureUpload::Done()
{
    // Marked as answered first, so Running stops returning this upload and a new one can start
    // from a Finished handler.
    FAnswered = true;
    TOutcome outcome;
    QString message;
    if (!FError.isEmpty()) {
        LogFmt(QStringLiteral("Picture upload failed: %s"), FError);
        outcome = TOutcome::Failed;
        message = Msg(TMsg::sUploadFail);
    } else {
        const QString reply = QString::fromUtf8(FReply.left(MaxShownReply));
        LogFmt(QStringLiteral("Picture upload reply: %s"), reply);
        // The whole reply is searched, not only the shown first 1024 bytes. A reply without the
        // marker counts as Refused and is shown after the message.
        if (FReply.contains("Upload OK")) {
            outcome = TOutcome::Success;
            message = Msg(TMsg::sUploadSuccess);
        } else {
            outcome = TOutcome::Refused;
            message = Msg(TMsg::sUploadFail) + QLatin1Char('\n') + reply;
        }
    }
    // The picture becomes the own record's picture even when the upload failed or was refused.
    FParticipants.SetOwnPicture(FJpeg);
    emit Finished(outcome, message);
    // The delete is deferred, so slots connected to Finished can still use the object while the
    // signal is delivered.
    deleteLater();
}
