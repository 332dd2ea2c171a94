/*
 * Tests the translation toolbar and the test-translation page, each built on a TMainSettings. The
 * tests change the combo boxes or call Translate, then check both the widgets and the settings,
 * because every choice is written back to the settings at once. The target list is derived from
 * the chosen source. Without a page, translation is off but still answers with the original text.
 * While a translation runs, the input controls are held, and asynchronous results are awaited with
 * WaitUntil.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "client/Chat.h"
#include "tests/client/TranslationKit.h"
#include "tests/support/WaitUntil.h"
#include "ui/TranslationBar.h"

namespace {

// Collects every entry's text in order, so a whole list is compared in one expectation; an empty
// combo gives an empty list.
QStringList Items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

TEST(TranslationBar, TargetListFollowsTheSourceAndBothAreStored)
{
    TMainSettings settings;
    // A page is set only so the bar has one; no text is translated in this test.
    settings.TranslationURL = QStringLiteral("http://127.0.0.1:1/translate");
    TTranslationBar bar(settings, QString());
    EXPECT_EQ(Items(bar.CBTranslateFrom), TChat::TranslateLanguages());
    // With the first language as the source, the targets are all the others: the full list minus
    // its first entry.
    EXPECT_EQ(Items(bar.CBTranslateTo), TChat::TranslateLanguages().mid(1));
    // Empty names in the settings mean the first entries.
    EXPECT_EQ(settings.TranslateFrom, QStringLiteral("English"));
    EXPECT_EQ(settings.TranslateTo, QStringLiteral("Spanish"));

    bar.CBTranslateTo->setCurrentText(QStringLiteral("German"));
    EXPECT_EQ(settings.TranslateTo, QStringLiteral("German"));
    EXPECT_EQ(Items(bar.CBTranslateTo), TChat::TranslateLanguages().mid(1));

    bar.CBTranslateFrom->setCurrentText(QStringLiteral("French"));
    // With any source other than the first, the only target is the first language, and that target
    // is written back to the settings.
    EXPECT_EQ(Items(bar.CBTranslateTo), QStringList{QStringLiteral("English")});
    EXPECT_EQ(settings.TranslateFrom, QStringLiteral("French"));
    EXPECT_EQ(settings.TranslateTo, QStringLiteral("English"));

    // Back to the first source: every other language, the selection on the first of them.
    bar.CBTranslateFrom->setCurrentIndex(0);
    EXPECT_EQ(Items(bar.CBTranslateTo), TChat::TranslateLanguages().mid(1));
    EXPECT_EQ(settings.TranslateTo, QStringLiteral("Spanish"));

    // Stored names come back; unknown ones become the first entries.
    settings.TranslateFrom = QStringLiteral("Dutch");
    settings.TranslateTo = QStringLiteral("Klingon");
    // Refresh reads the settings again. "Dutch" exists, so it is kept. "Klingon" is not among the
    // targets, so the first target, English, is selected and stored in its place.
    bar.Refresh();
    EXPECT_EQ(bar.CBTranslateFrom->currentText(), QStringLiteral("Dutch"));
    EXPECT_EQ(bar.CBTranslateTo->currentText(), QStringLiteral("English"));
    EXPECT_EQ(settings.TranslateTo, QStringLiteral("English"));
}

TEST(TranslationBar, WithoutAPageTranslationIsOffAndSaysSo)
{
    TMainSettings settings;
    settings.Translate = true;
    TTranslationBar bar(settings, QString());
    EXPECT_FALSE(bar.Configured());
    EXPECT_FALSE(bar.Active());
    EXPECT_FALSE(bar.CBTranslate->isEnabled());
    EXPECT_FALSE(bar.CBTranslate->isChecked());
    EXPECT_TRUE(bar.NotConfigured->isVisibleTo(&bar));
    EXPECT_EQ(bar.toolTip(), QString::fromLatin1(TranslationNotConfiguredText));
    // The choice is kept for when a page is set.
    EXPECT_TRUE(settings.Translate);

    QString sent;
    bool translated = true;
    // Translate still returns true here: it calls back at once with the original text and false
    // instead of refusing.
    EXPECT_TRUE(bar.Translate(QStringLiteral("hello"), [&](const QString &text, bool t) {
        sent = text;
        translated = t;
    }));
    EXPECT_EQ(sent, QStringLiteral("hello"));
    EXPECT_FALSE(translated);

    // Because settings.Translate stayed true, setting a page and refreshing is enough to turn
    // translation on.
    settings.TranslationURL = TranslationPage();
    bar.Refresh();
    EXPECT_TRUE(bar.Active());
    EXPECT_TRUE(bar.CBTranslate->isEnabled());
    EXPECT_TRUE(bar.CBTranslate->isChecked());
    EXPECT_FALSE(bar.NotConfigured->isVisibleTo(&bar));
    bar.CBTranslate->setChecked(false);
    EXPECT_FALSE(settings.Translate);
    EXPECT_FALSE(bar.Active());
}

// The send path of the main window, in small: the input and Send are held while translating.
struct TSendPath {
    TMainSettings Settings;
    QWidget Window;
    QTextEdit *Input = new QTextEdit(&Window);
    QPushButton *Send = new QPushButton(QStringLiteral("Send"), &Window);
    // Created in the constructor only after Settings is filled, because the bar reads the settings
    // when it is built.
    std::unique_ptr<TTranslationBar> Bar;
    // Each callback appends one entry to each list, so a list of exactly one entry proves a single
    // callback.
    QStringList Sent;
    QList<bool> Translated;

    explicit TSendPath(const QString &page)
    {
        Settings.Translate = true;
        Settings.TranslationURL = page;
        Settings.TranslateFrom = QStringLiteral("Italian");
        Bar = std::make_unique<TTranslationBar>(Settings, QString(), &Window);
        Bar->SetInputControls(Input, Send);
    }
    // Passes on Translate's result, which is false while another translation is still running.
    bool Start(const QString &text)
    {
        return Bar->Translate(text, [this](const QString &t, bool translated) {
            Sent << t;
            Translated << translated;
        });
    }
};

TEST(TranslationBar, SendPathWaitsForTheTranslationOrSendsTheOriginal)
{
    struct TCase {
        QString Page;
        QString Sent;
        bool Translated;
    };
    const QString text = QStringLiteral("ciao & <tutti>");
    // The source is Italian, so English is the only target and the working page gives "[English] "
    // plus the text. The closed-port page falls back to the untouched text with false.
    const TCase cases[] = {{TranslationPage(), QStringLiteral("[English] ") + text, true},
                           {ClosedPortPage(), text, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Page.toStdString());
        TSendPath path(c.Page);
        ASSERT_TRUE(path.Start(text));
        EXPECT_TRUE(path.Bar->Translating());
        EXPECT_TRUE(path.Input->isReadOnly());
        EXPECT_FALSE(path.Send->isEnabled());
        EXPECT_TRUE(path.Bar->TranslatingPanel->isVisibleTo(path.Bar.get()));
        // A second request during the first is refused and adds no callback, as the single-entry
        // lists checked below show.
        EXPECT_FALSE(path.Start(QStringLiteral("second")));

        // Waits up to 20 seconds for the callback, which also releases the input and Send.
        ASSERT_TRUE(WaitUntil([&] { return !path.Sent.isEmpty(); }, 20000));
        EXPECT_EQ(path.Sent, QStringList{c.Sent});
        EXPECT_EQ(path.Translated, QList<bool>{c.Translated});
        EXPECT_FALSE(path.Input->isReadOnly());
        EXPECT_TRUE(path.Send->isEnabled());
        EXPECT_FALSE(path.Bar->TranslatingPanel->isVisibleTo(path.Bar.get()));
    }
}

struct TTestPage {
    QWidget Page;
    QComboBox *From = new QComboBox(&Page);
    QComboBox *To = new QComboBox(&Page);
    QLineEdit *Source = new QLineEdit(&Page);
    QLineEdit *Result = new QLineEdit(&Page);
    QPushButton *Button = new QPushButton(QStringLiteral("Translate"), &Page);
};

TEST(TestTranslation, TranslatesTheSourceFieldIntoTheResultField)
{
    TMainSettings settings;
    settings.TranslationURL = TranslationPage();
    settings.TranslateFrom = QStringLiteral("English");
    settings.TranslateTo = QStringLiteral("Portuguese");
    TTestPage page;
    TTestTranslation test(settings, QString(), page.From, page.To, page.Source, page.Result, page.Button);
    EXPECT_EQ(page.To->currentText(), QStringLiteral("Portuguese"));
    EXPECT_TRUE(page.Button->isEnabled());

    page.Source->setText(QStringLiteral("a-b.c d%"));
    page.Button->click();
    // While running, the result field shows the placeholder text and the source is read-only; the
    // source becoming writable again marks the end.
    EXPECT_EQ(page.Result->text(), QString::fromLatin1(TTestTranslation::TranslatingText));
    EXPECT_TRUE(page.Source->isReadOnly());
    ASSERT_TRUE(WaitUntil([&] { return !page.Source->isReadOnly(); }, 20000));
    EXPECT_EQ(page.Result->text(), QStringLiteral("[Portuguese] a-b.c d%"));

    // The lists follow the same rule as the toolbar's.
    page.From->setCurrentText(QStringLiteral("German"));
    // German is not the first language, so English is the only target, just as on the toolbar.
    EXPECT_EQ(Items(page.To), QStringList{QStringLiteral("English")});
}

TEST(TestTranslation, WithoutAPageTheButtonIsOff)
{
    TMainSettings settings;
    TTestPage page;
    TTestTranslation test(settings, QString(), page.From, page.To, page.Source, page.Result, page.Button);
    // Default settings have no page, so the button starts disabled and its tooltip says why.
    EXPECT_FALSE(page.Button->isEnabled());
    EXPECT_EQ(page.Button->toolTip(), QString::fromLatin1(TranslationNotConfiguredText));
}

} // namespace
