#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "client/Settings.h"
#include "client/Translation.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTextEdit;

// Shown where translation cannot work because no translation page is set.
extern const char *const TranslationNotConfiguredText;

// The source and target language lists: the target list follows the source (every other language
// for the first source, only the first language for any other) and moves to its first entry.
class TTranslateLanguageLists : public QObject {
    Q_OBJECT
public:
    TTranslateLanguageLists(QComboBox *from, QComboBox *to, QObject *parent = nullptr);
    // Empty or unknown names select the first entry of their list. Emits nothing.
    void Select(const QString &from, const QString &to);
    QString From() const;
    QString To() const;

signals:
    // A language was chosen in either list.
    void Changed(const QString &from, const QString &to);

private:
    void FillTargets(const QString &to);

    QComboBox *FFrom;
    QComboBox *FTo;
    bool FFilling = false;
};

// The translation toolbar: "Translate From" with the two language lists, which edit the program's
// settings directly, and the "Translating..." panel (a child of the bar until it is placed in
// another layout). The send path hands its text to Translate.
class TTranslationBar : public QWidget {
    Q_OBJECT
public:
    // proxy: the "/proxy:" value.
    TTranslationBar(TMainSettings &settings, const QString &proxy, QWidget *parent = nullptr);

    QCheckBox *CBTranslate;
    QComboBox *CBTranslateFrom;
    QComboBox *CBTranslateTo;
    QLabel *NotConfigured;
    QLabel *TranslatingPanel;
    TTranslateLanguageLists *Lists;

    // Takes the settings anew (after the settings window changed them).
    void Refresh();
    bool Configured() const { return FTranslator.Configured(); }
    // Translation of sent text is on and a translation page is set.
    bool Active() const;
    bool Translating() const { return FTranslator.Busy(); }
    // The input made read-only and the Send button disabled while a translation runs.
    void SetInputControls(QTextEdit *input, QWidget *send);

    using TSend = std::function<void(const QString &text, bool translated)>;
    // Calls send at once with the text when translation is not active (or the text is empty);
    // otherwise translates first and calls send with the translation, or with the text as it was
    // when the translation failed. False (send not called) while a translation already runs.
    bool Translate(const QString &text, TSend send);

    TTranslator &Translator() { return FTranslator; }

private:
    void Finished(const QString &text, bool translated);
    void SetBusy(bool busy);

    TMainSettings &FSettings;
    TTranslator FTranslator;
    TSend FSend;
    QPointer<QTextEdit> FInput;
    QPointer<QWidget> FSendButton;
    bool FSendWasEnabled = true;
};

// The settings window's test translation: the button translates the source field into the result
// field with the languages of the two lists (which follow the list rule).
class TTestTranslation : public QObject {
    Q_OBJECT
public:
    static const char *const TranslatingText; // "translating..."

    // The lists start at the settings' languages; the page address and proxy as for the bar.
    TTestTranslation(const TMainSettings &settings, const QString &proxy, QComboBox *from, QComboBox *to,
                     QLineEdit *source, QLineEdit *result, QAbstractButton *button, QObject *parent = nullptr);

    TTranslateLanguageLists *Lists;
    TTranslator &Translator() { return FTranslator; }
    void Start();
    // The address edited on the page: the button follows whether it can be used.
    void SetPageUrl(const QString &pageUrl);
    // The button's hint and the result's grey text say when no translation page is set; in the
    // interface language, so also called when that changes.
    void ShowConfigured();

private:
    TTranslator FTranslator;
    QPointer<QAbstractButton> FButton;
    QPointer<QLineEdit> FSource;
    QPointer<QLineEdit> FResult;
};
