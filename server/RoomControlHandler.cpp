/*
 * Switches a room's login and chat-logging flags for operators, and keeps one log file per main
 * conference under the data folder's logs directory. HandleRoomControl answers with the flag's
 * resulting state. WriteConferenceLog appends one timestamped line per message. A Purge op deletes
 * the file.
 */
#include "server/RoomControlHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "base/LogFile.h"
#include "base/WireText.h"
#include "server/ConfServer.h"
#include "server/Participant.h"

namespace server {

void TRoomControlHandler::HandleRoomControl(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return p->Abort(QStringLiteral("room control without payload"));
    TRoom *room = p->Room;
    const uint32_t cmd = pkg.CmdID();
    // state refers to the flag the command names; any command other than cmdRoomLogin selects
    // Logging.
    bool &state = cmd == cmdRoomLogin ? room->LoginsAllowed : room->Logging;
    const auto op = TRoomControlOp(pkg.Payload()[0]);
    bool changed = false;
    if (op == TRoomControlOp::Off || op == TRoomControlOp::On) {
        changed = state != (op == TRoomControlOp::On);
        state = op == TRoomControlOp::On;
        LogFmt(QStringLiteral("%s turned %s %s in conference %d"), p->Name(),
               cmd == cmdRoomLogin ? QStringLiteral("room logins") : QStringLiteral("conference logging"),
               state ? QStringLiteral("on") : QStringLiteral("off"), room->Main.ConfID);
    } else if (op == TRoomControlOp::Purge && cmd == cmdConfLogging) {
        // Purge leaves the flag as it was, so its answer goes to the sender alone.
        PurgeConferenceLogs(room);
    }
    const QByteArray answer(1, char(state ? TRoomControlOp::On : TRoomControlOp::Off));
    // An unchanged state, including after a Purge or an unknown op, is answered to the sender
    // only. A change is announced to every operator in the main conference.
    if (!changed)
        return void(p->Send(0, p->ID, room->Main.ConfID, cmd, answer));
    for (TParticipant *m : std::as_const(room->Main.Members))
        if (m->IsOperator())
            m->Send(0, m->ID, room->Main.ConfID, cmd, answer);
}

void TRoomControlHandler::WriteConferenceLog(TRoom *room, const TParticipant *from, const QByteArray &text)
{
    const QString folder = FServer.DataFolder() + QStringLiteral("/logs");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/conference-") + QString::number(room->Main.ConfID) + QStringLiteral(".log"));
    if (!file.open(QIODevice::Append))
        return;
    QByteArray line = FServer.WireString(WithoutTrailingZeros(text)).toUtf8();
    // Line breaks become spaces, so each message stays on one log line.
    line.replace('\n', ' ').replace('\r', ' ');
    file.write(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + from->Name().toUtf8() + ": " + line +
               '\n');
}

void TRoomControlHandler::PurgeConferenceLogs(TRoom *room)
{
    QFile::remove(FServer.DataFolder() + QStringLiteral("/logs/conference-") + QString::number(room->Main.ConfID) +
                  QStringLiteral(".log"));
    LogFmt(QStringLiteral("Conference logs of %d purged"), room->Main.ConfID);
}

} // namespace server
