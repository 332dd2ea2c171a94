/*
 * Keeps outgoing mail and operators' address books as plain files under the data folder. Write
 * stores each message as its own new file; an address book is one "id|name|email" line per entry,
 * read whole by Entries, changed in memory by Add or Remove and written back by Save.
 */
#include "server/Mail.h"

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace server {

namespace {

// Caps both the lines accepted when reading and the entries Add will create.
constexpr int MaxEntries = 10000;

// Texts in the book are one line each, fields separated by "|".
QString Field(const QString &text)
{
    // Example: " Ann|Lee\n" becomes "Ann Lee", so a name cannot add fields or lines to the book.
    QString t = text;
    t.replace(QLatin1Char('|'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t.trimmed();
}

} // namespace

QString TMailFolder::Write(const QString &kind, const QString &text)
{
    // Process-wide counter that makes names written within the same second differ; NewOnly makes
    // open fail rather than overwrite an existing name.
    static std::atomic<quint64> serial{0};
    QDir().mkpath(FFolder);
    const QString name = FFolder + QLatin1Char('/') + kind + QLatin1Char('-') +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QLatin1Char('-') + QString::number(++serial) + QStringLiteral(".txt");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() ? name : QString();
}

TAddressBook::TAddressBook(const QString &dataFolder, int32_t accountNumber)
    : FFile(dataFolder + QStringLiteral("/addressbook/") + QString::number(accountNumber) + QStringLiteral(".txt"))
{
}

QList<TAddressBook::TEntry> TAddressBook::Entries() const
{
    QList<TEntry> entries;
    QFile f(FFile);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    while (!f.atEnd() && entries.size() < MaxEntries) {
        const QList<QByteArray> parts = f.readLine().trimmed().split('|');
        bool ok = false;
        const int32_t id = parts.value(0).toInt(&ok);
        // Lines without a numeric id and exactly two more fields are skipped.
        if (ok && parts.size() == 3)
            entries.append({id, QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])});
    }
    return entries;
}

void TAddressBook::Save(const QList<TEntry> &entries) const
{
    QDir().mkpath(QFileInfo(FFile).path());
    // QSaveFile replaces the book only on a successful commit, so a failed write leaves the old
    // file in place.
    QSaveFile f(FFile);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const TEntry &e : entries)
        f.write(QString::number(e.ID).toUtf8() + '|' + e.Name.toUtf8() + '|' + e.Email.toUtf8() + '\n');
    f.commit();
}

void TAddressBook::Add(const QString &name, const QString &email)
{
    QList<TEntry> entries = Entries();
    // The new id is one past the highest present, e.g. ids 1 and 4 give 5; an empty book starts at
    // 1.
    int32_t next = 1;
    for (const TEntry &e : entries) {
        // Addresses are compared case-insensitively after the same cleaning.
        if (e.Email.compare(Field(email), Qt::CaseInsensitive) == 0)
            return;
        next = std::max(next, e.ID + 1);
    }
    if (entries.size() >= MaxEntries)
        return;
    entries.append({next, Field(name), Field(email)});
    Save(entries);
}

void TAddressBook::Remove(const QSet<int32_t> &ids)
{
    QList<TEntry> entries = Entries();
    entries.removeIf([&ids](const TEntry &e) { return ids.contains(e.ID); });
    Save(entries);
}

} // namespace server
