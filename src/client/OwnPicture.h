#pragma once

#include <memory>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRgb>
#include <QString>

class THttpJob;
class TParticipants;

// ---- The own picture ----------------------------------------------------------------------------

inline constexpr int OwnPictureWidth = 120;
inline constexpr int OwnPictureHeight = 90;
inline constexpr int OwnPictureJpegQuality = 90;
// Pictures beyond this side are refused on import: the web site keeps nothing larger.
inline constexpr int MaxOwnPictureSourceSide = 4096;

// The cubic B-spline kernel, zero from |x| = 2 on.
inline constexpr double BSplineSupport = 2.0;
double BSplineFilter(double x);
// Resamples to width x height with the B-spline kernel, widened by the reduction factor when
// shrinking. Weights are normalised, so an even colour stays exactly that colour.
QImage ResampleBSpline(const QImage &source, int width, int height);

// The picture that centre (x, y) and scale (percent) make of the source: up to 100 percent the
// seen rectangle is stretched over 120 x 90; beyond, the source is laid unscaled into the larger
// rectangle and that is resampled down. Whatever lies outside the source shows the background.
QImage DrawOwnPicture(const QImage &source, int x, int y, int scale, QRgb background);

// The next scale of a zoom button: tag 5 takes 95 percent while above 10, tag 6 105 percent while
// below 1000, each a change of at least one; halves round to even. Otherwise the scale stays.
int ZoomStep(int scale, int tag);

// The editor of the own picture: a snapshot, or an imported picture with its view (centre, scale,
// background). Every change redraws the picture and raises Changed.
class TOwnPicture : public QObject {
    Q_OBJECT
public:
    enum class TKind { None, Snapshot, Imported };

    // The move-and-zoom buttons by their tag: 1 centre Y + 1, 2 Y - 1, 3 X + 1, 4 X - 1, 5 scale
    // down (see less), 6 scale up (see more).
    static constexpr int StepTags = 6;
    static constexpr int MinScale = 10;
    static constexpr int MaxScale = 1000;
    // The largest view rectangle any scale may ask for, 20 times the picture.
    static constexpr int ScaleLimit = 2000;

    explicit TOwnPicture(QObject *parent = nullptr);

    TKind Kind() const { return FKind; }
    // The shown picture, 120 x 90; null before anything was loaded.
    const QImage &Picture() const { return FPicture; }
    const QImage &Source() const { return FSource; }
    int CenterX() const { return FCenterX; }
    int CenterY() const { return FCenterY; }
    int Scale() const { return FScale; }
    QRgb Background() const { return FBackground; }
    // The move-and-zoom box applies to imported pictures only.
    bool CanMoveAndZoom() const { return FKind == TKind::Imported; }

    // A camera frame stretched over the picture.
    void ShowSnapshot(const QImage &frame);
    // An imported picture; false (nothing changed) for a null one or one that is too large.
    bool Import(const QImage &picture);
    // Reads a picture file by its content; false with the reason when it is no usable picture.
    bool ImportFile(const QString &fileName, QString *error = nullptr);

    void Reset();
    // One step of a move-and-zoom button; false when it changed nothing.
    bool Step(int tag);
    // Moves the view by a distance in picture pixels (dragging the picture along).
    void MoveBy(int dx, int dy);
    void SetView(int centerX, int centerY, int scale);
    void SetBackground(QRgb colour);

    // The shown picture as JPEG (quality 90, 24 bits per pixel); empty without a picture.
    QByteArray Jpeg() const;

signals:
    void Changed();

private:
    void Draw();

    TKind FKind = TKind::None;
    QImage FSource;
    QImage FPicture;
    int FCenterX = 0;
    int FCenterY = 0;
    int FScale = 100;
    QRgb FBackground = qRgb(0, 0, 0);
};

// JPEG of a picture at the given quality, 24 bits per pixel; empty when it cannot be encoded.
QByteArray EncodeJpegPicture(const QImage &picture, int quality = OwnPictureJpegQuality);

// ---- Upload -------------------------------------------------------------------------------------

// The form body of "/ghosts/picture_upload.php": name, password, 1 for users or 2 for operators, the
// JPEG's size and its bytes as upper-case hexadecimal.
QByteArray PictureUploadBody(const QString &userName, const QString &password, bool isOperator, const QByteArray &jpeg);

// One upload of the own picture on a background job. It belongs to the participants of the main
// window, so it outlives the window that started it; whatever the outcome, the picture then becomes
// the picture of the client's own record. One upload runs at a time.
class TPictureUpload : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeoutSeconds = 90;

    enum class TOutcome { Success, Refused, Failed };

    // The running upload of these participants, if any.
    static TPictureUpload *Running(TParticipants &participants);
    // Starts an upload of the JPEG with the session's credentials; nullptr while another runs or when
    // not logged in. basicURL: the web site's base address.
    static TPictureUpload *Start(TParticipants &participants, const QString &basicURL, const QByteArray &jpeg);
    // The same with the given account instead of the session's.
    static TPictureUpload *Start(TParticipants &participants, const QString &basicURL, const QByteArray &jpeg,
                                 const QString &userName, const QString &password, bool isOperator);

    ~TPictureUpload() override;

    const QByteArray &JpegData() const { return FJpeg; }

signals:
    // message: sUploadSuccess; sUploadFail, a line break and the reply; or sUploadFail (Failed). The
    // own record has its new picture by now. The object deletes itself afterwards.
    void Finished(TPictureUpload::TOutcome outcome, const QString &message);

private:
    TPictureUpload(TParticipants &participants, const QString &proxy, const QByteArray &jpeg);
    void Done();

    TParticipants &FParticipants;
    QByteArray FJpeg;
    std::unique_ptr<THttpJob> FJob;
    QByteArray FReply;
    QString FError;
    bool FAnswered = false;
};
