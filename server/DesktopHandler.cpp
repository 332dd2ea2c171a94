/*
 * Runs the desktop broadcast of each conference, with all its state in the conference's
 * TDesktopShare. A participant claims the broadcast with Request, announces encoding and size with
 * Area, then streams Tile packets that are painted into a server-side copy of the area and passed
 * on to viewers. A viewer who joins after an Area gets the stored Area packet and the whole area
 * as one JPEG; one who joins earlier waits in AwaitingPicture until the next Area. EndShare tells
 * the viewers and resets the share.
 */
#include "server/DesktopHandler.h"

#include <algorithm>

#include <QBuffer>
#include <QPainter>

#include "base/LogFile.h"
#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerPayload.h"

namespace server {

namespace {

// Largest accepted width and height; at 8192 x 8192 the RGB32 area takes 256 MiB.
constexpr int MaxDesktopSide = 8192;
// The whole area a late viewer gets first.
constexpr int AreaJpegQuality = 60;

// Decimal numbers of a field list inside a desktop payload: separated by FieldSeparator, a zero
// byte also ends a number.
QList<QByteArray> SplitNumbers(const QByteArray &data, int count, qsizetype &end)
{
    // Example with separator S: "12S34Sdata" and count 2 gives "12" and "34", with end at the
    // first byte of "data". An empty input still yields one empty field, since pos 0 <= size 0.
    QList<QByteArray> numbers;
    qsizetype pos = 0;
    while (numbers.size() < count && pos <= data.size()) {
        qsizetype sep = data.indexOf(FieldSeparator, pos);
        if (sep < 0)
            sep = data.size();
        QByteArray field = data.mid(pos, sep - pos);
        const qsizetype zero = field.indexOf('\0');
        if (zero >= 0)
            field.truncate(zero);
        numbers.append(field);
        pos = sep + 1;
    }
    // pos is one past the data when the last field ran to its end, so it is clamped before
    // rest.mid(end).
    end = std::min(pos, data.size());
    return numbers;
}

} // namespace

void TDesktopHandler::EndShare(TConference *c)
{
    TDesktopShare &d = c->Desktop;
    const int32_t broadcaster = d.BroadcasterID;
    for (int32_t id : std::as_const(d.Viewers))
        if (TParticipant *v = c->Member(id))
            v->Send(broadcaster, id, c->ConfID, cmdDesktop, OpPayload(TDesktopOp::Ended));
    LogFmt(QStringLiteral("Desktop broadcast of %d in conference %d ended"), broadcaster, c->ConfID);
    // Resets every field to its default, dropping viewers, waiting viewers, the stored Area packet
    // and the image.
    d = TDesktopShare{};
}

void TDesktopHandler::Left(TParticipant *p, TConference *c)
{
    // Ending first lets the viewers receive Ended; the removals below do nothing for a participant
    // in neither set.
    if (c->Desktop.BroadcasterID == p->ID)
        EndShare(c);
    c->Desktop.Viewers.remove(p->ID);
    c->Desktop.AwaitingPicture.remove(p->ID);
}

void TDesktopHandler::HandleDesktop(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    TDesktopShare &d = c->Desktop;
    const auto op = TDesktopOp(pkg.Payload()[0]);
    const QByteArray rest(reinterpret_cast<const char *>(pkg.Payload() + 1), qsizetype(pkg.PayloadSize() - 1));
    // Replies carry the current broadcaster as sender, which on Join's refusal is 0.
    auto send = [&](TParticipant *to, TDesktopOp reply, const QByteArray &data) {
        to->Send(d.BroadcasterID, to->ID, c->ConfID, cmdDesktop, OpPayload(reply) + data);
    };
    // Encodes the kept area as a JPEG preceded by position 0,0 and the area's width and height.
    auto wholeArea = [&]() {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        d.Area.save(&buffer, "JPG", AreaJpegQuality);
        return QByteArray("0") + FieldSeparator + "0" + FieldSeparator + QByteArray::number(d.Area.width()) +
               FieldSeparator + QByteArray::number(d.Area.height()) + FieldSeparator + jpeg;
    };

    switch (op) {
    case TDesktopOp::Request: {
        const bool allowed = p->IsOperator() || (FServer.UserMask(p) & Rights::Panoview);
        if (!allowed)
            return send(p, TDesktopOp::Refused, "You do not have the Panoview right.");
        // A repeated Request from the current broadcaster is answered with SetUp again and keeps
        // the stored area.
        if (d.BroadcasterID != 0 && d.BroadcasterID != p->ID)
            return send(p, TDesktopOp::Refused, FServer.WireBytes(d.BroadcasterName) + " is already broadcasting.");
        d.BroadcasterID = p->ID;
        d.BroadcasterName = p->Name();
        LogFmt(QStringLiteral("%s (ID: %d) broadcasts the desktop in conference %d"), p->Name(), p->ID, c->ConfID);
        return send(p, TDesktopOp::SetUp, {});
    }
    case TDesktopOp::Area: {
        if (d.BroadcasterID != p->ID)
            return;
        qsizetype end = 0;
        const QList<QByteArray> n = SplitNumbers(rest, 3, end);
        const int encoding = n.value(0).toInt();
        const int width = n.value(1).toInt();
        const int height = n.value(2).toInt();
        if (width < 1 || height < 1 || width > MaxDesktopSide || height > MaxDesktopSide)
            return;
        // The whole payload, operation byte included, is kept so late viewers get the same Area
        // packet.
        d.Setup = pkg.PayloadBytes();
        d.Encoding = encoding;
        // The image is rebuilt white only when the size changes, so tiles already painted survive
        // an Area of equal size.
        if (d.Area.width() != width || d.Area.height() != height) {
            d.Area = QImage(width, height, QImage::Format_RGB32);
            d.Area.fill(Qt::white);
        }
        for (int32_t id : std::as_const(d.Viewers)) {
            TParticipant *v = c->Member(id);
            if (!v)
                continue;
            v->Send(p->ID, id, c->ConfID, cmdDesktop, d.Setup);
            // Viewers who joined before any setup get the whole area once, then tiles like
            // everyone else.
            if (d.AwaitingPicture.remove(id))
                send(v, TDesktopOp::ViewerTile, wholeArea());
        }
        return;
    }
    case TDesktopOp::Tile: { // paint it into the area, pass it on to the viewers
        if (d.BroadcasterID != p->ID || d.Area.isNull())
            return;
        qsizetype end = 0;
        const QList<QByteArray> n = SplitNumbers(rest, 2, end);
        QImage tile;
        const bool gif = d.Encoding == int(TDesktopEncoding::Gif);
        // A tile that fails to parse or decode is not painted but is still passed on below.
        if (n.size() == 2 && tile.loadFromData(rest.mid(end), gif ? "GIF" : "JPG")) {
            QPainter painter(&d.Area);
            painter.drawImage(n[0].toInt(), n[1].toInt(), tile);
        }
        // The received packet is rewritten in place and sent once per viewer with its own
        // TargetID; waiting viewers are skipped until they have the whole area.
        pkg.Payload()[0] = uint8_t(TDesktopOp::ViewerTile);
        pkg.SetSenderID(p->ID);
        for (int32_t id : std::as_const(d.Viewers)) {
            TParticipant *v = c->Member(id);
            if (v && !d.AwaitingPicture.contains(id)) {
                pkg.SetTargetID(id);
                v->Send(pkg);
            }
        }
        return;
    }
    case TDesktopOp::Join: {
        if (d.BroadcasterID == 0 || d.BroadcasterID == p->ID)
            return send(p, TDesktopOp::Refused, "No desktop is being broadcast.");
        // A set, so a repeated Join adds no second entry but sends the picture again.
        d.Viewers.insert(p->ID);
        send(p, TDesktopOp::SetUp, {});
        if (d.Setup.isEmpty() || d.Area.isNull()) {
            d.AwaitingPicture.insert(p->ID);
            return;
        }
        p->Send(d.BroadcasterID, p->ID, c->ConfID, cmdDesktop, d.Setup);
        return send(p, TDesktopOp::ViewerTile, wholeArea());
    }
    case TDesktopOp::Leave:
        if (d.BroadcasterID == p->ID)
            return EndShare(c);
        d.Viewers.remove(p->ID);
        d.AwaitingPicture.remove(p->ID);
        return;
    default:
        return;
    }
}

} // namespace server
