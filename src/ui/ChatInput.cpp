/*
 * A rich-text chat input and its formatting toolbar, which share one QTextEdit. TChatInput filters
 * keys before the editor sees them: Control+R and Control+L are dropped, Alt+T and Enter become
 * signals, Control+B/I/U toggle the format, and other keys reach QTextEdit. It also copies the
 * text format to and from the settings, matching colours by their names in ColorList.
 * TFormattingToolbar merges each control's change into the editor through Apply, and Follow sets
 * the controls from the editor's format at the caret. The FFollowing flag keeps the control
 * changes that Follow makes from being written back to the text.
 */
#include "ui/ChatInput.h"

#include <QTextCharFormat>

#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCursor>
#include <QToolButton>

#include "base/LogFile.h"
#include "client/Settings.h"
#include "ui/Retranslate.h"

namespace {

// The stored name for black. ApplyTextSettings never sets it as a foreground, so the palette's
// operator or user colour shows through.
const QString DefaultColor = QStringLiteral("clBlack");

} // namespace

// QT_TRANSLATE_NOOP only marks the text for extraction in the TChatInput context; TrPlaceholder
// looks up the translation when the text is used.
const char *const TChatInput::HintText =
    QT_TRANSLATE_NOOP("TChatInput", "Type your message here, then press enter. Use Alt+T for font toolbar.");

TChatInput::TChatInput(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    TrPlaceholder<TChatInput>(this, HintText);
}

void TChatInput::SetOperator(bool isOperator)
{
    QPalette p = palette();
    // Only text without an explicit foreground takes this palette colour, which is why black is
    // kept out of the character format.
    p.setColor(QPalette::Text, isOperator ? QColor(0, 0, 255) : QColor(0, 0, 0));
    setPalette(p);
}

void TChatInput::ApplyTextSettings(const TMainSettings &settings)
{
    QTextCharFormat f;
    // A font that is not installed is ignored, and the editor's current family stays.
    if (!settings.TextFont.isEmpty() && QFontDatabase::hasFamily(settings.TextFont))
        f.setFontFamilies({settings.TextFont});
    f.setFontWeight(settings.TextBold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(settings.TextItalic);
    f.setFontUnderline(settings.TextUnderline);
    // Black is left to the palette, which shows operators in blue.
    for (const auto &[name, color] : TFormattingToolbar::ColorList())
        if (name.compare(settings.TextColor, Qt::CaseInsensitive) == 0 && name != DefaultColor)
            f.setForeground(color);
    // Merged into the text already typed, and on the next line into the format for new text.
    // Merging keeps what f does not set, such as the point size.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(f);
    mergeCurrentCharFormat(f);
}

void TChatInput::StoreTextSettings(TMainSettings &settings) const
{
    // The format at the caret, not the whole document, so with mixed formats only what lies at the
    // caret is stored.
    const QTextCharFormat f = currentCharFormat();
    const QStringList families = f.fontFamilies().toStringList();
    // An empty family list leaves the stored font as it was.
    if (!families.isEmpty())
        settings.TextFont = families.first();
    // Weights of QFont::Bold or more count as bold; demi-bold stores false.
    settings.TextBold = f.fontWeight() >= QFont::Bold;
    settings.TextItalic = f.fontItalic();
    settings.TextUnderline = f.fontUnderline();
    // No brush means no foreground was ever set, which is how ApplyTextSettings leaves black, so
    // it is stored as clBlack.
    if (f.foreground().style() == Qt::NoBrush) {
        settings.TextColor = DefaultColor;
        return;
    }
    for (const auto &[name, color] : TFormattingToolbar::ColorList())
        if (color == f.foreground().color())
            settings.TextColor = name;
}

void TChatInput::ClearText()
{
    // Read before clear() and put back after it, so text typed after emptying keeps its bold,
    // colour and so on.
    const QTextCharFormat format = currentCharFormat();
    clear();
    setCurrentCharFormat(format);
}

bool TChatInput::Swallowed(QKeyEvent *event)
{
    // Only the exact Control modifier matches, so Control+Shift+R reaches the editor.
    if (event->modifiers() != Qt::ControlModifier || (event->key() != Qt::Key_R && event->key() != Qt::Key_L))
        return false;
    LogFmt(QStringLiteral("Hook Text Memo: WParam: %d, LParam: %d"), event->key(), int(event->nativeScanCode()));
    // True for both press and release, so the editor sees neither half of the keystroke.
    return true;
}

void TChatInput::keyPressEvent(QKeyEvent *event)
{
    if (Swallowed(event))
        return;
    // Alt+T only emits the signal; the owner shows or hides the toolbar.
    if (event->key() == Qt::Key_T && event->modifiers() == Qt::AltModifier) {
        emit FormattingToolbarToggled();
        return;
    }
    // The rich-edit keys for bold, italic and underline: on the selection, else for what is typed next.
    if (event->modifiers() == Qt::ControlModifier &&
        (event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U)) {
        // The toggle is decided from the format at the caret. With a selection,
        // mergeCurrentCharFormat also applies the change directly to the selected text.
        const QTextCharFormat now = currentCharFormat();
        QTextCharFormat change;
        if (event->key() == Qt::Key_B)
            change.setFontWeight(now.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
        else if (event->key() == Qt::Key_I)
            change.setFontItalic(!now.fontItalic());
        else
            change.setFontUnderline(!now.fontUnderline());
        mergeCurrentCharFormat(change);
        return;
    }
    // Shift+Enter falls through to QTextEdit and inserts a line break. Plain Enter only emits
    // SendRequested, and the text is left for the receiver.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        emit SendRequested();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TChatInput::keyReleaseEvent(QKeyEvent *event)
{
    // Filtered like the press, so a swallowed key never reaches the editor's release handling.
    if (Swallowed(event))
        return;
    QTextEdit::keyReleaseEvent(event);
}

// ---- TFormattingToolbar -------------------------------------------------------------------------

const QList<QPair<QString, QColor>> &TFormattingToolbar::ColorList()
{
    // Built once, on the first call. The order is the order of the Color box's items and of the
    // loops that match names or colours.
    static const QList<QPair<QString, QColor>> colors = {
        {"clBlack", QColor(QRgb(0x000000))},  {"clMaroon", QColor(QRgb(0x800000))},
        {"clGreen", QColor(QRgb(0x008000))},  {"clOlive", QColor(QRgb(0x808000))},
        {"clNavy", QColor(QRgb(0x000080))},   {"clPurple", QColor(QRgb(0x800080))},
        {"clTeal", QColor(QRgb(0x008080))},   {"clGray", QColor(QRgb(0x808080))},
        {"clSilver", QColor(QRgb(0xC0C0C0))}, {"clRed", QColor(QRgb(0xFF0000))},
        {"clLime", QColor(QRgb(0x00FF00))},   {"clYellow", QColor(QRgb(0xFFFF00))},
        {"clBlue", QColor(QRgb(0x0000FF))},   {"clFuchsia", QColor(QRgb(0xFF00FF))},
        {"clAqua", QColor(QRgb(0x00FFFF))},   {"clWhite", QColor(QRgb(0xFFFFFF))},
    };
    return colors;
}

TFormattingToolbar::TFormattingToolbar(QTextEdit &input, QWidget *parent) : QWidget(parent), FInput(input)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FontName = new QFontComboBox(this);
    // findText gives -1 when Verdana is absent, and the first font is used then.
    const int verdana = FontName->findText(QStringLiteral("Verdana"));
    FontName->setCurrentIndex(verdana >= 0 ? verdana : 0);
    FontSize = new QComboBox(this);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        FontSize->addItem(QString::number(size), size);
    // Each item carries its size as data, so findData(10) picks the 10-point entry. Sizes outside
    // this list cannot be chosen here.
    FontSize->setCurrentIndex(FontSize->findData(10));
    // Makes a checkable button whose checked state is the format's on or off.
    auto button = [this](const QString &text) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setCheckable(true);
        return b;
    };
    Bold = button(QStringLiteral("B"));
    Italic = button(QStringLiteral("I"));
    Underline = button(QStringLiteral("U"));
    Color = new QComboBox(this);
    for (const auto &[name, color] : ColorList())
        Color->addItem(name, color);
    for (QWidget *w : std::initializer_list<QWidget *>{FontName, FontSize, Bold, Italic, Underline, Color})
        layout->addWidget(w);
    layout->addStretch();

    // Each handler builds a format that holds only its own property, so Apply changes that one
    // property and leaves the rest of the text's format alone.
    connect(FontName, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        QTextCharFormat f;
        f.setFontFamilies({font.family()});
        Apply(f);
    });
    // Also fires when Follow moves the index; Apply ignores it then.
    connect(FontSize, &QComboBox::currentIndexChanged, this, [this] {
        QTextCharFormat f;
        f.setFontPointSize(FontSize->currentData().toInt());
        Apply(f);
    });
    connect(Bold, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        Apply(f);
    });
    connect(Italic, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        Apply(f);
    });
    connect(Underline, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        Apply(f);
    });
    connect(Color, &QComboBox::currentIndexChanged, this, [this] {
        QTextCharFormat f;
        f.setForeground(Color->currentData().value<QColor>());
        Apply(f);
    });
    // The editor reports the format at the caret whenever it changes, and Follow mirrors it into
    // the controls.
    connect(&input, &QTextEdit::currentCharFormatChanged, this, &TFormattingToolbar::Follow);
}

void TFormattingToolbar::Apply(const QTextCharFormat &format)
{
    // Skipped while Follow sets the controls. Otherwise moving the caret would write the caret's
    // format back over the whole text.
    if (FFollowing)
        return;
    QTextCursor cursor = FInput.textCursor();
    // With nothing selected the change goes to all the text, not only to what is typed next.
    if (!cursor.hasSelection()) {
        QTextCursor all(FInput.document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    } else {
        cursor.mergeCharFormat(format);
    }
    // Also for the text typed next, so new characters match what the controls show.
    FInput.mergeCurrentCharFormat(format);
}

void TFormattingToolbar::Follow(const QTextCharFormat &format)
{
    // Set around the control updates, so the signals they fire reach Apply and stop there.
    FFollowing = true;
    Bold->setChecked(format.fontWeight() >= QFont::Bold);
    Italic->setChecked(format.fontItalic());
    Underline->setChecked(format.fontUnderline());
    if (!format.fontFamilies().toStringList().isEmpty())
        FontName->setCurrentFont(QFont(format.fontFamilies().toStringList().first()));
    // Zero means the format sets no size, and the size box keeps its value. A size of 10.5 rounds
    // to 11, which is not in the list, so the box is left unchanged.
    if (format.fontPointSize() > 0) {
        const int i = FontSize->findData(qRound(format.fontPointSize()));
        if (i >= 0)
            FontSize->setCurrentIndex(i);
    }
    const QColor color = format.foreground().color();
    // Without a foreground brush no item is chosen and the box keeps its last colour; with one,
    // the item whose colour equals it is selected.
    for (int i = 0; i < Color->count(); ++i)
        if (format.foreground().style() != Qt::NoBrush && Color->itemData(i).value<QColor>() == color)
            Color->setCurrentIndex(i);
    FFollowing = false;
}
