#pragma once

#include <QTextEdit>
#include <QWidget>

class QComboBox;
class QFontComboBox;
class QToolButton;

// The chat input (TextMemo): Enter asks to send, Alt+T toggles the formatting toolbar, and
// Control+R / Control+L never reach the editor, so the keyboard cannot change the alignment.
class TChatInput : public QTextEdit {
    Q_OBJECT
public:
    static const char *const HintText;

    explicit TChatInput(QWidget *parent = nullptr);
    // Blue text for operators, black for users.
    void SetOperator(bool isOperator);

signals:
    void SendRequested();
    void FormattingToolbarToggled();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool Swallowed(QKeyEvent *event);
};

// The formatting toolbar of the chat input: font, size, bold, italic, underline and colour. A
// change applies to the selection, or to the whole text when nothing is selected; the controls
// follow the format at the caret.
class TFormattingToolbar : public QWidget {
    Q_OBJECT
public:
    // The colour list: clBlack ... clWhite with their colours.
    static const QList<QPair<QString, QColor>> &ColorList();

    explicit TFormattingToolbar(QTextEdit &input, QWidget *parent = nullptr);

    QFontComboBox *FontName;
    QComboBox *FontSize;
    QToolButton *Bold;
    QToolButton *Italic;
    QToolButton *Underline;
    QComboBox *Color;

private:
    void Apply(const QTextCharFormat &format);
    void Follow(const QTextCharFormat &format);

    QTextEdit &FInput;
    bool FFollowing = false;
};
