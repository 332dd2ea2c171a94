/*
 * TTranslateLanguageLists keeps two combo boxes in step: the target entries depend on the source,
 * and FFilling silences the change signals while the code itself refills or selects.
 * TTranslationBar binds those lists and its check box to TMainSettings and wraps the send path.
 * Its Translate either calls the send callback at once or stores it until the translator's
 * Finished signal, locking the input and the Send button in between. TTestTranslation reuses the
 * list logic with its own translator to fill a result field in the settings window.
 */
#include "ui/TranslationBar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include "client/Chat.h"
#include "ui/Retranslate.h"

// The context matches the one TrText<TTranslationBar> gives, so one translation serves the label,
// the bar's tip and the test field's grey text.
const char *const TranslationNotConfiguredText = QT_TRANSLATE_NOOP("TTranslationBar", "Translation is not configured");

// ---- TTranslateLanguageLists ----------------------------------------------------------------------

TTranslateLanguageLists::TTranslateLanguageLists(QComboBox *from, QComboBox *to, QObject *parent)
    : QObject(parent), FFrom(from), FTo(to)
{
    FFrom->clear();
    FFrom->addItems(TChat::TranslateLanguages());
    // An empty name selects the first target.
    FillTargets({});
    // A user's source change refills the targets at their first entry and then emits once, with
    // both final names.
    connect(FFrom, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling)
            return;
        FillTargets({});
        emit Changed(From(), To());
    });
    // Refilling clears and adds items, which raises currentIndexChanged on the target list;
    // FFilling keeps those changes from being emitted.
    connect(FTo, &QComboBox::currentIndexChanged, this, [this] {
        if (!FFilling)
            emit Changed(From(), To());
    });
}

void TTranslateLanguageLists::Select(const QString &from, const QString &to)
{
    // Without the flag, the source handler would refill the targets at their first entry before
    // the wanted target is chosen.
    FFilling = true;
    // An unknown name gives findText -1, and qMax turns that into index 0.
    FFrom->setCurrentIndex(qMax(0, FFrom->findText(from)));
    FFilling = false;
    FillTargets(to);
}

QString TTranslateLanguageLists::From() const { return FFrom->currentText(); }
QString TTranslateLanguageLists::To() const { return FTo->currentText(); }

void TTranslateLanguageLists::FillTargets(const QString &to)
{
    FFilling = true;
    FTo->clear();
    FTo->addItems(TChat::TranslateTargets(FFrom->currentText()));
    FTo->setCurrentIndex(qMax(0, FTo->findText(to)));
    FFilling = false;
}

// ---- TTranslationBar -------------------------------------------------------------------------------

TTranslationBar::TTranslationBar(TMainSettings &settings, const QString &proxy, QWidget *parent)
    : QWidget(parent), FSettings(settings), FTranslator(settings.TranslationURL, proxy)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // TrText returns the same pointer with its own type, so the new widget is stored directly.
    CBTranslate = TrText<TTranslationBar>(new QCheckBox(this), QT_TR_NOOP("Translate From"));
    CBTranslate->setObjectName(QStringLiteral("CBTranslate"));
    CBTranslateFrom = new QComboBox(this);
    CBTranslateFrom->setObjectName(QStringLiteral("CBTranslateFrom"));
    CBTranslateTo = new QComboBox(this);
    CBTranslateTo->setObjectName(QStringLiteral("CBTranslateTo"));
    NotConfigured = TrText<TTranslationBar>(new QLabel(this), TranslationNotConfiguredText);
    NotConfigured->setObjectName(QStringLiteral("TranslationNotConfigured"));
    TranslatingPanel = TrText<TTranslationBar>(new QLabel(this), QT_TR_NOOP("Translating..."));
    TranslatingPanel->setObjectName(QStringLiteral("TranslatingPanel"));
    TranslatingPanel->hide();
    layout->addWidget(CBTranslate);
    layout->addWidget(CBTranslateFrom);
    layout->addWidget(CBTranslateTo);
    layout->addWidget(NotConfigured);
    layout->addWidget(TranslatingPanel);
    layout->addStretch();

    Lists = new TTranslateLanguageLists(CBTranslateFrom, CBTranslateTo, this);
    connect(Lists, &TTranslateLanguageLists::Changed, this, [this](const QString &from, const QString &to) {
        FSettings.TranslateFrom = from;
        FSettings.TranslateTo = to;
    });
    connect(CBTranslate, &QCheckBox::toggled, this, [this](bool on) {
        // The disabled box of an unconfigured bar shows "off" without forgetting the choice.
        if (Configured())
            FSettings.Translate = on;
    });
    // The error text is dropped; the bar only needs the result and whether it was translated.
    connect(&FTranslator, &TTranslator::Finished, this,
            [this](const QString &text, bool translated, const QString &) { Finished(text, translated); });
    // Runs last because it uses Lists, which exists only from this point on.
    Refresh();
}

void TTranslationBar::Refresh()
{
    // The address is taken again before Configured is checked, since that check depends on it.
    FTranslator.SetPageUrl(FSettings.TranslationURL);
    const bool configured = Configured();
    Lists->Select(FSettings.TranslateFrom, FSettings.TranslateTo);
    // Writes back the names the lists actually selected, so unknown saved names are replaced by
    // first entries.
    FSettings.TranslateFrom = Lists->From();
    FSettings.TranslateTo = Lists->To();
    {
        // Blocked so that taking the settings does not write back through the toggled handler.
        const QSignalBlocker block(CBTranslate);
        CBTranslate->setChecked(configured && FSettings.Translate);
    }
    CBTranslate->setEnabled(configured);
    CBTranslateFrom->setEnabled(configured);
    CBTranslateTo->setEnabled(configured);
    NotConfigured->setVisible(!configured);
    TrTip<TTranslationBar>(this, configured ? "" : TranslationNotConfiguredText);
}

bool TTranslationBar::Active() const { return FSettings.Translate && Configured(); }

void TTranslationBar::SetInputControls(QTextEdit *input, QWidget *send)
{
    FInput = input;
    FSendButton = send;
}

bool TTranslationBar::Translate(const QString &text, TSend send)
{
    // Returns false without calling send, so the caller keeps its text.
    if (Translating())
        return false;
    if (!Active() || text.isEmpty()) {
        send(text, false);
        return true;
    }
    // When the translator does not start, the text is sent untranslated at once.
    if (!FTranslator.Translate(text, Lists->From(), Lists->To(), TTranslator::TEncoding::Chat)) {
        send(text, false);
        return true;
    }
    // The callback is stored only after the translation has started, so Finished has something to
    // call.
    FSend = std::move(send);
    SetBusy(true);
    return true;
}

void TTranslationBar::Finished(const QString &text, bool translated)
{
    // Unlocks first, so the handler sees the input and button as they were before.
    SetBusy(false);
    // The handler may start the next translation.
    TSend send = std::move(FSend);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    FSend = nullptr;
    if (send)
        send(text, translated);
}

void TTranslationBar::SetBusy(bool busy)
{
    TranslatingPanel->setVisible(busy);
    if (FInput)
        FInput->setReadOnly(busy);
    if (FSendButton) {
        if (busy) {
            // Saves the button's state, so a button that was disabled before the translation stays
            // disabled after it.
            FSendWasEnabled = FSendButton->isEnabled();
            FSendButton->setEnabled(false);
        } else {
            FSendButton->setEnabled(FSendWasEnabled);
        }
    }
}

// ---- TTestTranslation ------------------------------------------------------------------------------

const char *const TTestTranslation::TranslatingText = QT_TRANSLATE_NOOP("TTestTranslation", "translating...");

TTestTranslation::TTestTranslation(const TMainSettings &settings, const QString &proxy, QComboBox *from, QComboBox *to,
                                   QLineEdit *source, QLineEdit *result, QAbstractButton *button, QObject *parent)
    : QObject(parent), FTranslator(settings.TranslationURL, proxy), FButton(button), FSource(source), FResult(result)
{
    Lists = new TTranslateLanguageLists(from, to, this);
    Lists->Select(settings.TranslateFrom, settings.TranslateTo);
    ShowConfigured();
    connect(button, &QAbstractButton::clicked, this, &TTestTranslation::Start);
    connect(&FTranslator, &TTranslator::Finished, this,
            [this](const QString &text, bool translated, const QString &error) {
                // The QPointer fields become null if their widgets were destroyed, so each is
                // checked before use.
                if (FResult)
                    FResult->setText(translated ? text : tr("Translation failed: %1").arg(error));
                if (FSource)
                    FSource->setReadOnly(false);
            });
}

void TTestTranslation::SetPageUrl(const QString &pageUrl)
{
    FTranslator.SetPageUrl(pageUrl);
    ShowConfigured();
}

void TTestTranslation::ShowConfigured()
{
    const bool configured = FTranslator.Configured();
    const char *why = configured ? "" : TranslationNotConfiguredText;
    if (FButton) {
        // Enabled only when a page is set and no translation is running at the time of this call.
        FButton->setEnabled(configured && !FTranslator.Busy());
        TrTip<TTranslationBar>(FButton.data(), why);
    }
    if (FResult)
        TrPlaceholder<TTranslationBar>(FResult.data(), why);
}

void TTestTranslation::Start()
{
    // Nothing is translated without both fields.
    if (!FSource || !FResult)
        return;
    // When the translator does not start, the result field keeps its text.
    if (!FTranslator.Translate(FSource->text(), Lists->From(), Lists->To(), TTranslator::TEncoding::Test))
        return;
    // tr in TTestTranslation's context matches the context under which TranslatingText was marked.
    FResult->setText(tr(TranslatingText));
    FSource->setReadOnly(true);
}
