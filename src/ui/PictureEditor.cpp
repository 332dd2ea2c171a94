/*
 * Shows and edits the client's own picture and uploads it. TOwnPictureFrame paints the TOwnPicture
 * and turns drags and wheel turns into MoveBy and Step calls. TOwnPictureEditor owns that picture
 * and holds the step buttons, which repeat while pressed. It keeps the Reset, Background and "Save
 * the Picture" controls in line with the picture's kind, the login state and a running upload. The
 * upload lives in FUpload, a QPointer that is null when none runs; UploadDone clears it,
 * re-enables the buttons and reports the outcome.
 */
#include "ui/PictureEditor.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "ui/MessageBoxes.h"
#include "ui/Retranslate.h"

// ---- TOwnPictureFrame ---------------------------------------------------------------------------

TOwnPictureFrame::TOwnPictureFrame(TOwnPicture &picture, QWidget *parent) : QWidget(parent), FPicture(picture)
{
    setObjectName(QStringLiteral("OwnPicture"));
    setFixedSize(OwnPictureWidth, OwnPictureHeight);
    // Every change of the picture repaints the frame.
    connect(&picture, &TOwnPicture::Changed, this, qOverload<>(&QWidget::update));
}

void TOwnPictureFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a picture the whole frame is black; otherwise the image is drawn unscaled at the top
    // left.
    if (FPicture.Picture().isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QPoint(0, 0), FPicture.Picture());
}

void TOwnPictureFrame::mousePressEvent(QMouseEvent *event)
{
    // Dragging only starts with the left button and only on a picture that can be moved and
    // zoomed.
    if (event->button() == Qt::LeftButton && FPicture.CanMoveAndZoom()) {
        FDragging = true;
        FLast = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TOwnPictureFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!FDragging)
        return;
    const QPoint now = event->position().toPoint();
    // The picture follows the mouse, so the view's centre goes the other way.
    const QPoint moved = now - FLast;
    FLast = now;
    if (!moved.isNull())
        FPicture.MoveBy(-moved.x(), -moved.y());
}

void TOwnPictureFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && FDragging) {
        FDragging = false;
        unsetCursor();
    }
}

void TOwnPictureFrame::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // An ignored event goes on to the parent widget, which then gets the chance to handle it.
    if (delta == 0 || !FPicture.CanMoveAndZoom()) {
        event->ignore();
        return;
    }
    // Away from the user magnifies: less of the source is seen.
    FPicture.Step(delta > 0 ? 5 : 6);
    event->accept();
}

// ---- TOwnPictureEditor --------------------------------------------------------------------------

namespace {

// The captions are marked in TOwnPictureEditor's members and translated in its context.
QPushButton *Button(const char *caption, const char *name, QWidget *parent)
{
    auto *b = TrText<TOwnPictureEditor>(new QPushButton(parent), caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

constexpr int FirstStepDelayMs = 500;
constexpr int StepRepeatMs = 25;

} // namespace

TOwnPictureEditor::TOwnPictureEditor(TParticipants &participants, QWidget *parent)
    : QWidget(parent), FParticipants(participants), FStepTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("OwnPictureEditor"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    // The picture on its blue panel.
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("OwnPicturePanel"));
    Panel->setAttribute(Qt::WA_StyledBackground);
    Panel->setStyleSheet(QStringLiteral("#OwnPicturePanel { background: #1F3F8F; }"));
    auto *panelLayout = new QVBoxLayout(Panel);
    panelLayout->setContentsMargins(8, 8, 8, 8);
    Frame = new TOwnPictureFrame(FPicture, Panel);
    panelLayout->addWidget(Frame, 0, Qt::AlignCenter);
    row->addWidget(Panel);

    // Move and zoom: tag 1 above tag 2 in the middle, 3 on their left, 4 on their right, 5 and 6
    // below; under them Reset and Background.
    MoveZoomBox = new QWidget(this);
    MoveZoomBox->setObjectName(QStringLiteral("MoveZoomBox"));
    auto *box = new QGridLayout(MoveZoomBox);
    box->setContentsMargins(0, 0, 0, 0);
    struct TStepButton {
        int Row, Column;
        Qt::ArrowType Arrow;
        const char *Text;
        const char *Hint;
    };
    const TStepButton steps[TOwnPicture::StepTags] = {
        {0, 1, Qt::UpArrow, "", QT_TR_NOOP("Move")},     {1, 1, Qt::DownArrow, "", QT_TR_NOOP("Move")},
        {0, 0, Qt::LeftArrow, "", QT_TR_NOOP("Move")},   {0, 2, Qt::RightArrow, "", QT_TR_NOOP("Move")},
        {2, 0, Qt::NoArrow, "+", QT_TR_NOOP("Zoom in")}, {2, 2, Qt::NoArrow, "-", QT_TR_NOOP("Zoom out")},
    };
    for (int i = 0; i < TOwnPicture::StepTags; ++i) {
        // Tags start at 1, so the button at index i sends i + 1 to StepDown and TOwnPicture::Step.
        const int tag = i + 1;
        auto *b = new QToolButton(MoveZoomBox);
        b->setObjectName(QStringLiteral("BtnStep%1").arg(tag));
        b->setProperty("tag", tag);
        if (steps[i].Arrow != Qt::NoArrow)
            b->setArrowType(steps[i].Arrow);
        else
            b->setText(QString::fromLatin1(steps[i].Text));
        TrTip<TOwnPictureEditor>(b, steps[i].Hint);
        // Pressing takes one step at once and starts the repeat; releasing stops it, whatever the
        // tag.
        connect(b, &QToolButton::pressed, this, [this, tag] { StepDown(tag); });
        connect(b, &QToolButton::released, this, &TOwnPictureEditor::StepUp);
        box->addWidget(b, steps[i].Row, steps[i].Column);
        StepButtons[i] = b;
    }
    BtnReset = Button(QT_TR_NOOP("Reset"), "BtnReset", MoveZoomBox);
    BtnBackground = Button(QT_TR_NOOP("Background"), "BtnBackground", MoveZoomBox);
    box->addWidget(BtnReset, 3, 0, 1, 3);
    box->addWidget(BtnBackground, 4, 0, 1, 3);
    row->addWidget(MoveZoomBox);
    // Hidden and disabled until UpdateButtons sees an imported picture.
    MoveZoomBox->hide();
    MoveZoomBox->setEnabled(false);

    auto *buttons = new QGridLayout;
    BtnSnapshot = Button(QT_TR_NOOP("Snapshot"), "BtnSnapshot", this);
    BtnImportPicture = Button(QT_TR_NOOP("Import Picture"), "BtnImportPicture", this);
    BtnSaveSnapshot = Button(QT_TR_NOOP("Save the Snapshot"), "BtnSaveSnapshot", this);
    BtnSavePicture = Button(QT_TR_NOOP("Save the Picture"), "BtnSavePicture", this);
    // No camera reaches this page yet.
    BtnSnapshot->setEnabled(false);
    BtnSaveSnapshot->setEnabled(false);
    buttons->addWidget(BtnSnapshot, 0, 0);
    buttons->addWidget(BtnImportPicture, 0, 1);
    buttons->addWidget(BtnSaveSnapshot, 1, 0);
    buttons->addWidget(BtnSavePicture, 1, 1);
    row->addLayout(buttons);
    row->addStretch();

    FStepTimer->setObjectName(QStringLiteral("StepTimer"));
    connect(FStepTimer, &QTimer::timeout, this, &TOwnPictureEditor::StepRepeat);
    connect(BtnReset, &QPushButton::clicked, &FPicture, &TOwnPicture::Reset);
    connect(BtnBackground, &QPushButton::clicked, this, &TOwnPictureEditor::ChooseBackground);
    connect(BtnImportPicture, &QPushButton::clicked, this, &TOwnPictureEditor::ChooseFile);
    connect(BtnSavePicture, &QPushButton::clicked, this, &TOwnPictureEditor::SavePicture);
    connect(&FPicture, &TOwnPicture::Changed, this, &TOwnPictureEditor::UpdateButtons);
    TConference &conference = participants.Conference();
    connect(&conference, &TConference::Connected, this, &TOwnPictureEditor::UpdateButtons);
    connect(&conference, &TConference::Disconnected, this, &TOwnPictureEditor::UpdateButtons);
    connect(&conference, &TConference::SessionCleared, this, &TOwnPictureEditor::UpdateButtons);

    // An upload started before this window opened is still on its way.
    FUpload = TPictureUpload::Running(participants);
    // Connected here as in SavePicture, so an upload started elsewhere still clears FUpload and
    // re-enables the button when it ends.
    if (FUpload)
        connect(FUpload, &TPictureUpload::Finished, this, &TOwnPictureEditor::UploadDone);
    UpdateButtons();
}

void TOwnPictureEditor::UpdateButtons()
{
    const bool imported = FPicture.Kind() == TOwnPicture::TKind::Imported;
    MoveZoomBox->setVisible(imported);
    MoveZoomBox->setEnabled(imported);
    // Saving needs an imported picture, a login and no upload under way.
    BtnSavePicture->setEnabled(imported && FParticipants.Conference().IsLoggedIn && !FUpload);
}

bool TOwnPictureEditor::ImportPicture(const QString &fileName)
{
    QString error;
    if (!FPicture.ImportFile(fileName, &error)) {
        if (ShowMessages)
            ShowErrorDlg(this, error);
        return false;
    }
    return true;
}

void TOwnPictureEditor::ChooseFile()
{
    QStringList patterns;
    // Example: with the formats png and jpg, the filter reads "Pictures (*.png *.jpg);;All files
    // (*)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Import Picture"), QString(), tr("Pictures (%1);;All files (*)").arg(patterns.join(QLatin1Char(' '))));
    // An empty name means the dialog was cancelled.
    if (!fileName.isEmpty())
        ImportPicture(fileName);
}

void TOwnPictureEditor::SetBackground(const QColor &colour)
{
    // QColorDialog returns an invalid colour on cancel, which leaves the background as it was.
    if (colour.isValid())
        FPicture.SetBackground(colour.rgb());
}

void TOwnPictureEditor::ChooseBackground()
{
    const QColor colour = QColorDialog::getColor(QColor(FPicture.Background()), this, tr("Background"));
    SetBackground(colour);
}

void TOwnPictureEditor::StepDown(int tag)
{
    LogFmt(QStringLiteral("Mouse down: Clicked on %d"), tag);
    FStepTag = tag;
    FPicture.Step(tag);
    // The first repeat comes after FirstStepDelayMs; StepRepeat then shortens the interval.
    FStepTimer->start(FirstStepDelayMs);
}

void TOwnPictureEditor::StepRepeat()
{
    // Setting the interval on the running timer restarts it, so after the first 500 ms delay the
    // steps follow every 25 ms until StepUp.
    FStepTimer->setInterval(StepRepeatMs);
    FPicture.Step(FStepTag);
}

void TOwnPictureEditor::StepUp()
{
    LogMsg(QStringLiteral("Mouse up"));
    FStepTimer->stop();
    // Zero marks that no step button is held.
    FStepTag = 0;
}

bool TOwnPictureEditor::SavePicture()
{
    // Uses the same test as the button's enabled state, so a call from code cannot start a second
    // upload or one without a login.
    if (!BtnSavePicture->isEnabled())
        return false;
    FUpload = TPictureUpload::Start(FParticipants, Messages().BasicURL(), FPicture.Jpeg());
    if (FUpload)
        connect(FUpload, &TPictureUpload::Finished, this, &TOwnPictureEditor::UploadDone);
    UpdateButtons();
    // True when an upload object was started; a null QPointer converts to false.
    return FUpload;
}

void TOwnPictureEditor::UploadDone(TPictureUpload::TOutcome outcome, const QString &message)
{
    // Cleared before UpdateButtons so that the save button comes back on.
    FUpload = nullptr;
    UpdateButtons();
    // Emitted before any message box, so listeners learn the outcome even with ShowMessages off.
    emit UploadFinished(outcome, message);
    if (!ShowMessages)
        return;
    switch (outcome) {
    case TPictureUpload::TOutcome::Success:
        MessageDlg(this, message, TMsgDlgType::Information);
        break;
    case TPictureUpload::TOutcome::Refused:
        MessageDlg(this, message, TMsgDlgType::Warning);
        break;
    case TPictureUpload::TOutcome::Failed:
        ShowErrorDlg(this, message);
        break;
    }
}
