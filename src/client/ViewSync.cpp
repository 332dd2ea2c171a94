/*
 * Keeps the layout mode and tool pages of a conference window in step with the other participants,
 * over the view-mode and tool-sync commands. TConference and TParticipants signals drive the
 * incoming side. Local actions send only when logged in and the participant holds the matching
 * right. A guard flag set while a received tool page is being shown stops PageShown from echoing
 * it back. A new participant list makes it resend the current layout and, when showing, the
 * document center.
 */
#include "client/ViewSync.h"

#include "base/LogFile.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"

TViewSync::TViewSync(TConference &conference, TParticipants &participants)
    : QObject(nullptr), FConference(conference), FParticipants(participants)
{
    connect(&conference, &TConference::ViewModeReceived, this, &TViewSync::ViewModeReceived);
    connect(&conference, &TConference::ToolSyncReceived, this, &TViewSync::ToolSyncReceived);
    // Queued: the questions of the features must not run inside the dispatch.
    connect(
        &conference, &TConference::SessionStateReceived, this,
        [this](int32_t presenterID, uint8_t whiteboardState, const QString &broadcaster) {
            emit SessionStateArrived(TSessionState{presenterID, whiteboardState, broadcaster});
        },
        Qt::QueuedConnection);
    connect(&participants, &TParticipants::UserListApplied, this, &TViewSync::UserListApplied);
    connect(&conference, &TConference::SessionCleared, this, &TViewSync::SessionCleared);
}

// ---- Layout ----------------------------------------------------------------------------------

void TViewSync::SwitchView()
{
    // Marks a local switch first, so the toggle stays enabled after leaving the normal layout even
    // for a non-operator.
    FLocallySwitched = true;
    SetLayout(!FNormalLayout);
    if (FConference.IsLoggedIn && FParticipants.HasRight(riCoBrowser))
        SendViewMode();
}

bool TViewSync::ToggleViewEnabled() const
{
    return FNormalLayout || FLocallySwitched || (FConference.IsLoggedIn && FParticipants.IsOperator());
}

void TViewSync::ViewModeReceived(bool normal)
{
    if (normal != FNormalLayout)
        SetLayout(normal);
}

void TViewSync::SetLayout(bool normal)
{
    // The enabled state is compared before and after, so the signal fires only on a real change;
    // the new state is then !wasEnabled.
    const bool wasEnabled = ToggleViewEnabled();
    FNormalLayout = normal;
    emit LayoutChanged(normal);
    if (ToggleViewEnabled() != wasEnabled)
        emit ToggleViewEnabledChanged(!wasEnabled);
}

void TViewSync::SendViewMode()
{
    const char state = OpByte(FNormalLayout ? TFlag::On : TFlag::Off);
    FConference.Protocol().SendPackage(FConference.WindowConfID, cmdViewMode, &state, 1);
}

// ---- Tool synchronisation --------------------------------------------------------------------

void TViewSync::JoinToolSync(TToolSync tool, TShowPage show) { FPages[tool] = std::move(show); }

void TViewSync::LeaveToolSync(TToolSync tool)
{
    FPages.erase(tool);
    // If the left tool was the one showing, nothing is showing any more, and a newcomer is no
    // longer sent that page.
    if (FShowing == uint8_t(tool))
        FShowing = 0;
}

void TViewSync::ToolSyncReceived(TToolSync tool)
{
    const auto page = FPages.find(tool);
    if (page == FPages.end()) {
        LogFmt(QStringLiteral("Tool synchronisation %d: no such page"), int(tool));
        return;
    }
    // The page may be shown already, then its show handler does not run; the guard goes anyway.
    const TShowPage show = page->second;
    FGuard = true;
    struct TClear {
        bool &Guard;
        ~TClear() { Guard = false; }
    } clear{FGuard};
    show();
}

bool TViewSync::PageShown(TToolSync tool)
{
    if (!Joined(tool))
        return false;
    // The showing tool is recorded even when nothing is sent, so UserListApplied knows what is on
    // screen.
    FShowing = uint8_t(tool);
    // A page shown because a peer asked (guard set) is not sent back; sending also needs sync on,
    // a login and the right.
    if (FGuard || !FSyncTools || !FConference.IsLoggedIn || !FParticipants.HasRight(riSyncTools))
        return false;
    const char byte = OpByte(tool);
    FConference.Protocol().SendPackage(FConference.WindowConfID, cmdToolSync, &byte, 1);
    return true;
}

bool TViewSync::MayToggleSyncTools() const { return FParticipants.HasRight(riSyncTools); }

bool TViewSync::SetSyncTools(bool checked)
{
    if (!MayToggleSyncTools())
        return false;
    FSyncTools = checked;
    return true;
}

// ---- Session -----------------------------------------------------------------------------------

void TViewSync::UserListApplied()
{
    // A newcomer takes the presenter's layout, and the document center when it is showing.
    if (!FConference.IsLoggedIn)
        return;
    if (FParticipants.HasRight(riCoBrowser))
        SendViewMode();
    if (FShowing == uint8_t(TToolSync::DocumentCenter) && FSyncTools && FParticipants.HasRight(riSyncTools)) {
        const char byte = OpByte(TToolSync::DocumentCenter);
        FConference.Protocol().SendPackage(FConference.WindowConfID, cmdToolSync, &byte, 1);
    }
}

void TViewSync::SessionCleared()
{
    // A new session starts with tool sync on and no guard left over from the old one.
    FSyncTools = true;
    FGuard = false;
}
