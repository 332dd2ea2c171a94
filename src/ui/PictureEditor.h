#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "client/OwnPicture.h"

class QPushButton;
class QTimer;
class QToolButton;
class TParticipants;

// The 120 x 90 frame that shows the own picture: dragging moves the view, the wheel zooms.
class TOwnPictureFrame : public QWidget {
    Q_OBJECT
public:
    TOwnPictureFrame(TOwnPicture &picture, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {OwnPictureWidth, OwnPictureHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    TOwnPicture &FPicture;
    bool FDragging = false;
    QPoint FLast;
};

// The own picture editor of the "Video Settings" page: a blue panel with the picture, the
// move-and-zoom box, and the buttons that import a picture and upload it as the own picture.
class TOwnPictureEditor : public QWidget {
    Q_OBJECT
public:
    // participants: the main window's, whose conference says whether the client is logged in and
    // whose own record takes the uploaded picture.
    explicit TOwnPictureEditor(TParticipants &participants, QWidget *parent = nullptr);

    TOwnPicture &Picture() { return FPicture; }
    // Loads a picture file as the "Import Picture" dialog does; false (and a message box unless
    // ShowMessages is off) when it is no usable picture.
    bool ImportPicture(const QString &fileName);
    // The "Save the Picture" button: starts the upload; false while one runs or when not allowed.
    bool SavePicture();
    void SetBackground(const QColor &colour);
    // The buttons follow the session, the picture and a running upload.
    void UpdateButtons();

    // Message boxes for the upload's outcome and import failures; off in tests.
    bool ShowMessages = true;

    QWidget *Panel;
    TOwnPictureFrame *Frame;
    QWidget *MoveZoomBox;
    QToolButton *StepButtons[TOwnPicture::StepTags];
    QPushButton *BtnReset;
    QPushButton *BtnBackground;
    QPushButton *BtnSnapshot;
    QPushButton *BtnImportPicture;
    QPushButton *BtnSaveSnapshot;
    QPushButton *BtnSavePicture;

signals:
    void UploadFinished(TPictureUpload::TOutcome outcome, const QString &message);

private:
    void StepDown(int tag);
    void StepRepeat();
    void StepUp();
    void ChooseFile();
    void ChooseBackground();
    void UploadDone(TPictureUpload::TOutcome outcome, const QString &message);

    TParticipants &FParticipants;
    TOwnPicture FPicture;
    QTimer *FStepTimer;
    int FStepTag = 0;
    QPointer<TPictureUpload> FUpload;
};
