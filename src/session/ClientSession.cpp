/*
 * Builds the session's objects so that each one receives references only to objects made before
 * it. The destructor shuts the conference down first and then frees the objects in reverse, so
 * none outlives an object it holds a reference to.
 */
#include "session/ClientSession.h"

#include "client/Chat.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "client/RoomControls.h"
#include "client/Rooms.h"
#include "client/ViewSync.h"
#include "panoview/PanoviewControl.h"
#include "protocol/VeskProtocol.h"
#include "voice/SoundAlerts.h"
#include "voice/Voice.h"

// The default voice clock ticks at the timer thread's tick interval.
const int TClientSession::DefaultClockIntervalMs = TTimerThread::TickMs;

TClientSession::TClientSession(IConferenceView &view, const TCommandLine &commandLine,
                               std::shared_ptr<IAudioDevice> audioDevice, int clockIntervalMs)
{
    FConference = std::make_unique<TConference>(view, commandLine);
    FParticipants = std::make_unique<TParticipants>(*FConference);
    FChat = std::make_unique<TChat>(*FConference, *FParticipants);
    FRooms = std::make_unique<TPrivateRooms>(*FConference, *FParticipants);
    FVoice = std::make_unique<TVoice>(*FConference, std::move(audioDevice), clockIntervalMs);
    // The voice takes its codec settings and rights from the participants; the main window stops
    // talking when a private room opens.
    FVoice->FollowParticipants(*FParticipants);
    FVoice->FollowRooms(*FRooms);
    FRoomControls = std::make_unique<TRoomControls>(*FConference);
    FSoundAlerts = std::make_unique<TSoundAlerts>(*FVoice);
    FSoundAlerts->Watch(*FConference, *FParticipants, *FChat);
    FViewSync = std::make_unique<TViewSync>(*FConference, *FParticipants);
    FPanoview = std::make_unique<TPanoviewControl>(*FConference, *FParticipants, *FViewSync);
}

TClientSession::~TClientSession()
{
    FConference->Shutdown();
    // Its sender thread stops before the protocol component goes.
    FPanoview.reset();
    // Each object goes before the objects it was handed at construction; the panoview, for
    // example, goes before the view sync, the participants and the conference.
    FViewSync.reset();
    FSoundAlerts.reset();
    FRoomControls.reset();
    FVoice.reset();
    FRooms.reset();
    FChat.reset();
    FParticipants.reset();
    FConference.reset();
}

// The protocol is owned by the conference, so this reference is valid only while the session
// lives.
TVeskProtocol &TClientSession::Protocol() { return FConference->Protocol(); }
