#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QToolButton;
class TWBGestures;
class TWhiteBoard;

// The floating tool window of the whiteboard page: the tool buttons, the pen and canvas colours
// and Clear. Closing it is refused; the page shows and hides it.
class TfmWBTools : public QWidget {
    Q_OBJECT
public:
    TfmWBTools(TWhiteBoard &board, TWBGestures &gestures, QWidget *parent = nullptr);

    // The tool buttons by tag (0..6).
    QAbstractButton *ToolButton(int tool) const;
    QToolButton *TeBtnClear;
    QToolButton *TeBtnPenColor;
    QToolButton *TeBtnCanvasColor;

    // The button of the current tool is checked (after a tool change or a reset of the gestures).
    void RefreshTool();
    // The colour swatches show the current pen and canvas colours.
    void RefreshColors();

signals:
    void ToolChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ChooseTool(int tool);
    void ChoosePictureFile();
    void ClearClick();
    void ShowColor(QToolButton *button, uint32_t color);

    TWhiteBoard &FBoard;
    TWBGestures &FGestures;
    QButtonGroup *FTools;
};
