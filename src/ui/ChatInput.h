#pragma once

#include <QTextEdit>
#include <QWidget>

struct TMainSettings;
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
    // "TextFont" (when installed), "TextBold", "TextItalic", "TextUnderline" and "TextColor" for
    // the whole input and what is typed next.
    void ApplyTextSettings(const TMainSettings &settings);
    // The format at the caret into the same keys; a colour outside the list leaves "TextColor".
    void StoreTextSettings(TMainSettings &settings) const;
    // Empties the input; what is typed next keeps the format.
    void ClearText();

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
