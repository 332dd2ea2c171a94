#pragma once

#include <cstdint>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringView>

#include "protocol/Commands.h"

// Longest command line taken; a longer one is refused whole.
inline constexpr qsizetype MaxCommandLineChars = 64 * 1024;
// Longest pause of "wait".
inline constexpr int MaxWaitSeconds = 24 * 60 * 60;

// One line of the headless client's command protocol, checked but not yet carried out.
struct THeadlessCommand {
    enum class TKind {
        Say,
        Private,
        TalkDown,
        TalkUp,
        HandsFree,
        Mute,
        Push,
        Rights,
        Dismiss,
        RoomLogin,
        Logging,
        Wait,
        Logout,
        Quit,
        PanoviewBroadcast,
        PanoviewView,
        PanoviewStop,
        PanoviewSave,
        ScreenDraw
    };
    TKind Kind = TKind::Quit;
    int32_t ID = 0;                            // Private, Rights (0: the global rights), Dismiss
    int32_t Mask = 0;                          // Rights
    bool On = false;                           // HandsFree, Mute
    TRoomControlOp Op = TRoomControlOp::Query; // RoomLogin, Logging
    QString Text;     // Say and Private: the HTML; Push: the address; PanoviewSave, ScreenDraw: the file
    QRect Area;       // PanoviewBroadcast: the capture area; empty: the default one
    int Encoding = 0; // PanoviewBroadcast: pveJpeg or pveGif
    QPoint Position;  // ScreenDraw: where the picture's top-left corner goes
    int WaitMs = 0;   // Wait
    // Wait: instead of a time, until the session is there with its rights, or talking is possible.
    enum class TUntil { Time, Connected, Voice };
    TUntil Until = TUntil::Time;
};

// The error of a line longer than MaxCommandLineChars.
QString CommandTooLong();
// True for lines that carry no command: empty, blank, or a comment beginning with "#".
bool IsBlankCommandLine(QStringView line);
// Reads "say HTML", "private ID HTML", "talk down|up", "handsfree on|off", "mute on|off",
// "push URL", "rights ID MASK", "dismiss ID", "roomlogin on|off|query", "logging on|off|query|purge",
// "wait SECONDS|connected|voice", "logout", "quit", "panoview broadcast [X Y W H] [jpeg|gif]",
// "panoview view", "panoview stop", "panoview save FILE.png", "screen draw FILE X Y".
// Anything else, or
// a command with missing or bad arguments, gives no command and the reason in error.
std::optional<THeadlessCommand> ParseHeadlessCommand(QStringView line, QString &error);
