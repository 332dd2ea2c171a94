#pragma once

#include <cstdint>

// Command codes of the conference protocol.
enum : uint32_t {
    cmdText = 0x0000,
    cmdVoice = 0x0002,
    cmdVoiceState = 0x0003,
    cmdLogin = 0x0005,
    cmdPrivateRequest = 0x0006,
    cmdPrivateInvite = 0x0007,
    cmdLogout = 0x0008,
    cmdPrivateRejected = 0x000B,
    cmdInvitationTimeout = 0x000C,
    cmdMute = 0x000D,
    cmdUserList = 0x000E,
    cmdWhiteboard = 0x000F,
    cmdMailInvitation = 0x0010,
    cmdDesktop = 0x0013,
    cmdVideo = 0x0014,
    cmdPresentation = 0x0016,
    cmdRefused = 0x0102,
    cmdInvalidUser = 0x0103,
    cmdInvalidRoom = 0x0104,
    cmdUserExists = 0x0105,
    cmdConfConnected = 0x0106,
    cmdPrivateDenied = 0x0108,
    cmdPrivateCreated = 0x0109,
    cmdDisconnected = 0x010A,
    cmdRoomLogin = 0x1000,
    cmdSessionState = 0x1001,
    cmdConfStopped = 0x1002,
    cmdConfStoppedDisconnect = 0x1003,
    cmdMaxUsers = 0x1004,
    cmdLoginDenied = 0x1005,
    cmdAccountExpired = 0x1006,
    cmdLanguage = 0x1007,
    cmdAudioClock = 0x1008,
    cmdVersionError = 0x100A,
    cmdVersionWarning = 0x100B,
    cmdVideoMailAllowed = 0x100E,
    cmdViewMode = 0x2000,
    cmdToolSync = 0x2001,
    cmdPointer = 0x2003,
    cmdAnnotations = 0x2004,
    cmdCoBrowserFeatures = 0x2006,
    cmdWhiteboardColor = 0x2007,
    cmdAnnotationTool = 0x2008,
    cmdCoBrowserScroll = 0x2009,
    cmdPresenter = 0x200A,
    cmdConfLogging = 0x3002,
    cmdPing = 0xFFFF,
    cmdRights = 0x10001,
    cmdDismiss = 0x10002,
    cmdUrl = 0x10003,
    cmdUserPresence = 0x10004,
};

// Separator of field-list payloads (commands 12, 14, 16 and within 19).
constexpr char FieldSeparator = '\xFF';

// The one payload byte of the operators' room controls (cmdRoomLogin, cmdConfLogging): sent to
// switch or ask, and answered by the server with the current state (On or Off).
enum class TRoomControlOp : uint8_t {
    Off = 0x00,
    On = 0x01,
    Query = 0x02,
    Purge = 0x03, // cmdConfLogging only: the room's conference logs are deleted
};
