#pragma once

#include <cstdint>
#include <optional>

#include <QObject>

#include "protocol/Commands.h"

class TConference;

// The operators' room controls of the main conference — room logins (cmdRoomLogin) and conference
// logging (cmdConfLogging) with its purge — and the interface language announced to the server
// (cmdLanguage). Builds and parses their payloads; windows and the headless client show the
// decoded state that the signals carry.
class TRoomControls : public QObject {
    Q_OBJECT
public:
    explicit TRoomControls(TConference &main);

    // Logged in as an operator: the room controls may be sent.
    bool Available() const;

    // Each sends its one payload byte when Available(), else sends nothing and gives false. The
    // server answers with the state (the signals below); switching answers every operator.
    bool QueryRoomLogin() { return Send(cmdRoomLogin, TRoomControlOp::Query); }
    bool SetRoomLogin(bool on) { return Send(cmdRoomLogin, on ? TRoomControlOp::On : TRoomControlOp::Off); }
    bool QueryConfLogging() { return Send(cmdConfLogging, TRoomControlOp::Query); }
    bool SetConfLogging(bool on) { return Send(cmdConfLogging, on ? TRoomControlOp::On : TRoomControlOp::Off); }
    bool PurgeConfLogs() { return Send(cmdConfLogging, TRoomControlOp::Purge); }

    // Announces the interface language (index 0..4) while logged in; false when not logged in.
    bool SendLanguage(int index);

    // The room login state last received from the server; none before the first answer. It stays
    // over reconnections, as the settings window shows it until a new answer comes.
    std::optional<bool> RoomLoginState() const { return FRoomLoginState; }

signals:
    void RoomLoginStateReceived(bool on);
    void ConfLoggingStateReceived(bool on);
    // The server took the language with this number (index + 1).
    void LanguageConfirmed(int number);

private:
    bool Send(uint32_t CmdID, TRoomControlOp operation);

    TConference &FMain;
    std::optional<bool> FRoomLoginState;
};
