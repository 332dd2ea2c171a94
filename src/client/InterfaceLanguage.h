#pragma once

#include <memory>

#include <QObject>
#include <QStringList>

class QSettings;
class QTranslator;
class TMessageTable;

// Where the window texts of the languages are installed: "translations" beside the program (the
// build tree) and the shared data folder of an installed program.
QStringList DefaultWindowTextFolders();
// The file of a language's window texts: "GUI_" + its name + ".qm".
QString WindowTextFileName(int index);

// The interface language of the program: loads the language data into the message table and the
// window texts into the application's translator, and tells the windows and the session. Lives in
// the owner thread.
class TInterfaceLanguage : public QObject {
    Q_OBJECT
public:
    explicit TInterfaceLanguage(TMessageTable &table, QObject *parent = nullptr);
    ~TInterfaceLanguage() override;

    void SetFolders(const QStringList &folders) { FFolders = folders; }
    // Where the window texts are looked for; none (the default, for a program without windows)
    // loads no window texts.
    void SetWindowTextFolders(const QStringList &folders) { FWindowTextFolders = folders; }
    // Where "CurrentLanguage" is stored at every change; the main window's settings only.
    void SetSettings(QSettings *settings) { FSettings = settings; }

    // -1 until a language has been loaded.
    int Current() const { return FCurrent; }

    // Loads the language when forced or when it differs from the current one. When its data or
    // its window texts cannot be read the current language stays, LanguageNotFound carries the
    // message to show, and the result is false. Installing the window texts sends every window
    // QEvent::LanguageChange.
    bool SetLanguage(int index, bool force);

signals:
    // Windows translate themselves anew; a logged-in session sends cmdLanguage with
    // LanguageNumber(index).
    void LanguageChanged(int index);
    void LanguageNotFound(const QString &message);

private:
    TMessageTable &FTable;
    QStringList FFolders;
    QStringList FWindowTextFolders;
    // Installed in the application while a language is loaded.
    std::unique_ptr<QTranslator> FTranslator;
    QSettings *FSettings = nullptr;
    int FCurrent = -1;
};
