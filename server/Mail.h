#pragma once

#include <cstdint>

#include <QList>
#include <QSet>
#include <QString>

namespace server {

// Mail the server would send: each message is written as a text file into the data folder's
// "mail" folder; nothing leaves the machine.
class TMailFolder {
public:
    explicit TMailFolder(const QString &dataFolder) : FFolder(dataFolder + QStringLiteral("/mail")) {}
    // The file written, or an empty text when it could not be.
    QString Write(const QString &kind, const QString &text);

private:
    QString FFolder;
};

// The people an operator invited by e-mail, kept per operator account number.
class TAddressBook {
public:
    struct TEntry {
        int32_t ID = 0;
        QString Name;
        QString Email;
    };

    TAddressBook(const QString &dataFolder, int32_t accountNumber);
    QList<TEntry> Entries() const;
    // Adds the address unless it is there already.
    void Add(const QString &name, const QString &email);
    void Remove(const QSet<int32_t> &ids);

private:
    void Save(const QList<TEntry> &entries) const;
    QString FFile;
};

} // namespace server
