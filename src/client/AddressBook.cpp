/*
 * Builds the e-mail invitation payload sent over the conference protocol, and runs the address
 * book dialog's HTTP form requests to the web site's addressbook.php. TAddressBookRequests accepts
 * one request at a time. Load, Delete or Send checks its input; Start records the kind and
 * selection and launches the THttpJob; the job's OnDone stores the reply or error and calls
 * Finished. Finished turns the outcome into exactly one of the Loaded, Deleted, Sent or Failed
 * signals and keeps Entries in step with the server.
 */
#include "client/AddressBook.h"

#include <QSettings>
#include <QUrl>

#include "base/HttpJob.h"
#include "base/HttpRequests.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Conference.h"
#include "client/Users.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"

bool IsUserNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

QByteArray MailInvitationPayload(const TMailInvitation &invitation)
{
    // Name and e-mail go in the wire encoding. Place, country and message are percent-encoded, so
    // they hold only ASCII and never the separator byte.
    QByteArray payload = ToWireText(invitation.UserName.trimmed()) + FieldSeparator +
                         ToWireText(invitation.Email.trimmed()) + FieldSeparator +
                         QUrl::toPercentEncoding(invitation.CityState) + FieldSeparator +
                         QUrl::toPercentEncoding(invitation.Country) + FieldSeparator;
    // An unedited message leaves its field empty, but its separator is still written.
    if (invitation.MessageEdited)
        payload += QUrl::toPercentEncoding(invitation.Message);
    payload += '\0';
    return payload;
}

bool SendMailInvitation(TConference &conference, const TMailInvitation &invitation)
{
    // Both fields are trimmed, so fields holding only spaces count as missing and nothing is sent.
    if (invitation.UserName.trimmed().isEmpty() || invitation.Email.trimmed().isEmpty())
        return false;
    conference.Protocol().SendCommand(conference.WindowConfID, cmdMailInvitation, MailInvitationPayload(invitation), 0);
    return true;
}

QString AddressBookPass(QSettings *settings)
{
    const QString fallback = QStringLiteral("vltabk");
    return settings ? settings->value(QStringLiteral("TAddressBookDlg/AddressBookPass"), fallback).toString()
                    : fallback;
}

QByteArray AddressBookBody(TAddressBookRequest kind, const QList<int32_t> &selected, const QString &subject,
                           const QString &content, bool contentEdited, int32_t opID, const QString &pass,
                           int languageIndex)
{
    QByteArray body;
    if (kind != TAddressBookRequest::Load) {
        body += "List=";
        // Each ID is followed by "|": {5, 9} gives "List=5|9|&". Load sends no list.
        for (const int32_t id : selected)
            body += QByteArray::number(id) + '|';
        body += '&';
    }
    // The Content key is present even when empty, as it is for an unedited memo.
    if (kind == TAddressBookRequest::Send)
        body += "Subject=" + QUrl::toPercentEncoding(subject) +
                "&Content=" + (contentEdited ? QUrl::toPercentEncoding(content) : QByteArray()) + '&';
    // Flag is the request kind (Load 1, Delete 2, Send 3), and language is the index plus one, so
    // index 0 sends language=1.
    body += "OpID=" + QByteArray::number(opID) + "&Pass=" + QUrl::toPercentEncoding(pass) +
            "&Flag=" + QByteArray::number(int(kind)) + "&language=" + QByteArray::number(languageIndex + 1);
    return body;
}

QList<TAddressBookEntry> ParseAddressBook(const QByteArray &reply)
{
    QList<TAddressBookEntry> entries;
    // A reply that does not start with "OK", or is too short to hold a line, yields no entries.
    if (!reply.startsWith("OK") || reply.size() < 4)
        return entries;
    // Drops "OK", the separator and the last character: "OK\n7|ann|a@x\n" (13 bytes) gives mid(3,
    // 9), which is "7|ann|a@x".
    const QByteArray lines = reply.mid(3, reply.size() - 4);
    for (QByteArray line : lines.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> f = line.split('|');
        bool ok = false;
        const int32_t id = f.value(0).toInt(&ok);
        // Lines with fewer than three fields or a non-numeric ID are skipped; fields after the
        // third are ignored.
        if (f.size() < 3 || !ok)
            continue;
        entries.append({id, WireText(f[1]), WireText(f[2])});
        // Parsing stops at MaxAddressBookEntries entries; later lines are dropped.
        if (entries.size() >= MaxAddressBookEntries)
            break;
    }
    return entries;
}

// ---- TAddressBookRequests ------------------------------------------------------------------------

TAddressBookRequests::TAddressBookRequests(int32_t opID, const QString &basicURL, const QString &proxy,
                                           const QString &pass, QObject *parent)
    : QObject(parent), FOpID(opID), FUrl(basicURL + QStringLiteral("/ghosts/addressbook.php")), FPass(pass),
      FJob(std::make_unique<THttpJob>(proxy))
{
    FJob->OnDone = [this](const THttpJobResult &result) {
        // A transfer error takes precedence. A non-200 status turns the body into the error text,
        // and only a 200 reply is kept as FReply.
        if (const std::optional<QString> error = result.TransferError())
            FError = *error;
        else if (result.Http.StatusCode != 200)
            FError = QString::fromUtf8(result.Http.Body);
        else
            FReply = result.Http.Body;
        Finished();
    };
}

TAddressBookRequests::~TAddressBookRequests() = default;

bool TAddressBookRequests::Busy() const { return FJob->Busy(); }

TAddressBookRequests::TStart TAddressBookRequests::Load()
{
    return Start(TAddressBookRequest::Load,
                 AddressBookBody(TAddressBookRequest::Load, {}, {}, {}, false, FOpID, FPass, Language), {});
}

TAddressBookRequests::TStart TAddressBookRequests::Delete(const QList<int32_t> &selected)
{
    // The input checks come before the busy check, so these results are returned even while a
    // request runs.
    if (selected.isEmpty())
        return TStart::NothingSelected;
    return Start(TAddressBookRequest::Delete,
                 AddressBookBody(TAddressBookRequest::Delete, selected, {}, {}, false, FOpID, FPass, Language),
                 selected);
}

TAddressBookRequests::TStart TAddressBookRequests::Send(const QList<int32_t> &selected, const QString &subject,
                                                        const QString &content, bool contentEdited)
{
    if (selected.isEmpty())
        return TStart::NothingSelected;
    if (subject.trimmed().isEmpty())
        return TStart::SubjectRequired;
    return Start(
        TAddressBookRequest::Send,
        AddressBookBody(TAddressBookRequest::Send, selected, subject, content, contentEdited, FOpID, FPass, Language),
        selected);
}

TAddressBookRequests::TStart TAddressBookRequests::Start(TAddressBookRequest kind, const QByteArray &body,
                                                         const QList<int32_t> &selected)
{
    // A second request while one runs is refused, not queued.
    if (Busy())
        return TStart::Busy;
    // The previous request's results are cleared so that Finished sees only this one.
    FKind = kind;
    FSelected = selected;
    FReply.clear();
    FError.clear();
    // The body carries the Pass field and is logged only through MaskPasswords.
    LogFmt(QStringLiteral("Address Book Request: %s"), MaskPasswords(body));
    FJob->Start(FUrl, body, TimeoutSeconds);
    return TStart::Started;
}

void TAddressBookRequests::Finished()
{
    LogFmt(QStringLiteral("Address Book Response: %s"), FError.isEmpty() ? QString::fromUtf8(FReply) : FError);
    const bool load = FKind == TAddressBookRequest::Load;
    // A transfer or HTTP error asks the dialog to close only for a load. A reply not starting with
    // "OK" asks it to close for any kind.
    if (!FError.isEmpty()) {
        emit Failed(MsgFmt(TMsg::sCannotExecRequest, FError), load);
        return;
    }
    if (!FReply.startsWith("OK")) {
        emit Failed(MsgFmt(TMsg::sRequestFailed, QString::fromUtf8(FReply)), true);
        return;
    }
    switch (FKind) {
    case TAddressBookRequest::Load:
        Entries = ParseAddressBook(FReply);
        emit Loaded();
        break;
    case TAddressBookRequest::Delete:
        // Deleted rows are removed from Entries locally by ID instead of being reloaded.
        Entries.removeIf([this](const TAddressBookEntry &e) { return FSelected.contains(e.ID); });
        emit Deleted();
        break;
    case TAddressBookRequest::Send:
        emit Sent();
        break;
    }
}
