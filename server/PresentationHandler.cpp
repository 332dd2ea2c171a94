/*
 * Keeps each conference's presenter in PresenterID, where 0 means nobody. The first claim wins. An
 * Ended op from the presenter, or the presenter leaving, clears the role. Every presentation
 * command is relayed to the conference.
 */
#include "server/PresentationHandler.h"

#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"

namespace server {

void TPresentationHandler::HandlePresenter(TParticipant *p, TConference *c, TPackage &pkg)
{
    // A later claim leaves the current holder in place, but the claim is still relayed.
    if (c->PresenterID == 0)
        c->PresenterID = p->ID;
    // The claimant starts presenting when its own claim comes back as the first one.
    FServer.Relay(c, p, pkg, true);
}

void TPresentationHandler::HandlePresentation(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    if (TPresentationOp(pkg.Payload()[0]) == TPresentationOp::Ended && c->PresenterID == p->ID)
        c->PresenterID = 0;
    FServer.Relay(c, p, pkg);
}

void TPresentationHandler::Left(TParticipant *p, TConference *c)
{
    if (c->PresenterID != p->ID)
        return;
    c->PresenterID = 0;
    FServer.SendToAll(c, p->ID, cmdPresentation, OpPayload(TPresentationOp::Closed), nullptr);
}

} // namespace server
