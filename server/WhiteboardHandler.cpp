/*
 * Hands each whiteboard package to the conference's TWhiteboardPage and delivers its replies. To 0
 * goes through SendToAll, excluding p. Any other To goes to that member alone, and only while it
 * is still present. Left tells the page that a member has gone.
 */
#include "server/WhiteboardHandler.h"

#include "base/LogFile.h"
#include "server/ConfServer.h"
#include "server/Participant.h"

namespace server {

void TWhiteboardHandler::HandleWhiteboard(TParticipant *p, TConference *c, TPackage &pkg)
{
    QList<TWhiteboardPage::TReply> replies;
    if (!c->Whiteboard.Handle(p->ID, pkg.PayloadBytes(), replies)) {
        LogFmt(QStringLiteral("Malformed whiteboard command from %d dropped"), p->ID);
        return;
    }
    for (const TWhiteboardPage::TReply &r : std::as_const(replies)) {
        if (r.To == 0) {
            FServer.SendToAll(c, r.From, cmdWhiteboard, r.Payload, p);
        } else if (TParticipant *to = c->Member(r.To)) {
            to->Send(r.From, r.To, c->ConfID, cmdWhiteboard, r.Payload);
        }
    }
}

void TWhiteboardHandler::Left(TParticipant *p, TConference *c) { c->Whiteboard.Forget(p->ID); }

} // namespace server
