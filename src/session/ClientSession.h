#pragma once

#include <memory>

#include "client/CommandLine.h"

class IAudioDevice;
class IConferenceView;
class TChat;
class TConference;
class TPanoviewControl;
class TParticipants;
class TPrivateRooms;
class TRoomControls;
class TSoundAlerts;
class TVeskProtocol;
class TViewSync;
class TVoice;

// The core objects of one client connection, created in one order and taken down in the reverse
// order: the conference (which owns the protocol component), its participants, the chat, the
// private rooms, the conference voice, then each feature's controller (the desktop broadcast last). The main window,
// the headless client and the test kits create one; nothing else wires these objects together.
//
// Threads: created, used and destroyed on the owner thread (the GUI thread or the headless event
// loop), like every object it holds; their own threads hand over to it by queued calls.
class TClientSession {
public:
    // view: answers the main conference's questions and shows its lines; it must outlive the
    // session. audioDevice: capture and playback of the voice (the process's backend when null).
    TClientSession(IConferenceView &view, const TCommandLine &commandLine,
                   std::shared_ptr<IAudioDevice> audioDevice = {}, int clockIntervalMs = DefaultClockIntervalMs);
    // Ends the connection first, so that nothing received reaches the objects as they go.
    ~TClientSession();
    TClientSession(const TClientSession &) = delete;
    TClientSession &operator=(const TClientSession &) = delete;

    static const int DefaultClockIntervalMs;

    TVeskProtocol &Protocol();
    TConference &Conference() { return *FConference; }
    TParticipants &Participants() { return *FParticipants; }
    TChat &Chat() { return *FChat; }
    TPrivateRooms &Rooms() { return *FRooms; }
    TVoice &Voice() { return *FVoice; }
    TRoomControls &RoomControls() { return *FRoomControls; }
    TSoundAlerts &SoundAlerts() { return *FSoundAlerts; }
    TViewSync &ViewSync() { return *FViewSync; }
    TPanoviewControl &Panoview() { return *FPanoview; }

private:
    // In the order of creation; the destructor frees them from the last to the first. A feature's
    // controller is added at the end, after the voice.
    std::unique_ptr<TConference> FConference;
    std::unique_ptr<TParticipants> FParticipants;
    std::unique_ptr<TChat> FChat;
    std::unique_ptr<TPrivateRooms> FRooms;
    std::unique_ptr<TVoice> FVoice;
    std::unique_ptr<TRoomControls> FRoomControls;
    std::unique_ptr<TSoundAlerts> FSoundAlerts;
    std::unique_ptr<TViewSync> FViewSync;
    std::unique_ptr<TPanoviewControl> FPanoview;
};
