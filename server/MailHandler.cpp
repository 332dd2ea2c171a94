/*
 * Turns an operator's e-mail invitation into a text file in the mail folder and adds the invitee
 * to that operator's address book.
 */
#include "server/MailHandler.h"

#include <QTcpSocket>
#include <QUrl>

#include "base/LogFile.h"
#include "base/WireText.h"
#include "server/ConfServer.h"
#include "server/Mail.h"
#include "server/Participant.h"

namespace server {

namespace {

// Larger invitations abort the connection.
constexpr qsizetype MaxMailInvitation = 64 * 1024;

} // namespace

void TMailHandler::HandleMailInvitation(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() > MaxMailInvitation)
        return p->Abort(QStringLiteral("e-mail invitation too large"));
    // After trailing zeros are stripped, the fields are name and e-mail in the wire encoding, then
    // percent-encoded city, country and message, each empty when absent.
    const QList<QByteArray> f = WithoutTrailingZeros(pkg.PayloadBytes()).toByteArray().split(FieldSeparator);
    if (f.size() < 2 || f[0].isEmpty() || f[1].isEmpty())
        return;
    auto decoded = [&f](int i) { return i < f.size() ? QUrl::fromPercentEncoding(f[i]) : QString(); };
    const QString name = FServer.WireString(f[0]);
    const QString email = FServer.WireString(f[1]);
    const QString text =
        QStringLiteral("From: %1 (operator of conference %2)\nTo: %3 <%4>\nCity: %5\nCountry: %6\n"
                       "Conference: %7\nStart page: %8\n\n%9\n")
            .arg(p->Name(), QString::number(p->Room->Main.ConfID), name, email, decoded(2), decoded(3),
                 p->Room->Config.Title, FServer.StartPage(*p->Room, p->Socket()->localAddress()), decoded(4));
    const QString &dataFolder = FServer.DataFolder();
    const QString file = TMailFolder(dataFolder).Write(QStringLiteral("invitation"), text);
    if (file.isEmpty()) {
        LogFmt(QStringLiteral("Cannot write an e-mail invitation into %s"), dataFolder);
        return;
    }
    // The address is kept only once the invitation file was written.
    TAddressBook(dataFolder, p->Account->AccountNumber).Add(name, email);
    LogFmt(QStringLiteral("E-mail invitation written to %s"), file);
}

} // namespace server
