#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include <QObject>
#include <QString>

#include "protocol/SubCodes.h"

class TConference;
class TParticipants;

// The session state a joining participant receives (cmdSessionState).
struct TSessionState {
    int32_t PresenterID = 0;
    uint8_t WhiteboardState = uint8_t(TWhiteboardState::Free);
    QString Broadcaster; // the desktop broadcaster's name; empty when nobody broadcasts
};

// What the participants of one conference see alike: the layout of the main window (cmdViewMode),
// the page the presenter shows (cmdToolSync), and the session state a joining participant is told
// (cmdSessionState). A page joins the tool synchronisation with one call naming its byte; features
// answer the session state through SessionStateArrived.
// Threading: owner thread only.
class TViewSync : public QObject {
    Q_OBJECT
public:
    TViewSync(TConference &conference, TParticipants &participants);

    // ---- Layout: normal (participant panel shown) or wide (panel hidden, chat beside the input)
    bool NormalLayout() const { return FNormalLayout; }
    // ActSwitchView / TeToggleView: the local switch, told to everybody by a holder of the
    // Co-Browser Control right.
    void SwitchView();
    // In the wide layout the toggle is usable only by an operator or after a local switch.
    bool ToggleViewEnabled() const;

    // ---- Tool synchronisation
    using TShowPage = std::function<void()>;
    // A page joins under its byte: a received byte runs show with the guard set. A later join of
    // the same byte replaces the earlier one.
    void JoinToolSync(TToolSync tool, TShowPage show);
    void LeaveToolSync(TToolSync tool);
    bool Joined(TToolSync tool) const { return FPages.count(tool) != 0; }
    // Set while a received byte shows its page: the page's own show handler sends nothing back.
    bool Guard() const { return FGuard; }
    // A joined page has been shown. Unless the guard is set, a holder of the Synchronize Tools
    // right with "Synchronize Tools" checked sends its byte; true when sent.
    bool PageShown(TToolSync tool);
    // Another page was shown: no joined page is showing.
    void PageHidden() { FShowing = 0; }
    // "Synchronize Tools": checked at start and again whenever the session ends.
    bool SyncTools() const { return FSyncTools; }
    bool MayToggleSyncTools() const;
    // Only a holder of the right changes the check; false otherwise.
    bool SetSyncTools(bool checked);

signals:
    // The layout changed, by a local switch or by the presenter's.
    void LayoutChanged(bool normal);
    void ToggleViewEnabledChanged(bool enabled);
    // After the receiving handler has returned (the old posted message), so that features may ask.
    void SessionStateArrived(const TSessionState &state);

private:
    void ViewModeReceived(bool normal);
    void ToolSyncReceived(TToolSync tool);
    void UserListApplied();
    void SessionCleared();
    void SendViewMode();
    void SetLayout(bool normal);

    TConference &FConference;
    TParticipants &FParticipants;
    bool FNormalLayout = true;
    bool FLocallySwitched = false;
    bool FGuard = false;
    bool FSyncTools = true;
    // The joined page showing, 0 for none.
    uint8_t FShowing = 0;
    std::map<TToolSync, TShowPage> FPages;
};
