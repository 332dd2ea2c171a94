// The main window's participant panels (own participant, help tip, refused lists) and what all
// participants see alike: the layout switch and the tool synchronisation of the pages.

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWebEngineView>

#include "base/Messages.h"
#include "client/Participants.h"
#include "client/ViewSync.h"
#include "ui/FMain.h"
#include "ui/HelpDlg.h"
#include "ui/Retranslate.h"
#include "ui/ToolTipDlg.h"
#include "ui/WBPage.h"

// ---- Participant panels ------------------------------------------------------------------------

QWidget *TfmMain::CreateOwnPanel(QWidget *parent)
{
    // Builds the bold name label over the place label. Both stay empty until ConnectPanels fills
    // them from the participant list, so it must run before ConnectPanels.
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("OwnPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    OwnName = new QLabel(panel);
    OwnName->setObjectName(QStringLiteral("OwnName"));
    QFont bold = OwnName->font();
    bold.setBold(true);
    OwnName->setFont(bold);
    OwnPlace = new QLabel(panel);
    OwnPlace->setObjectName(QStringLiteral("OwnPlace"));
    layout->addWidget(OwnName);
    layout->addWidget(OwnPlace);
    return panel;
}

// Needs FPeople, FConference, TeBtnHelp and, in the main window, ActSwitchView and PageControl to
// exist already, because every connection below dereferences them.
void TfmMain::ConnectPanels()
{
    const auto showOwn = [this](const QString &name, const QString &place) {
        OwnName->setText(name);
        OwnPlace->setText(place);
    };
    // A private window gets the own record copied from the main window's list.
    if (const TUserPtr own = FPeople->OwnUser())
        showOwn(own->Name, own->Place());
    // The initial fill above covers a record that arrived before this window existed. After that,
    // each OwnRecordChanged rewrites both labels and ListsCleared blanks them.
    connect(FPeople, &TParticipants::OwnRecordChanged, this, showOwn);
    connect(FPeople, &TParticipants::ListsCleared, this, [showOwn] { showOwn({}, {}); });

    // The blinker is bound to the help button, so its blinking and its tag belong to that button.
    HelpTimer = new THelpBlinker(*TeBtnHelp);
    connect(FPeople, &TParticipants::HelpTipWanted, this, &TfmMain::ShowHelpTip);
    // The next connection's operator gets the tip again.
    connect(&FConference->Main(), &TConference::Disconnected, HelpTimer, &THelpBlinker::Reset);

    // After the dispatch has returned, as an exception reaching the event loop would be shown.
    connect(
        FPeople, &TParticipants::UserListRejected, this,
        [this](const QString &message) {
            // During shutdown the rejection is dropped rather than opening a modal box over a
            // closing window.
            if (!FShutDown)
                MessageBox(message, TMsgDlgType::Error);
        },
        Qt::QueuedConnection);

    // Private windows have no page control to synchronise, so only the main window joins the view
    // sync.
    if (!IsPrivate())
        ConnectViewSync();
}

// Shows the tip at most while the blinker is idle and its tag is zero. Otherwise a second request
// returns at once, so a repeated HelpTipWanted neither stacks tips nor restarts the blinking.
void TfmMain::ShowHelpTip()
{
    if (HelpTimer->Tag() != 0 || HelpTimer->Active())
        return;
    auto *tip = new TToolTipDlg(Msg(TMsg::sHelpTip), TToolTipDlg::HelpTimeoutMs, this);
    tip->setObjectName(QStringLiteral("HelpTip"));
    // The button's rectangle in global screen coordinates, its top-left mapped from (0,0) plus its
    // size, so the tip sits just above the button.
    tip->PlaceAbove(QRect(TeBtnHelp->mapToGlobal(QPoint(0, 0)), TeBtnHelp->size()));
    tip->show();
    HelpTimer->Start(THelpBlinker::HelpTipIntervalMs);
}

// ---- Layout and tool synchronisation ---------------------------------------------------------

QToolButton *TfmMain::CreateViewControls(QWidget *parent)
{
    // Checked means the normal layout. The action is added to the window so Alt+F11 works anywhere
    // in it, not only on the button.
    ActSwitchView = TrText<TfmMain>(new QAction(this), QT_TR_NOOP("Toggle View"));
    ActSwitchView->setObjectName(QStringLiteral("ActSwitchView"));
    TrTip<TfmMain>(ActSwitchView, QT_TR_NOOP("Alt+F11 To Toggle View"));
    ActSwitchView->setCheckable(true);
    ActSwitchView->setChecked(true);
    ActSwitchView->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F11));
    addAction(ActSwitchView);
    TeToggleView = new QToolButton(parent);
    TeToggleView->setObjectName(QStringLiteral("TeToggleView"));
    TeToggleView->setDefaultAction(ActSwitchView);
    // A private window shows no pages to make room for.
    TeToggleView->setVisible(!IsPrivate());
    ActSwitchView->setEnabled(!IsPrivate());
    return TeToggleView;
}

void TfmMain::ConnectViewSync()
{
    TViewSync &sync = Session().ViewSync();
    // Triggering only asks the sync object to switch. The layout actually changes when
    // LayoutChanged comes back into ApplyLayout, which also resets the check mark that the click
    // toggled.
    connect(ActSwitchView, &QAction::triggered, &sync, [&sync] { sync.SwitchView(); });
    connect(&sync, &TViewSync::LayoutChanged, this, &TfmMain::ApplyLayout);
    connect(&sync, &TViewSync::ToggleViewEnabledChanged, this, &TfmMain::RefreshViewToggle);
    // Connecting or clearing the session can change whether toggling is allowed, so the action's
    // enabled state is re-read.
    connect(FConference, &TConference::Connected, this, &TfmMain::RefreshViewToggle);
    connect(FConference, &TConference::SessionCleared, this, &TfmMain::RefreshViewToggle);
    connect(PageControl, &QTabWidget::currentChanged, this, &TfmMain::PageShown);
    connect(this, &TfmMain::ToolsMenuAboutToShow, this, &TfmMain::AddSyncToolsItem);
    // The co-browser's parent widget is its tab page, and the page is what the page control shows.
    if (CoBrowser)
        JoinToolSync(CoBrowser->parentWidget(), TToolSync::CoBrowser);
    // Shows the layout the sync object already holds, so the window starts in the shared state.
    ApplyLayout(sync.NormalLayout());
}

// Records the page under its tool. The callback holds a QPointer and checks indexOf, so a page
// that was deleted or removed from the tabs is never shown. On destruction the map entry goes
// away, and the sync is left unless the window is shutting down.
void TfmMain::JoinToolSync(QWidget *page, TToolSync tool)
{
    if (IsPrivate())
        return;
    FSyncPages.insert(page, tool);
    Session().ViewSync().JoinToolSync(tool, [this, page = QPointer<QWidget>(page)] {
        if (page && PageControl->indexOf(page) >= 0)
            PageControl->setCurrentWidget(page);
    });
    connect(page, &QObject::destroyed, this, [this, page, tool] {
        FSyncPages.remove(page);
        if (!FShutDown)
            Session().ViewSync().LeaveToolSync(tool);
    });
}

// Reports the newly shown tab. A page not in FSyncPages, or index -1 (no tabs, widget returns
// null), counts as hidden, so the others are told no synced tool is showing.
void TfmMain::PageShown(int index)
{
    const auto tool = FSyncPages.constFind(PageControl->widget(index));
    if (tool == FSyncPages.constEnd())
        Session().ViewSync().PageHidden();
    else
        Session().ViewSync().PageShown(tool.value());
}

// Takes ChatView out of both layouts before inserting it into one, so it never sits in two at
// once. Normal puts it at the top of ChatLayout; wide puts it left of the input in InputRow, both
// with stretch 1.
void TfmMain::ApplyLayout(bool normal)
{
    // The wide layout hides the participants and puts the chat beside the input, half its width.
    if (auto *participants = findChild<QWidget *>(QStringLiteral("ParticipantPanel")))
        participants->setVisible(normal);
    auto *chatLayout = findChild<QVBoxLayout *>(QStringLiteral("ChatLayout"));
    auto *inputRow = findChild<QHBoxLayout *>(QStringLiteral("InputRow"));
    if (chatLayout && inputRow) {
        chatLayout->removeWidget(ChatView);
        inputRow->removeWidget(ChatView);
        if (normal)
            chatLayout->insertWidget(0, ChatView, 1);
        else
            inputRow->insertWidget(0, ChatView, 1);
    }
    {
        // The check mark is set without emitting the action's signals, so this programmatic change
        // is not taken for a user toggle.
        const QSignalBlocker block(ActSwitchView);
        ActSwitchView->setChecked(normal);
    }
    RefreshViewToggle();
}

void TfmMain::RefreshViewToggle()
{
    // A private window's action was disabled at creation and stays so.
    if (!IsPrivate())
        ActSwitchView->setEnabled(Session().ViewSync().ToggleViewEnabled());
}

// Runs on every rebuild of the tools menu and adds a fresh item each time. When toggling is not
// allowed, the separator and the item are both hidden and disabled. Toggling the item passes the
// new state straight to the sync object.
void TfmMain::AddSyncToolsItem(QMenu *menu)
{
    TViewSync &sync = Session().ViewSync();
    const bool shown = sync.MayToggleSyncTools();
    menu->addSeparator()->setVisible(shown);
    QAction *item = menu->addAction(tr("Synchronize Tools"));
    item->setObjectName(QStringLiteral("ActSyncTools"));
    item->setCheckable(true);
    item->setChecked(sync.SyncTools());
    item->setVisible(shown);
    item->setEnabled(shown);
    connect(item, &QAction::toggled, &sync, [&sync](bool checked) { sync.SetSyncTools(checked); });
}

// ---- Whiteboard ----------------------------------------------------------------------------------

void TfmMain::CreateWhiteBoardPage()
{
    // The page draws with this window's conference and participants, so a private window gets its
    // own whiteboard.
    WhiteBoardPage = new TWBPage(*FConference, *FPeople);
    AddPage(WhiteBoardPage, QString());
    WhiteBoardPage->RememberCaption();
    if (IsPrivate())
        return;
    JoinToolSync(WhiteBoardPage, TToolSync::Whiteboard);
    // A joining participant is told when the others are drawing.
    connect(&Session().ViewSync(), &TViewSync::SessionStateArrived, this, [this](const TSessionState &state) {
        // No question when the board is free or already on screen. The received byte is compared
        // with the enum's value.
        if (state.WhiteboardState == uint8_t(TWhiteboardState::Free) || PageControl->currentWidget() == WhiteBoardPage)
            return;
        // Showing the page goes through PageShown, which tells the others that this participant
        // switched to the whiteboard.
        if (MessageBox(Msg(TMsg::sWhiteBoardInUse), TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo))
            PageControl->setCurrentWidget(WhiteBoardPage);
    });
}
