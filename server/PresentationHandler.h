#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The presenter role and the presentation commands.
class TPresentationHandler {
public:
    explicit TPresentationHandler(TConfServer &server) : FServer(server) {}

    void HandlePresenter(TParticipant *p, TConference *c, TPackage &pkg);
    void HandlePresentation(TParticipant *p, TConference *c, TPackage &pkg);
    // A presenter who leaves ends the presentation.
    void Left(TParticipant *p, TConference *c);

private:
    TConfServer &FServer;
};

} // namespace server
