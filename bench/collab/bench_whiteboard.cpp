// Applying a whiteboard session as a participant receives it: 10,000 commands of strokes, shapes,
// texts, moves, style changes, reshapes, restacking, deletes and a clear whenever the page holds
// 300 objects, recorded from a drawing page
// through the server's numbering.
#include <random>

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "collab/wbcomp.h"

namespace {

constexpr int SessionCommands = 10000;

// Turns the drawer's outgoing commands into the stream a participant would get. Creation commands
// take the next number for their kind, queue the reply for the drawer and are stored in their
// received form. A clear resets the numbering and is stored as is, as is every other command.
QList<QByteArray> RecordSession()
{
    TWhiteBoard drawer;
    TWBObjectNumbering numbering;
    QList<QByteArray> received;
    QList<QByteArray> replies;
    drawer.OnSendCommand = [&](const QByteArray &command) {
        if (const std::optional<TObjectKind> kind = WBCreationKind(command)) {
            const int32_t number = numbering.Next(*kind);
            replies.append(WBObjectNumberReply(number));
            received.append(*WBReceivedCreation(command, number));
            return;
        }
        if (WBCommandCode(command) == wbClear)
            numbering.Reset();
        received.append(command);
    };
    // A fixed seed gives the same session on every run.
    std::mt19937 random(2024);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const auto point = [&] { return QPoint(pick(1280), pick(800)); };
    // One gesture can emit several commands, so the loop may overshoot the target. The list is
    // trimmed after the loop.
    while (received.size() < SessionCommands) {
        // The split of rolls: 0–29 freehand, 30–37 line, 38–44 rectangle, 45–48 ellipse, 49–52
        // text. Rolls of 53 and above edit existing objects, and 53–69 of those are moves.
        const int roll = pick(100);
        // Cleared before every gesture so that a create gesture never acts on the previous
        // selection.
        drawer.SetSelection({});
        // A full page gets wiped.
        if (drawer.Count() >= 300) {
            drawer.ClearPage();
            continue;
        }
        if (roll < 30) {
            QList<QPoint> stroke{point()};
            for (int i = pick(50) + 10; i > 0; --i)
                stroke.append(stroke.last() + QPoint(pick(9) - 4, pick(9) - 4));
            drawer.AddFreehand(stroke);
        } else if (roll < 38) {
            drawer.AddLine(point(), point());
        } else if (roll < 45) {
            drawer.AddRectangle(point(), point());
        } else if (roll < 49) {
            drawer.AddEllipse(point(), point());
        } else if (roll < 53) {
            drawer.CurrentStyle.Lines = {"Agenda", "1. budget", "2. next steps"};
            drawer.AddText(point());
        } else if (drawer.Count() == 0) {
            continue;
        } else {
            QList<int> selection;
            // Selects one to three random indexes, which may repeat.
            for (int i = pick(3) + 1; i > 0; --i)
                selection.append(pick(drawer.Count()));
            drawer.SetSelection(selection);
            if (roll < 70) {
                drawer.MoveSelection(pick(41) - 20, pick(41) - 20);
                drawer.SendMove();
            } else if (roll < 76) {
                drawer.SetPenColor(uint32_t(random()) & 0xFFFFFF);
            } else if (roll < 80) {
                drawer.SetPenWidth(pick(10) + 1);
            } else if (roll < 83) {
                drawer.SetTransparency(uint8_t(pick(256)));
            } else if (roll < 86) {
                drawer.SetBrushColor(uint32_t(random()) & 0xFFFFFF);
            } else if (roll < 90) {
                const WhiteboardObject &o = drawer.Object(selection[0]);
                // Only two-point shapes are reshaped, keeping their first point and taking a new
                // random second one.
                if (o.Kind == okLine || o.Kind == okRectangle || o.Kind == okEllipse)
                    drawer.Reshape(selection[0], o.FirstPoint(), point());
            } else if (roll < 93) {
                drawer.BringToFront();
            } else if (roll < 95) {
                drawer.SendToBack();
            } else {
                drawer.DeleteSelection();
            }
        }
        // The drawer learns its numbers before its next gesture.
        for (const QByteArray &reply : replies)
            drawer.Receive(reply);
        // Emptied after delivery so each reply reaches the drawer once.
        replies.clear();
    }
    // Trims the overshoot so every replay applies exactly 10,000 commands.
    received.resize(SessionCommands);
    return received;
}

const QList<QByteArray> &Session()
{
    // Recorded once, outside any timing.
    static const QList<QByteArray> session = RecordSession();
    return session;
}

// Argument 1: then the first repaint of the page that the session built (every object's image
// built and composed).
void BM_ApplyReceivedCommands(benchmark::State &state)
{
    const QList<QByteArray> &session = Session();
    const bool compose = state.range(0) != 0;
    for (auto _ : state) {
        // A fresh board each iteration so every replay starts from an empty page.
        TWhiteBoard board;
        // Outgoing commands the board may emit while applying are discarded.
        board.OnSendCommand = [](const QByteArray &) {};
        for (const QByteArray &command : session)
            board.Receive(command);
        if (compose) {
            const QImage page = board.ComposePage(QSize(1280, 800));
            benchmark::DoNotOptimize(page.constBits());
        }
        state.counters["objects"] = board.Count();
    }
    // Items are received commands, so the rate reads as commands per second.
    state.SetItemsProcessed(state.iterations() * session.size());
}
// Argument 0 measures applying only. Argument 1 adds composing the page.
BENCHMARK(BM_ApplyReceivedCommands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
