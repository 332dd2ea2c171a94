/*
 * Floating tool window of the whiteboard. An exclusive button group holds one button per tool,
 * keyed by tool number. Clicking a tool selects it in the gestures and emits ToolChanged, which
 * the page connects to the surface's cursor. The picture button opens a menu whose File entry
 * picks an image. The colour buttons open a colour dialog, write the board and redraw their
 * swatches, and Clear asks before emptying the page. The page calls RefreshTool and RefreshColors
 * to bring the buttons in line with the gestures and board.
 */
#include "ui/WBTools.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Messages.h"
#include "collab/WhiteboardGestures.h"
#include "ui/MessageBoxes.h"
#include "ui/Retranslate.h"

namespace {

uint32_t FromQColor(const QColor &color)
{
    // Only red, green and blue are carried over; alpha is dropped.
    return WBColor(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

} // namespace

TfmWBTools::TfmWBTools(TWhiteBoard &board, TWBGestures &gestures, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), FBoard(board), FGestures(gestures)
{
    setObjectName(QStringLiteral("fmWBTools"));
    setWindowTitle(tr("Tools"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    FTools = new QButtonGroup(this);
    // Exclusive, so checking one tool's button unchecks the others.
    FTools->setExclusive(true);
    const char *hints[WBToolCount] = {QT_TR_NOOP("Cursor Tool"),     QT_TR_NOOP("Pen Tool"),
                                      QT_TR_NOOP("Line Tool"),       QT_TR_NOOP("Filled Rectangle Tool"),
                                      QT_TR_NOOP("Disc Tool"),       QT_TR_NOOP("Type Tool"),
                                      QT_TR_NOOP("Picture/Snapshot")};
    const char *captions[WBToolCount] = {"\u2196", "\u270E", "/", "\u25A0", "\u25CF", "T", "\u25A3"};
    for (int tool = 0; tool < WBToolCount; ++tool) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("WBTool%1").arg(tool));
        button->setText(QString::fromUtf8(captions[tool]));
        TrTip<TfmWBTools>(button, hints[tool]);
        button->setCheckable(true);
        FTools->addButton(button, tool);
        // Four columns; for example, tool 5 goes to row 1, column 1.
        grid->addWidget(button, tool / 4, tool % 4);
    }
    // The picture tool is entered only by choosing a picture.
    QAbstractButton *picture = FTools->button(wtPicture);
    auto *pictureMenu = new QMenu(picture);
    pictureMenu->setObjectName(QStringLiteral("WBPictureMenu"));
    QAction *file = TrText<TfmWBTools>(pictureMenu->addAction(QString()), QT_TR_NOOP("File"));
    file->setObjectName(QStringLiteral("WBPictureFile"));
    connect(file, &QAction::triggered, this, &TfmWBTools::ChoosePictureFile);
    static_cast<QToolButton *>(picture)->setMenu(pictureMenu);
    static_cast<QToolButton *>(picture)->setPopupMode(QToolButton::InstantPopup);
    // If a click on the picture button reaches the group, RefreshTool puts the check back on the
    // current tool's button.
    connect(FTools, &QButtonGroup::idClicked, this, [this](int tool) {
        if (tool != wtPicture)
            ChooseTool(tool);
        else
            RefreshTool();
    });
    layout->addLayout(grid);

    TeBtnClear = TrTip<TfmWBTools>(new QToolButton(this), QT_TR_NOOP("Clear Objects Tool"));
    TeBtnClear->setObjectName(QStringLiteral("TeBtnClear"));
    TrText<TfmWBTools>(TeBtnClear, QT_TR_NOOP("Clear/Delete"));
    connect(TeBtnClear, &QToolButton::clicked, this, &TfmWBTools::ClearClick);
    TeBtnPenColor = TrTip<TfmWBTools>(new QToolButton(this), QT_TR_NOOP("Pen Color Selection"));
    TeBtnPenColor->setObjectName(QStringLiteral("TeBtnPenColor"));
    TrText<TfmWBTools>(TeBtnPenColor, QT_TR_NOOP("Pen"));
    connect(TeBtnPenColor, &QToolButton::clicked, this, [this] {
        // The dialog starts from the pen colour; on cancel it returns an invalid colour and the
        // pen keeps its colour, but the swatch is redrawn either way.
        const QColor c = QColorDialog::getColor(WBQColor(FBoard.CurrentStyle.Pen.Color), this);
        if (c.isValid())
            FBoard.SetPenColor(FromQColor(c));
        ShowColor(TeBtnPenColor, FBoard.CurrentStyle.Pen.Color);
    });
    TeBtnCanvasColor = TrTip<TfmWBTools>(new QToolButton(this), QT_TR_NOOP("Canvas Color Selection"));
    TeBtnCanvasColor->setObjectName(QStringLiteral("TeBtnCanvasColor"));
    TrText<TfmWBTools>(TeBtnCanvasColor, QT_TR_NOOP("Paint Canvas"));
    connect(TeBtnCanvasColor, &QToolButton::clicked, this, [this] {
        // The canvas dialog follows the same pattern: cancel keeps the board's colour and only
        // redraws the swatch.
        const QColor c = QColorDialog::getColor(WBQColor(FBoard.CanvasColor()), this);
        if (c.isValid())
            FBoard.ChangeCanvasColor(FromQColor(c));
        ShowColor(TeBtnCanvasColor, FBoard.CanvasColor());
    });
    // The buttons start text-only; ShowColor switches a button to text beside its icon once it has
    // a swatch, which leaves Clear text-only.
    for (QToolButton *b : {TeBtnClear, TeBtnPenColor, TeBtnCanvasColor}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }
    layout->addStretch();
    // A new window matches the gestures' colours and tool at once.
    RefreshColors();
    RefreshTool();
}

void TfmWBTools::RefreshColors()
{
    ShowColor(TeBtnPenColor, FGestures.StyleControls().Style.Pen.Color);
    ShowColor(TeBtnCanvasColor, FBoard.CanvasColor());
}

QAbstractButton *TfmWBTools::ToolButton(int tool) const { return FTools->button(tool); }

void TfmWBTools::RefreshTool()
{
    // If the gestures' tool has no button, the checks stay as they are.
    if (QAbstractButton *b = FTools->button(FGestures.Tool()))
        b->setChecked(true);
}

void TfmWBTools::closeEvent(QCloseEvent *event) { event->ignore(); }

void TfmWBTools::ChooseTool(int tool)
{
    // Only ids of the group's buttons other than the picture reach here.
    FGestures.SelectTool(TWBTool(tool));
    RefreshTool();
    emit ToolChanged();
}

void TfmWBTools::ChoosePictureFile()
{
    // Opens with no caption or start directory, limited to JPEG, BMP and PNG files.
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), QString(), tr("Image Files (*.jpg *.jpeg *.bmp *.png);;Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)"));
    // A file that cannot be read changes nothing, without a message.
    if (!name.isEmpty())
        FGestures.ChoosePictureFile(name);
    // Runs even after a cancel, so the checked button and the cursor follow whatever tool the
    // gestures hold.
    RefreshTool();
    emit ToolChanged();
}

void TfmWBTools::ClearClick()
{
    // On No the page is left untouched.
    if (!AskYesNoDlg(this, Msg(TMsg::sClearWB)))
        return;
    FBoard.ClearPage();
    // After the clear, the canvas swatch is redrawn from the board's colour.
    ShowColor(TeBtnCanvasColor, FBoard.CanvasColor());
}

void TfmWBTools::ShowColor(QToolButton *button, uint32_t color)
{
    // A 12x12 pixmap filled with the colour becomes the button's icon.
    QPixmap swatch(12, 12);
    swatch.fill(WBQColor(color));
    button->setIcon(QIcon(swatch));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}
