#pragma once

#include <cstdint>

#include <QByteArray>

#include "base/LanguageNumbers.h"

// Payload bytes of the commands whose first byte selects an operation or carries a state. Each
// enum names the bytes of one command; a byte that means one thing to the server and another to
// the client has both names.

// cmdDesktop: the first byte of every desktop-sharing payload; numbers after it are decimal text
// separated by FieldSeparator.
enum class TDesktopOp : uint8_t {
    Join = 1,       // viewer to server: join the broadcast
    Leave = 2,      // to server: the viewer or the broadcaster leaves
    Ended = 2,      // server to client: the broadcast ended
    Tile = 3,       // broadcaster to server: x, y, image bytes
    ViewerTile = 4, // server to viewer: a tile, or the whole area (x, y, width, height, JPEG)
    Request = 5,    // broadcaster to server: request to broadcast
    SetUp = 6,      // server to client: broadcast granted, or viewer admitted
    Refused = 7,    // server to client: refused, with the reason as text
    Area = 8,       // broadcaster to server, server to viewer: encoding, width, height
    Unused = 9,     // server to client: no effect
};

// The encoding number inside TDesktopOp::Area.
enum class TDesktopEncoding : uint8_t {
    Jpeg = 1,
    Gif = 2,
};

// cmdVideo: the first byte of every video payload; user ids after it are little-endian i32.
enum class TVideoOp : uint8_t {
    Granted = 1,      // from server: broadcast granted
    Denied = 2,       // from server: broadcast refused
    Request = 3,      // to server: request to broadcast
    StopNow = 4,      // from server: stop broadcasting (the right was taken away)
    PageOpened = 5,   // to server: this client opened the video page, send the broadcasters
    Broadcasters = 6, // from server: the current broadcasters
    Subscribe = 7,    // to server: the streams this client wants
    Frame = 8,        // to server: 4-byte time stamp, then JPEG data
    RelayedFrame = 9, // from server: 4 bytes (ignored), then JPEG data; the sender is the broadcaster
    Stopped = 10,     // to server: this client stops; from server: the packet's sender stopped
};

// cmdPresentation: the first byte of every presentation payload.
enum class TPresentationOp : uint8_t {
    StartViewing = 1, // presenter to one user: the presentation's file name
    Closed = 2,       // received only: the presentation ended, close the view
    CurrentSlide = 3, // presenter to one user: slide number
    ShowRunning = 4,  // presenter: the slide show runs
    ViewRequest = 5,  // viewer to the presenter: request to view
    Ended = 7,        // presenter: the presentation ended
    FullScreen = 8,   // presenter: one byte, 1 full screen, 0 not
    Slide = 9,        // presenter: slide number and build count
};

// cmdToolSync: the one byte naming the tool every participant shows.
enum class TToolSync : uint8_t {
    CoBrowser = 1,
    Video = 2,
    Whiteboard = 3,
    Desktop = 4,      // connect as viewer
    Presentation = 5, // view
    DocumentCenter = 6,
};

// cmdPointer: the first byte of a screen pointer payload.
enum class TPointerOp : uint8_t {
    Removed = 0,
    Shown = 1,    // optionally followed by x and y in percent, i32 each
    Position = 2, // followed by the position text
};

// cmdWhiteboardColor: the first byte, followed by the colour as text.
enum class TWhiteboardColorOp : uint8_t {
    CanvasColor = 1,
};

// cmdMute: the one byte a client sends for its incoming audio.
enum class TMuteState : uint8_t {
    Muted = 0x00,
    Wanted = 0x01,
};

// One-byte flags (cmdVideoMailAllowed, cmdViewMode, cmdCoBrowserFeatures): On is yes, any other
// byte is no.
enum class TFlag : uint8_t {
    Off = 0x00,
    On = 0x01,
};

// The whiteboard byte of cmdSessionState.
enum class TWhiteboardState : uint8_t {
    Free = 1,
    InUse = 2, // any value but Free means in use to the client
};

// The byte value of an operation, for building payloads.
template <typename Op> constexpr char OpByte(Op op) { return char(uint8_t(op)); }

// A payload of the operation byte alone.
template <typename Op> QByteArray OpPayload(Op op) { return QByteArray(1, OpByte(op)); }
