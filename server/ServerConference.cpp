/*
 * Finds a conference member by id, answering null when absent, and counts the non-operator members
 * of a room's main conference.
 */
#include "server/ServerConference.h"

#include "server/Participant.h"

namespace server {

TParticipant *TConference::Member(int32_t id) const
{
    for (TParticipant *p : Members)
        if (p->ID == id)
            return p;
    return nullptr;
}

int TRoom::UserCount() const
{
    int n = 0;
    for (const TParticipant *p : Main.Members)
        n += p->IsOperator() ? 0 : 1;
    return n;
}

} // namespace server
