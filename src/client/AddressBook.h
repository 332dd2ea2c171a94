#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSettings;
class THttpJob;
class TConference;

// ---- Invitation by e-mail ------------------------------------------------------------------------

struct TMailInvitation {
    QString UserName;
    QString Email;
    QString CityState;
    QString Country;
    QString Message;
    bool MessageEdited = false; // the memo's own hint is never sent
};

// The user name field takes letters, digits and "_" only.
bool IsUserNameCharacter(QChar c);
// cmdMailInvitation's payload: name, e-mail, then the URL-encoded place, country and message,
// separated by 0xFF and ended by a zero byte.
QByteArray MailInvitationPayload(const TMailInvitation &invitation);
// Sends the invitation to the conference; false (show sInviteNotEnoughInfo) without name or e-mail.
bool SendMailInvitation(TConference &conference, const TMailInvitation &invitation);

// ---- Address book ---------------------------------------------------------------------------------

enum class TAddressBookRequest { Load = 1, Delete = 2, Send = 3 };

struct TAddressBookEntry {
    int32_t ID = 0;
    QString UserName;
    QString Email;
    bool operator==(const TAddressBookEntry &) const = default;
};

// The pass value the web site's address book script expects: the setting "AddressBookPass" of
// section "TAddressBookDlg", "vltabk" unless set otherwise.
QString AddressBookPass(QSettings *settings);

// The form body of a request, its parts in the order the script reads them.
QByteArray AddressBookBody(TAddressBookRequest kind, const QList<int32_t> &selected, const QString &subject,
                           const QString &content, bool contentEdited, int32_t opID, const QString &pass,
                           int languageIndex);
// The entries of a load reply: "OK", one separator character, then "id|name|email" lines; the
// reply's last character is not part of them.
QList<TAddressBookEntry> ParseAddressBook(const QByteArray &reply);
inline constexpr int MaxAddressBookEntries = 10000;

// The address book dialog's requests, one at a time on a background worker.
class TAddressBookRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeoutSeconds = 60;

    // basicURL: the web site's base address; proxy: the "/proxy:" value.
    TAddressBookRequests(int32_t opID, const QString &basicURL, const QString &proxy, const QString &pass,
                         QObject *parent = nullptr);
    // Stops a running request and waits for it.
    ~TAddressBookRequests() override;

    enum class TStart { Started, Busy, NothingSelected, SubjectRequired };
    TStart Load();
    TStart Delete(const QList<int32_t> &selected);
    TStart Send(const QList<int32_t> &selected, const QString &subject, const QString &content, bool contentEdited);
    bool Busy() const;

    QList<TAddressBookEntry> Entries;
    int Language = 0; // "Email Language:" index 0..4

signals:
    void Loaded();
    void Deleted(); // the deleted rows are gone from Entries: show sUsersDeleted
    void Sent();    // show sEmailsSent
    // sCannotExecRequest or sRequestFailed with the reason; close: the dialog closes itself.
    void Failed(const QString &message, bool close);

private:
    TStart Start(TAddressBookRequest kind, const QByteArray &body, const QList<int32_t> &selected);
    void Finished();

    int32_t FOpID;
    QString FUrl;
    QString FPass;
    std::unique_ptr<THttpJob> FJob;
    TAddressBookRequest FKind = TAddressBookRequest::Load;
    QList<int32_t> FSelected;
    QByteArray FReply;
    QString FError;
};
