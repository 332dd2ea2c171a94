#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QByteArray>
#include <QThread>

class TPanoview;
class TVeskProtocol;

// The sender of a desktop broadcast: takes the next changed tile from the capture side every
// SendIntervalMs and sends it as one desktop command to the conference.
//
// Threads: created, started, stopped and destroyed on the owner thread. The thread itself touches
// only the protocol component's send queue (any thread may send) and the capture side's send scan;
// the first-send callback runs on the owner thread by a queued call on context.
class TPVThread : public QThread {
    Q_OBJECT

public:
    static constexpr int SendIntervalMs = 50;

    // capture and protocol must outlive the thread; onFirstSend runs once, on context's thread.
    TPVThread(TVeskProtocol &protocol, int32_t confID, TPanoview &capture, QObject *context,
              std::function<void()> onFirstSend);
    // Stops and waits.
    ~TPVThread() override;

    // Ends the loop at its next turn and waits for it.
    void Stop();

protected:
    void run() override;

private:
    TVeskProtocol &FProtocol;
    const int32_t FConfID;
    TPanoview &FCapture;
    QObject *FContext;
    std::function<void()> FOnFirstSend;

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
};
