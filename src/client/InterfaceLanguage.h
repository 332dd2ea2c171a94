#pragma once

#include <QObject>
#include <QStringList>

class QSettings;
class TMessageTable;

// The interface language of the program: loads the language data into the message table and tells
// the windows and the session. Lives in the owner thread.
class TInterfaceLanguage : public QObject {
    Q_OBJECT
public:
    explicit TInterfaceLanguage(TMessageTable &table, QObject *parent = nullptr);

    void SetFolders(const QStringList &folders) { FFolders = folders; }
    // Where "CurrentLanguage" is stored at every change; the main window's settings only.
    void SetSettings(QSettings *settings) { FSettings = settings; }

    // -1 until a language has been loaded.
    int Current() const { return FCurrent; }

    // Loads the language when forced or when it differs from the current one. When its data
    // cannot be read the current language stays, LanguageNotFound carries the message to show,
    // and the result is false.
    bool SetLanguage(int index, bool force);

signals:
    // Windows translate themselves anew; a logged-in session sends cmdLanguage with
    // LanguageNumber(index).
    void LanguageChanged(int index);
    void LanguageNotFound(const QString &message);

private:
    TMessageTable &FTable;
    QStringList FFolders;
    QSettings *FSettings = nullptr;
    int FCurrent = -1;
};
