#pragma once

// A conference in one process: whiteboards joined the way the conference server joins them, with
// the server's numbering pieces. Commands are queued and delivered by Pump(), so a test decides
// how sending and arriving interleave.

#include <deque>
#include <vector>

#include <QByteArray>

#include "collab/wbcomp.h"

class TWBRelay {
public:
    explicit TWBRelay(int boards) : Boards(size_t(boards))
    {
        for (int i = 0; i < boards; ++i)
            Boards[size_t(i)].OnSendCommand = [this, i](const QByteArray &command) { FromBoard(i, command); };
    }

    // Delivers queued commands until none is left (or limit deliveries happened).
    int Pump(int limit = 1 << 20)
    {
        int delivered = 0;
        while (!Queue.empty() && delivered < limit) {
            const auto [to, command] = Queue.front();
            Queue.pop_front();
            Boards[size_t(to)].Receive(command);
            ++delivered;
        }
        return delivered;
    }

    std::vector<TWhiteBoard> Boards;
    std::deque<std::pair<int, QByteArray>> Queue;
    TWBObjectNumbering Numbering;
    // Every command in the order the server got it: sender and bytes.
    std::vector<std::pair<int, QByteArray>> Log;

private:
    void FromBoard(int from, const QByteArray &command)
    {
        Log.emplace_back(from, command);
        if (const std::optional<TObjectKind> kind = WBCreationKind(command)) {
            const int32_t number = Numbering.Next(*kind);
            Queue.emplace_back(from, WBObjectNumberReply(number));
            ForwardToOthers(from, *WBReceivedCreation(command, number));
            return;
        }
        if (WBCommandCode(command) == wbClear)
            Numbering.Reset();
        ForwardToOthers(from, command);
    }
    void ForwardToOthers(int from, const QByteArray &command)
    {
        for (int i = 0; i < int(Boards.size()); ++i)
            if (i != from)
                Queue.emplace_back(i, command);
    }
};
