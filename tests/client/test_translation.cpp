/*
 * Tests the translation support: the two percent encodings of the source text, the request URL
 * built from a page address and language names, the check for a usable page address, extraction of
 * the first TEXTAREA text from a result page, the stored page setting, and TTranslator running
 * against the reference server from TranslationKit. A translation is started with Translate and
 * ends with one Finished signal carrying the text, whether it was translated and an error message.
 * RunTranslation wraps that cycle for the server tests. The page tests cover both ordinary markup
 * and oversized or malformed input that must end without a result.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client/Settings.h"
#include "client/Translation.h"
#include "tests/client/TranslationKit.h"

namespace {

// ---- Encodings and the query --------------------------------------------------------------------

struct TEncodingCase {
    const char *Text; // UTF-8
    // Expected output of TranslationChatEncoding.
    const char *Chat;
    // Expected output of TranslationTestEncoding.
    const char *Test;
};

// Both encodings escape with upper-case hex and encode non-ASCII text as its UTF-8 bytes; they
// differ only on "-._~", which the chat encoding keeps and the test encoding escapes.
const TEncodingCase EncodingCases[] = {
    {"", "", ""},
    {"Hello42", "Hello42", "Hello42"},
    {"a b", "a%20b", "a%20b"},
    {"a&b=c", "a%26b%3Dc", "a%26b%3Dc"},
    {"100% + 1", "100%25%20%2B%201", "100%25%20%2B%201"},
    {"-._~", "-._~", "%2D%2E%5F%7E"},
    {"what?/#", "what%3F%2F%23", "what%3F%2F%23"},
    {"line\r\nbreak", "line%0D%0Abreak", "line%0D%0Abreak"},
    {"caf\xC3\xA9 \xC3\xBF", "caf%C3%A9%20%C3%BF", "caf%C3%A9%20%C3%BF"},
    {"\xE6\x97\xA5\xE6\x9C\xAC", "%E6%97%A5%E6%9C%AC", "%E6%97%A5%E6%9C%AC"},
};

TEST(TranslationQuery, EncodingsOfTheChatAndOfTheTestTranslation)
{
    for (const TEncodingCase &c : EncodingCases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(TranslationChatEncoding(text), QByteArray(c.Chat)) << c.Text;
        EXPECT_EQ(TranslationTestEncoding(text), QByteArray(c.Test)) << c.Text;
    }
}

TEST(TranslationQuery, TestEncodingKeepsOnlyLettersAndDigits)
{
    // Every byte but letters and digits is escaped, with upper-case digits.
    QString all;
    // Starting at 1 leaves out NUL; code points from 0x80 upward become two UTF-8 bytes, and each
    // of them is escaped separately.
    for (char16_t c = 1; c < 0x100; ++c)
        all += QChar(c);
    const QByteArray encoded = TranslationTestEncoding(all);
    const QByteArray bytes = all.toUtf8();
    QByteArray expected;
    for (const char ch : bytes) {
        const auto b = uchar(ch);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            expected += char(b);
        else
            expected += '%' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
    }
    EXPECT_EQ(encoded, expected);
}

TEST(TranslationQuery, RequestUrl)
{
    // The text argument is already encoded and is appended as given; the language names are joined
    // by a slash.
    EXPECT_EQ(TranslationRequestUrl(QStringLiteral("http://127.0.0.1:8080/translate"), QStringLiteral("English"),
                                    QStringLiteral("Spanish"), "a%20b"),
              QStringLiteral("http://127.0.0.1:8080/translate?sequence=core&mode=html&template=results_en-us.htm"
                             "&language=English/Spanish&srctext=a%20b"));
    // An address with a query of its own keeps it; odd language names cannot break the query.
    EXPECT_EQ(
        TranslationRequestUrl(QStringLiteral("http://h/t?key=1"), QStringLiteral("A&B"), QStringLiteral("C D"), "x"),
        QStringLiteral("http://h/t?key=1&sequence=core&mode=html&template=results_en-us.htm"
                       "&language=A%26B/C%20D&srctext=x"));
}

TEST(TranslationQuery, OnlyWebAddressesEnableTranslation)
{
    // Only http and https addresses that name a host are accepted; spaces around an address are
    // ignored, while an empty host or another scheme is refused.
    const std::pair<const char *, bool> cases[] = {
        {"", false},
        {"   ", false},
        {"http://127.0.0.1:8080/translate", true},
        {"https://translate.example/run", true},
        {" http://127.0.0.1/translate ", true},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/translate", false},
        {"translate", false},
        {"http://", false},
        {"http:///path", false},
    };
    for (const auto &[url, ok] : cases)
        EXPECT_EQ(IsTranslationPageUrl(QString::fromLatin1(url)), ok) << url;
}

// ---- The result page ----------------------------------------------------------------------------

struct TPageCase {
    const char *Name;
    QByteArray Page;
    std::optional<QString> Text;
};

TEST(TranslationPage, FirstTextAreaOfATableOfPages)
{
    // An empty optional means no result, which is different from an empty string for an empty
    // textarea.
    const std::optional<QString> none;
    // Besides plain cases, the table covers entity decoding, a first line break after the start
    // tag being dropped, CR LF and lone CR becoming LF, textareas inside comments, scripts and
    // titles being skipped, an end tag only ending the element when its name matches, and
    // unterminated constructs giving no result.
    const TPageCase cases[] = {
        {"empty page", "", none},
        {"no textarea", "<html><body><p>Nothing translated</p></body></html>", none},
        {"simple", "<html><body><textarea>hola</textarea></body></html>", QStringLiteral("hola")},
        {"empty textarea", "<textarea></textarea>", QString()},
        {"the first of several", "<TEXTAREA name=a>one</TEXTAREA><textarea>two</textarea>", QStringLiteral("one")},
        {"quoted > in an attribute", "<textarea title=\"a>b\" class='c>d'>x</textarea>", QStringLiteral("x")},
        {"tags inside are text", "<div><form><textarea rows=5><b>bold</b> &lt;i&gt;</textarea></form></div>",
         QStringLiteral("<b>bold</b> <i>")},
        {"entities",
         "<textarea>caf&eacute; &amp; cr&Egrave;me &#233;&#xE9;&#Xe9; &unknown; &lt;&gt;&quot;&#39;&apos; &euro;"
         "&nbsp;</textarea>",
         QStringLiteral(u"café & crÈme ééé &unknown; <>\"'' €\u00A0")},
        {"odd references",
         "<textarea>&#0;|&#150;|&#99999999999999999999;|&#x1F600;|&#55296;|&#|&#x;|&;|&amp|a&b|&#65</textarea>",
         QString(QStringLiteral(u"\uFFFD|\u2013|\uFFFD|") + QString::fromUcs4(U"\U0001F600") +
                 QStringLiteral(u"|\uFFFD|&#|&#x;|&;|&amp|a&b|A"))},
        {"line break after the start tag and CR LF", "<textarea>\r\nline1\r\nline2\rline3\n</textarea>",
         QStringLiteral("line1\nline2\nline3\n")},
        {"in a comment", "<!-- <textarea>no</textarea> --><textarea>yes</textarea>", QStringLiteral("yes")},
        {"in a script", "<script>var s = '<textarea>no</textarea>';</script><textarea>yes</textarea>",
         QStringLiteral("yes")},
        {"in a title", "<title><textarea>no</textarea></title><textarea>yes</textarea>", QStringLiteral("yes")},
        {"doctype and end tags", "<!DOCTYPE html><?xml x?></p><textarea>yes</textarea>", QStringLiteral("yes")},
        {"similar names", "<textareax>no</textareax><textarea>a</textareas>b</textarea >",
         QStringLiteral("a</textareas>b")},
        {"stray less-than", "1 < 2 <3 <<textarea>ok</textarea>", QStringLiteral("ok")},
        {"UTF-8 page", "<textarea>caf\xC3\xA9</textarea>", QStringLiteral(u"café")},
        {"single-byte page", "<textarea>caf\xE9</textarea>", QStringLiteral(u"café")},
        {"NUL in the text", QByteArray("<textarea>a\0b</textarea>", 24), QStringLiteral(u"a\uFFFDb")},
        {"unterminated textarea", "<textarea>never ends", none},
        {"unterminated start tag", "<textarea name=\"x>never", none},
        {"unterminated comment", "<!-- <textarea>x</textarea>", none},
        {"unterminated script", "<script><textarea>x</textarea>", none},
    };
    // has_value is compared first, so a missing result and an empty string are never treated as
    // equal.
    for (const TPageCase &c : cases) {
        const std::optional<QString> text = FirstTextAreaText(c.Page);
        EXPECT_EQ(text.has_value(), c.Text.has_value()) << c.Name;
        if (text && c.Text) {
            EXPECT_EQ(*text, *c.Text) << c.Name;
        }
    }
}

TEST(TranslationPage, HugeAndHostilePagesEndWithoutAResult)
{
    // Each page is about 4 MiB, so a scan that backs up or rescans on every '<', '=' or "&#" would
    // take far too long here.
    const qsizetype size = 4 * 1024 * 1024;
    // Each of these would cost time quadratic in the size to a careless scanner.
    const QByteArray pages[] = {
        QByteArray(size, '<'),
        QByteArray("<textarea>") + QByteArray(size, '<'),
        QByteArray("<a ") + QByteArray(size, '='),
        QByteArray(size / 4, 'x').replace("x", "<a>"),
        QByteArray(size / 4, 'x').replace("x", "<!--"),
        QByteArray("<script>") + QByteArray(size / 2, 'x').replace("x", "</"),
        QByteArray("<textarea>") + QByteArray(size / 2, 'x').replace("x", "&#") + "</textarea>",
    };
    // All of these lack a complete textarea or hold only malformed content, so each ends with no
    // value.
    for (const QByteArray &page : pages)
        EXPECT_FALSE(FirstTextAreaText(page).has_value()) << page.left(16).constData();

    // Behind a long page the text is still found; a text longer than the input can hold is not.
    QByteArray longPage = QByteArray(size / 4, 'x').replace("x", "<p>") + "<textarea>found</textarea>";
    EXPECT_EQ(FirstTextAreaText(longPage), QStringLiteral("found"));
    // One character over MaxTranslatedChars gives no result, while exactly MaxTranslatedChars is
    // accepted in full.
    const QByteArray tooLong = "<textarea>" + QByteArray(MaxTranslatedChars + 1, 'a') + "</textarea>";
    EXPECT_FALSE(FirstTextAreaText(tooLong).has_value());
    const QByteArray longest = "<textarea>" + QByteArray(MaxTranslatedChars, 'a') + "</textarea>";
    EXPECT_EQ(FirstTextAreaText(longest).value_or(QString()).size(), MaxTranslatedChars);
}

// ---- The setting ----------------------------------------------------------------------------------

TEST(TranslationSetting, EmptyByDefaultAndKeptOnSave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("veltari.ini"));
    {
        // The scope ends before the file is reopened, so the write is on disk when the key is read
        // back.
        auto settings = OpenSettingsFile(file);
        TMainSettings s = TMainSettings::Read(*settings);
        EXPECT_TRUE(s.TranslationURL.isEmpty());
        s.TranslationURL = QStringLiteral("http://127.0.0.1:8080/translate");
        s.Write(*settings);
    }
    auto settings = OpenSettingsFile(file);
    // Reads the raw key to confirm the value is stored as TranslationURL in the main group, not
    // only visible through TMainSettings.
    EXPECT_EQ(settings->value(QStringLiteral("TfmMain/TranslationURL")).toString(),
              QStringLiteral("http://127.0.0.1:8080/translate"));
    EXPECT_EQ(TMainSettings::Read(*settings).TranslationURL, QStringLiteral("http://127.0.0.1:8080/translate"));
}

// ---- Translations through the reference server ---------------------------------------------------

struct TOutcome {
    // Mirrors the three arguments of Finished: the resulting text, whether it was translated, and
    // the error message.
    QString Text;
    bool Translated = false;
    QString Error;
};

// Runs one translation to its end.
TOutcome RunTranslation(TTranslator &translator, const QString &text, const QString &from, const QString &to,
                        TTranslator::TEncoding encoding = TTranslator::TEncoding::Chat)
{
    // The spy is attached before Translate so that a Finished emitted early is not missed.
    QSignalSpy spy(&translator, &TTranslator::Finished);
    EXPECT_TRUE(translator.Translate(text, from, to, encoding));
    EXPECT_TRUE(translator.Busy());
    // wait runs the event loop for up to 20 seconds; on timeout an empty outcome is returned after
    // the failure is recorded.
    if (!spy.wait(20000)) {
        ADD_FAILURE() << "no end of the translation";
        return {};
    }
    // Exactly one Finished is expected per translation, and Busy must be false by the time it
    // arrives.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(translator.Busy());
    const QList<QVariant> args = spy.takeFirst();
    return {args[0].toString(), args[1].toBool(), args[2].toString()};
}

// Mixes characters that are special in a query, HTML markup, a textarea end tag, entity text and
// non-ASCII text, so an exact round trip shows the text was escaped correctly on the way out and
// decoded on the way back.
const QString Hostile = QString::fromUtf8("caf\xC3\xA9 & <b>crème</b> 100% + 1 = 2?\nnext </textarea> line "
                                          "\xE6\x97\xA5\xE6\x9C\xAC &amp; -._~");

TEST(TranslationServer, ChatAndTestEncodingsReachThePageIntact)
{
    // The reference page returns the text with the target language in brackets in front of it, as
    // the expected values below show.
    TTranslator translator(TranslationPage());
    ASSERT_TRUE(translator.Configured());
    for (const auto encoding : {TTranslator::TEncoding::Chat, TTranslator::TEncoding::Test}) {
        const TOutcome out =
            RunTranslation(translator, Hostile, QStringLiteral("English"), QStringLiteral("Spanish"), encoding);
        EXPECT_TRUE(out.Translated) << out.Error.toStdString();
        EXPECT_EQ(out.Text, QStringLiteral("[Spanish] ") + Hostile);
    }
    const TOutcome back =
        RunTranslation(translator, QStringLiteral("hallo"), QStringLiteral("German"), QStringLiteral("English"));
    EXPECT_EQ(back.Text, QStringLiteral("[English] hallo"));
}

TEST(TranslationServer, PageRefusesQueriesWithoutTextOrLanguages)
{
    const quint16 port = TranslationServer().WebPort;
    // Each query lacks the text or one of the two language names, and the reference page answers
    // 400.
    for (const char *query : {"/translate", "/translate?srctext=x", "/translate?language=English&srctext=x",
                              "/translate?language=English/&srctext=x", "/translate?language=English/Spanish"})
        EXPECT_EQ(HttpRequest(port, "GET", query).Status, 400) << query;
    // The page escapes both the language and the text in its textarea, so the markup sent in them
    // comes back as entities.
    const THttpReply reply = HttpRequest(port, "GET", "/translate?language=English/%3Cb%3E&srctext=%3Ci%3E");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_TRUE(
        reply.Body.contains("<textarea name=\"result\" rows=\"5\" cols=\"60\">[&lt;b&gt;] &lt;i&gt;</textarea>"))
        << reply.Body.constData();
}

TEST(TranslationServer, UnreadablePagesGiveBackTheOriginal)
{
    // No listener, a page without a textarea, and a missing page; each must give back the original
    // text with an error.
    const QString pages[] = {
        ClosedPortPage(),                                 // nothing listens
        TranslationPage(QStringLiteral("/help.html")),    // a page without a TEXTAREA
        TranslationPage(QStringLiteral("/no-such-page")), // 404
    };
    for (const QString &page : pages) {
        TTranslator translator(page);
        const TOutcome out = RunTranslation(translator, Hostile, QStringLiteral("English"), QStringLiteral("French"));
        EXPECT_FALSE(out.Translated) << page.toStdString();
        EXPECT_EQ(out.Text, Hostile) << page.toStdString();
        EXPECT_FALSE(out.Error.isEmpty()) << page.toStdString();
    }
}

TEST(TranslationServer, NotConfiguredAndBusyTranslatorsRefuse)
{
    // An empty page address leaves the translator unconfigured; Translate then returns false and
    // never emits Finished.
    TTranslator off{QString()};
    QSignalSpy offSpy(&off, &TTranslator::Finished);
    EXPECT_FALSE(off.Configured());
    EXPECT_FALSE(off.Translate(QStringLiteral("hello"), QStringLiteral("English"), QStringLiteral("Spanish")));
    EXPECT_FALSE(off.Busy());

    TTranslator translator(TranslationPage());
    QSignalSpy spy(&translator, &TTranslator::Finished);
    ASSERT_TRUE(translator.Translate(QStringLiteral("one"), QStringLiteral("English"), QStringLiteral("Spanish")));
    // A second request while the first is running is refused rather than queued.
    EXPECT_FALSE(translator.Translate(QStringLiteral("two"), QStringLiteral("English"), QStringLiteral("Spanish")));
    ASSERT_TRUE(spy.wait(20000));
    EXPECT_EQ(spy.takeFirst()[0].toString(), QStringLiteral("[Spanish] one"));
    // No second Finished arrives, which confirms the refused request was never started.
    EXPECT_FALSE(spy.wait(300));
    EXPECT_EQ(offSpy.count(), 0);
}

TEST(TranslationServer, SilentPageTimesOutAndCanBeAbandoned)
{
    // The kernel completes the connection; nobody ever answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString page = QStringLiteral("http://127.0.0.1:%1/translate").arg(silent.serverPort());

    TTranslator translator(page);
    // A one-second timeout makes the silent server end the translation quickly, untranslated and
    // with the original text.
    translator.TimeoutSeconds = 1;
    const TOutcome out =
        RunTranslation(translator, QStringLiteral("hello"), QStringLiteral("English"), QStringLiteral("Dutch"));
    EXPECT_FALSE(out.Translated);
    EXPECT_EQ(out.Text, QStringLiteral("hello"));

    // A translator destroyed while it waits stops its request and reports nothing.
    auto abandoned = std::make_unique<TTranslator>(page);
    bool reported = false;
    QObject::connect(abandoned.get(), &TTranslator::Finished, [&reported] { reported = true; });
    ASSERT_TRUE(abandoned->Translate(QStringLiteral("hello"), QStringLiteral("English"), QStringLiteral("Dutch")));
    abandoned.reset();
    // Processing pending events gives any queued Finished a chance to be delivered before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
}

} // namespace
