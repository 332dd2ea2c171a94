#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QRect>
#include <QString>

#include "panoview/PanoviewViewer.h"
#include "platform/screen/ScreenGrabber.h"

class TConference;
class TParticipants;
class TPanoview;
class TPVThread;
class TViewSync;
struct TSessionState;

// One desktop broadcast as this client takes part in it, as broadcaster or as viewer: the request
// and the join, every desktop command from the server, the capture side and its sender thread,
// the viewer's picture, and the status texts a window shows.
//
// Threads: owner thread only. The sender thread only sends and takes tiles; its first-send report
// comes back by a queued call.
class TPanoviewControl : public QObject {
    Q_OBJECT

public:
    enum class TMode { None, Broadcaster, Viewer };
    static constexpr int DefaultLeft = 0;
    static constexpr int DefaultTop = 0;
    static constexpr int DefaultWidth = 800;
    static constexpr int DefaultHeight = 540;

    TPanoviewControl(TConference &main, TParticipants &participants, TViewSync &viewSync);
    ~TPanoviewControl() override;

    // The capture's grabber; by default one on the process's screen backend.
    using TGrabberFactory = std::function<std::unique_ptr<IScreenGrabber>(QString &error)>;
    void SetGrabberFactory(TGrabberFactory factory) { FGrabberFactory = std::move(factory); }

    // "Broadcast Your Desktop": asks the server for the broadcast of area (screen pixels, clamped
    // to the screen once granted) in encoding (pveJpeg or pveGif). Does nothing and returns false
    // while this client broadcasts or views. Raises EPanoview with the message of sPVAlreadyRunning
    // when another broadcast holds this display, and EPanoview when the screen cannot be captured
    // or the area or encoding is unusable.
    bool Broadcast(const QRect &area, int encoding);
    // "Connect to Panoview": joins the broadcast as a viewer; does nothing unless idle.
    bool View();
    // Closing the page, in either role: stops capture and sending, tells the server, clears the
    // picture.
    void Close();

    TMode Mode() const { return FMode; }
    bool BroadcastUp() const { return FBroadcastUp; }
    bool MayBroadcast() const;
    QString Status() const { return FStatus; }
    // Broadcaster: the area being captured (empty before it is granted).
    QRect CaptureArea() const { return FCaptureArea; }
    int Encoding() const { return FEncoding; }
    const TPanoviewViewer &Viewer() const { return FViewer; }

signals:
    void ModeChanged(TMode mode);
    void StatusChanged(const QString &status);
    // The broadcast was granted and capture runs.
    void Granted(const QRect &area, int encoding);
    // The viewer was admitted.
    void Admitted();
    // The viewer received the broadcast's encoding and size.
    void SetupReceived(int encoding, int width, int height);
    // The request or the join was refused: the message to show (the server's text inside it for a
    // broadcaster).
    void Refused(const QString &message, const QString &serverText);
    // Capture could not start after the grant: the message to show as an error.
    void StartFailed(const QString &message);
    // The server ended the broadcast.
    void Ended();
    // A viewer's tile changed this part of the picture.
    void TileApplied(const QRect &area);
    // The activity status names a broadcaster while this client neither broadcasts nor views: the
    // question to ask; a Yes calls View().
    void ViewQuestion(const QString &broadcaster, const QString &question);

private:
    void Received(QByteArrayView payload);
    void SetUp();
    void StartCapture();
    void RefusedReceived(const QByteArray &text);
    void EndedReceived();
    void StopSending();
    void SessionStateArrived(const TSessionState &state);
    void SessionLost();
    void SetMode(TMode mode);
    void SetStatus(const QString &status);
    void ChatBold(const QString &text);
    void SendOp(uint8_t op, const QByteArray &rest = {});

    TConference &FMain;
    TParticipants &FParticipants;
    TViewSync &FViewSync;
    TGrabberFactory FGrabberFactory;

    TMode FMode = TMode::None;
    bool FBroadcastUp = false;
    QString FStatus;
    QRect FRequestedArea;
    QRect FCaptureArea;
    int FEncoding = 0;
    std::unique_ptr<IScreenGrabber> FPendingGrabber;
    std::unique_ptr<TPanoview> FCapture;
    std::unique_ptr<TPVThread> FThread;
    TPanoviewViewer FViewer;
};
