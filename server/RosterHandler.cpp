/*
 * Builds and sends the member list, presence notices and session state of a conference. The member
 * list is a single run of fields joined by FieldSeparator: nine conference fields, then eleven per
 * member. SendUserList builds it once per local server address, because the start page depends on
 * the address each client reached.
 */
#include "server/RosterHandler.h"

#include <QFile>
#include <QTcpSocket>

#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerPayload.h"
#include "server/WebSite.h"

namespace server {

namespace {

constexpr int VideoJpegQuality = 40;

} // namespace

QByteArray TRosterHandler::UserListPayload(const TConference &c, const QHostAddress &local) const
{
    const TRoomConfig &rc = c.Room->Config;
    QList<QByteArray> fields = {
        FServer.WireBytes(rc.Title),         FServer.WireBytes(FServer.StartPage(*c.Room, local)),
        QByteArray::number(rc.VoiceQuality), QByteArray::number(rc.VoiceComplexity),
        QByteArray::number(rc.VideoWidth),   QByteArray::number(rc.VideoHeight),
        QByteArray::number(rc.MaxUsers),     QByteArray::number(VideoJpegQuality),
        QByteArray::number(c.ConfID),
    };
    for (const TParticipant *m : c.Members) {
        // Account is dereferenced, so every member must be logged in.
        const TAccount &a = *m->Account;
        // A picture the participant uploaded ("<name>.jpg") wins over the configured one.
        const QString folder =
            FServer.DataFolder() + QLatin1Char('/') + TConfServer::PictureFolder(a.IsOperator) + QLatin1Char('/');
        const QString uploaded = a.Name + QStringLiteral(".jpg");
        QString picture;
        // The uploaded name is used only if it passes IsPlainFileName and exists. Otherwise the
        // configured picture is used if its file exists, else the field stays empty.
        if (TWebSite::IsPlainFileName(uploaded) && QFile::exists(folder + uploaded))
            picture = uploaded;
        else if (!a.Picture.isEmpty() && QFile::exists(folder + a.Picture))
            picture = a.Picture;
        fields << QByteArray::number(m->ID) << FServer.WireBytes(a.Name) << (a.IsOperator ? "1" : "0")
               << (a.City.isEmpty() ? QByteArray("no city entered") : FServer.WireBytes(a.City))
               << (a.Country.isEmpty() ? QByteArray("no country entered") : FServer.WireBytes(a.Country))
               << QByteArray::number(m->Language) << FServer.WireBytes(picture) << QByteArray::number(rc.ConfID)
               << QByteArray::number(a.AccountNumber) << QByteArray::number(a.AccountNumber)
               << LE32Bytes(a.IsOperator ? Rights::All : FServer.UserMask(m));
    }
    return fields.join(FieldSeparator);
}

void TRosterHandler::SendUserList(TConference *c)
{
    QHash<QString, QByteArray> byAddress; // the start page names the address each client reached
    for (TParticipant *m : std::as_const(c->Members)) {
        const QHostAddress local = m->Socket()->localAddress();
        // Members who reached the same address share one payload. Three members on two addresses
        // cost two builds and three sends.
        auto it = byAddress.find(local.toString());
        if (it == byAddress.end())
            it = byAddress.insert(local.toString(), UserListPayload(*c, local));
        m->Send(0, m->ID, c->ConfID, cmdUserList, *it);
    }
}

void TRosterHandler::SendPresence(TConference *c, TParticipant *who, bool loggedIn)
{
    // The client fills the two %s itself: no other % may reach its formatter.
    QString name = who->Name().toHtmlEscaped();
    // HTML escaping keeps the name from adding markup. Doubling % makes "50%" arrive as "50%%",
    // which the client prints as "50%".
    name.replace(QLatin1Char('%'), QLatin1String("%%"));
    const QByteArray text = EncodeWireHtml(QString(QStringLiteral("%s <B>") + name + QStringLiteral("</B> %s")),
                                           FServer.Config().WireEncoding) +
                            (loggedIn ? 'Y' : 'N');
    FServer.SendToAll(c, 0, cmdUserPresence, text, who);
}

void TRosterHandler::SendSessionState(TConference *c, TParticipant *to)
{
    // Layout: a zero 32-bit word, the presenter ID (0 for none), one whiteboard byte, then the
    // desktop broadcaster's name ended by a zero byte.
    QByteArray state = LE32Bytes(0) + LE32Bytes(uint32_t(c->PresenterID));
    state.append(OpByte(c->Whiteboard.InUse() ? TWhiteboardState::InUse : TWhiteboardState::Free));
    state += FServer.WireBytes(c->Desktop.BroadcasterName);
    state.append('\0');
    to->Send(0, to->ID, c->ConfID, cmdSessionState, state);
}

} // namespace server
