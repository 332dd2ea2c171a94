#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringView>

class THttpJob;

// ---- Query ------------------------------------------------------------------------------------------

// The chat's encoding of the text to translate: the one the e-mail invitation uses.
QByteArray TranslationChatEncoding(const QString &text);
// The settings window's test translation: letters and digits kept, every other UTF-8 byte "%XX".
QByteArray TranslationTestEncoding(const QString &text);
// The translation page's address with the query for the two languages and the encoded text.
QString TranslationRequestUrl(const QString &pageUrl, const QString &from, const QString &to,
                              const QByteArray &encodedText);
// Only an http or https address with a host can be asked; anything else leaves translation off.
bool IsTranslationPageUrl(const QString &pageUrl);

// ---- Result page ------------------------------------------------------------------------------------

// Longer results are refused: the chat input could not hold them.
inline constexpr qsizetype MaxTranslatedChars = 256 * 1024;

// The text of the page's first TEXTAREA element with its character references decoded; none when
// the page has no complete TEXTAREA element (or its text is too long). Comments, scripts, styles
// and titles are skipped, as a browser does.
std::optional<QString> FirstTextAreaText(QByteArrayView page);
// Character references (&amp; &eacute; &#233; &#xE9;) to their characters; unknown names stay.
QString DecodeHtmlEntities(QStringView text);

// ---- Translator ------------------------------------------------------------------------------------

// Asks the translation page, one text at a time, on a background worker. The address comes from
// the setting "TranslationURL"; without a usable one translation is off.
class TTranslator : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutSeconds = 30;
    enum class TEncoding { Chat, Test };

    // proxy: the "/proxy:" value.
    explicit TTranslator(const QString &pageUrl, const QString &proxy = {}, QObject *parent = nullptr);
    // Stops a running request and waits for it; Finished is not emitted then.
    ~TTranslator() override;

    bool Configured() const { return IsTranslationPageUrl(FPageUrl); }
    void SetPageUrl(const QString &pageUrl) { FPageUrl = pageUrl; }
    const QString &PageUrl() const { return FPageUrl; }
    bool Busy() const;
    int TimeoutSeconds = DefaultTimeoutSeconds;

    // Starts a translation; false (nothing emitted) when not configured or already busy.
    bool Translate(const QString &text, const QString &from, const QString &to, TEncoding encoding = TEncoding::Chat);

signals:
    // translated: text is the translation; otherwise text is the original and error says why.
    void Finished(const QString &text, bool translated, const QString &error);

private:
    void Done();

    QString FPageUrl;
    std::unique_ptr<THttpJob> FJob;
    QString FSource;
    QByteArray FPage;
    QString FError;
};
