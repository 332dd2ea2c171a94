/*
 * Registers handlers for three main-conference answers in the constructor and turns each into a
 * signal. The senders build small payloads and address them to the window's conference id: one
 * operation byte for the room controls, four little-endian bytes for the language. Only the room
 * login answer is also kept, for RoomLoginState.
 */
#include "client/RoomControls.h"

#include "base/Messages.h"
#include "client/Conference.h"
#include "protocol/Package.h"
#include "protocol/VeskProtocol.h"

TRoomControls::TRoomControls(TConference &main) : QObject(nullptr), FMain(main)
{
    FMain.SetHandler(cmdLanguage, [this](TConference &, int32_t, int32_t, QByteArrayView p) {
        // Answers shorter than four bytes are dropped without a signal.
        if (p.size() >= 4)
            emit LanguageConfirmed(int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(p.data()))));
    });
    FMain.SetHandler(cmdRoomLogin, [this](TConference &, int32_t, int32_t, QByteArrayView p) {
        // The server answers 0x01 for on; an older form of the state said "Y".
        const bool on = !p.isEmpty() && (p[0] == char(TRoomControlOp::On) || p[0] == 'Y');
        // An empty answer is no state to keep.
        FRoomLoginState = p.isEmpty() ? std::nullopt : std::optional<bool>(on);
        // An empty answer still emits, with on false, but leaves the stored state cleared.
        emit RoomLoginStateReceived(on);
    });
    FMain.SetHandler(cmdConfLogging, [this](TConference &, int32_t, int32_t, QByteArrayView p) {
        // Only a payload of exactly one byte equal to On reports on; any other length or byte
        // reports off.
        emit ConfLoggingStateReceived(p.size() == 1 && p[0] == char(TRoomControlOp::On));
    });
}

bool TRoomControls::Available() const { return FMain.IsLoggedIn && FMain.Protocol().IsOperator(); }

bool TRoomControls::Send(uint32_t CmdID, TRoomControlOp operation)
{
    if (!Available())
        return false;
    // The operation's enum value is the whole payload.
    const char payload = char(operation);
    FMain.Protocol().SendCommand(FMain.WindowConfID, CmdID, QByteArrayView(&payload, 1));
    return true;
}

bool TRoomControls::SendLanguage(int index)
{
    if (!FMain.IsLoggedIn)
        return false;
    uint8_t number[4];
    // The number goes out as four little-endian bytes, the layout the cmdLanguage handler reads
    // back.
    WriteLE32(number, uint32_t(LanguageNumber(index)));
    FMain.Protocol().SendCommand(FMain.WindowConfID, cmdLanguage,
                                 QByteArrayView(reinterpret_cast<const char *>(number), 4));
    return true;
}
