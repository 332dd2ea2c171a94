/*
 * The program's main window, and the same class for each private room's window. The first
 * constructor reads the settings, starts the client session and builds the controls for the main
 * conference. The second makes an empty private window, which ShowRoom fills when its room opens.
 * ShowConference binds a window's controls to one conference, participant list and chat, and the
 * session calls the window back through methods such as AddChat, AskYesNo and ShowLoginError. A
 * private window's FMainWindow points to the main window, which answers language, private-window
 * and termination calls. TModalScope counts open dialogs and menus, so a room that ends during one
 * is hidden and deleted only after the last one returns.
 */
#include "ui/FMain.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "audio/Mixer.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/Paths.h"
#include "client/AddressBook.h"
#include "client/Chat.h"
#include "client/InterfaceLanguage.h"
#include "client/ParticipantModel.h"
#include "client/Participants.h"
#include "client/RoomControls.h"
#include "client/Rooms.h"
#include "platform/audio/MixerDevice.h"
#include "protocol/VeskProtocol.h"
#include "ui/AddressBookDlg.h"
#include "ui/ChatInput.h"
#include "ui/ChatView.h"
#include "ui/FSettings.h"
#include "ui/HelpDlg.h"
#include "ui/InviteUsersDlg.h"
#include "ui/MessageBoxes.h"
#include "ui/ParticipantGrid.h"
#include "ui/PasswordDlg.h"
#include "ui/Retranslate.h"
#include "ui/RightsList.h"
#include "ui/ToolTipDlg.h"
#include "ui/TranslationBar.h"
#include "ui/VoicePanel.h"
#include "ui/VolumeBars.h"
#include "voice/MixerSettings.h"
#include "voice/SoundAlerts.h"
#include "voice/Voice.h"

namespace {

// Name of a dynamic property on each page widget. AddPage sets it, and RebuildToolsMenu lists only
// pages whose value is 0.
constexpr char PageTag[] = "Tag";
// The page is known by its caption, which a feature gives in the interface language.
constexpr char VideoEmailPage[] = QT_TRANSLATE_NOOP("TfmMain", "Create Video Email");

} // namespace

void ApplyTheme(int index)
{
    // The Fusion style is always set. Index 1 gets the dark palette below, and any other index
    // gets the style's standard palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (index != 1) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, QColor(90, 170, 255));
    // Greys for the disabled roles, so disabled controls stand apart from enabled ones on the dark
    // background.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    QApplication::setPalette(p);
}

TfmMain::TfmMain(const TCommandLine &commandLine, const QString &settingsFile, QWidget *parent)
    : QMainWindow(parent), FCommandLine(commandLine)
{
    setObjectName(QStringLiteral("fmMain"));
    LogFmt(QStringLiteral("Main Thread ID: %d"), int(gettid()));

    // An empty path uses the overload without a file name.
    FSettingsFile = settingsFile.isEmpty() ? OpenSettingsFile() : OpenSettingsFile(settingsFile);
    FSettings = TMainSettings::Read(*FSettingsFile);
    ApplyDeployment(FSettings, FCommandLine);
    if (!FCommandLine.BasicURL.isEmpty())
        Messages().SetBasicURL(FCommandLine.BasicURL);

    // Parented to the window, so it lives as long as the main window does.
    FLanguage = new TInterfaceLanguage(Messages(), this);
    FLanguage->SetWindowTextFolders(DefaultWindowTextFolders());
    connect(FLanguage, &TInterfaceLanguage::LanguageChanged, this, &TfmMain::LanguageChanged);
    connect(FLanguage, &TInterfaceLanguage::LanguageNotFound, this,
            [this](const QString &message) { MessageBox(message, TMsgDlgType::Error); });

    const TAudioBackend audio = AudioBackend();
    LogMsg(QStringLiteral("Audio: ") + audio.Status);
    // The session gets this window as its view. ShowConference then builds the controls for the
    // session's main conference.
    FSession = std::make_unique<TClientSession>(*this, FCommandLine, audio.Device);
    ShowConference(FSession->Conference(), FSession->Participants(), FSession->Chat());
    ConnectRooms();
    CacheFolder();
    ApplyTheme(FSettings.ThemeIndex);
    // FMixer is made in CreateVoicePanel, which ShowConference runs, so this call has to come
    // after it.
    FSession->Voice().SetInputDevice(FMixer->MicWaveInDevice());

    // The login button waits for the first page; the page then opens the login dialog.
    SetSessionControlsEnabled(false);
    TeSBLogin->setEnabled(false);
    // Page 0 is the co-browser page, which CreateControls adds first in the main window.
    PageControl->setCurrentIndex(0);

    // Restore: the language (the command line's only until the first save), then the start page.
    SetLanguage(StartLanguage(FSettings, FCommandLine), true);
    FLanguage->SetSettings(FSettingsFile.get());
    CoBrowserAddress->setText(Msg(TMsg::sDefaultSplash));
    // Its loadFinished reaches CoBrowserLoadFinished, which enables the login button and opens the
    // login.
    CoBrowser->setUrl(QUrl(Msg(TMsg::sDefaultSplash)));
    // The controls were made before the language was loaded. The application's own notice of the
    // new translator may not reach a window that is still being built: this one does, and reaches
    // every control that translates itself.
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &languageChange);
}

// Builds no controls and leaves FConference null, so RetranslateUi and RefreshTexts do nothing
// until ShowRoom calls ShowConference. The window is a child of the main window and stays on top.
TfmMain::TfmMain(TfmMain &mainWindow, const QString &caption, int counter)
    : QMainWindow(&mainWindow), FCommandLine(mainWindow.FCommandLine), FMainWindow(&mainWindow),
      FPrivateCounter(counter)
{
    setObjectName(QStringLiteral("fmPrivate"));
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void TfmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QMainWindow::changeEvent(event);
}

void TfmMain::RetranslateUi()
{
    // A private window gets its controls once its room is shown.
    if (!FConference)
        return;
    // Controls that translate themselves are updated here; the texts below are set by hand.
    Retranslate(*this);
    if (CoBrowser)
        PageControl->setTabText(PageControl->indexOf(CoBrowser->parentWidget()), tr("Co-Browser"));
    // The panel captions carry their counts, so they are not plain translated texts.
    TeSGOperators->SetCaptionBase(tr("Operators"));
    TeSGUsers->SetCaptionBase(tr("Users"));
    // Texts that depend on the login state and role.
    RefreshTexts();
}

TfmMain::~TfmMain()
{
    // Shutdown runs first. FVolumeBars was built on *FMixer and the voice panel's track bars, so
    // it goes before the mixer.
    Shutdown();
    FVolumeBars.reset();
    FMixer.reset();
    // The widgets show the participants and the chat, which see the conference: in that order.
    delete takeCentralWidget();
    // The session goes last, after everything that points into it.
    FSession.reset();
}

TfmMain::TModalScope::~TModalScope()
{
    // The last scope to close deletes a window whose room ended while it was open. deleteLater
    // lets the code still running in this window return first.
    if (--FWindow.FModalDepth == 0 && FWindow.FRoomEnded)
        FWindow.deleteLater();
}

void TfmMain::ShowConference(TConference &conference, TParticipants &people, TChat &chat)
{
    // Set before CreateControls, which binds the chat view to FChat and builds models and lists on
    // FPeople.
    FConference = &conference;
    FPeople = &people;
    FChat = &chat;
    // Controls come first, because the connections and the voice panel below use ChatInput,
    // TeLBRights, the grids and VoicePlace.
    CreateControls();
    ConnectPeople();
    ConnectSession();
    ConnectPanels();
    CreateWhiteBoardPage();
    CreateVoicePanel();
    ApplySettings();
    // After the controls exist, so the stored font and colour reach the new input.
    ChatInput->ApplyTextSettings(MainSettings());
}

void TfmMain::CreateVoicePanel()
{
    TVoice &voice = *Voice();
    // A private window talks through its conference's own talk window, and the main window through
    // the voice's main one.
    TTalkWindow &talk = IsPrivate() ? voice.Window(*FConference) : voice.MainWindow();
    VoicePanel = new TVoicePanel(talk, VoicePlace);
    VoicePlace->layout()->addWidget(VoicePanel);
    connect(VoicePanel, &TVoicePanel::MessageWanted, this, [this](const QString &text) { AddChat(ChatError(text)); });
    connect(FPeople, &TParticipants::VoiceTipWanted, VoicePanel, &TVoicePanel::ShowVoiceTip);

    // Each window has its own mixer control, restored from the shared settings.
    FMixer = std::make_unique<TMixerCtl>(MixerBackend(), voice.Device());
    RestoreMixer(*FMixer, MainSettings());
    FVolumeBars = std::make_unique<TVolumeBars>(*FMixer, VoicePanel->MicTrackBar, VoicePanel->VolTrackBar);
    // The bars start enabled only if the conference is already logged in; ApplySessionControls
    // updates them later.
    FVolumeBars->SetConnected(FConference->IsLoggedIn);
    // Capture devices are numbered by position: when devices come and go, the chosen microphone
    // keeps its device.
    if (!IsPrivate())
        connect(FMixer.get(), &TMixerCtl::OnChange, this,
                [this] { FSession->Voice().SetInputDevice(FMixer->MicWaveInDevice()); });
}

void TfmMain::ApplySettings()
{
    const TMainSettings &s = MainSettings();
    FormattingToolbar->setVisible(s.DisplayFormattingToolbar);
    TranslationBar->Refresh();
    TranslationBar->setVisible(s.DisplayTranslation);
    // Pictures are refreshed only when the setting actually changed.
    if (FPeople->DisplayUserPics != s.DisplayUserPics) {
        FPeople->DisplayUserPics = s.DisplayUserPics;
        FPeople->RefreshPictures();
    }
    // Voice and sound alerts belong to the session, so only the main window sets them.
    if (!IsPrivate()) {
        FSession->Voice().SetSilenceThreshold(s.SilenceThreshold);
        FSession->SoundAlerts().SetEnabled(s.SoundAlerts);
    }
}

void TfmMain::ShowRoom(TPrivateRoom &room)
{
    // Kept so that ApplySessionControls and the invite button can read the room; RoomEnded clears
    // it.
    FRoom = &room;
    // Before the voice follows the room: the window and its voice panel go before the room's talk
    // controls do.
    connect(&room.Conference(), &QObject::destroyed, this, &TfmMain::RoomEnded);
    ShowConference(room.Conference(), room.Participants(), room.Chat());
    // Sound alerts also watch the room's conference, participants and chat.
    Session().SoundAlerts().Watch(room.Conference(), room.Participants(), room.Chat());
    // Voice() can be null, and then the voice does not follow the room's participants.
    if (TVoice *voice = Voice())
        voice->FollowParticipants(room.Participants());
    // Settings are the main window's only; TeBtnSettingsClick refuses in a private window as well.
    TeBtnSettings->hide();
    ChatInput->SetOperator(FPeople->IsOperator());
    TeLBRights->SetEditable(FPeople->IsOperator());
    SetLoginButton(Msg(TMsg::sLogoutTxt), true);
    const QRect home = MainWindow().geometry();
    // A 1024 by 720 main window gives 760 by 560; a smaller main window gives its own size.
    resize(std::min(home.width(), 760), std::min(home.height(), 560));
    show();
    raise();
    activateWindow();
}

void TfmMain::RoomEnded()
{
    // The room's chat and participants still exist while their conference is being destroyed.
    FRoom = nullptr;
    // FRoomEnded makes AskYesNo answer false and lets the last TModalScope delete the window.
    // FShutDown stops Shutdown and login clicks.
    FRoomEnded = true;
    FShutDown = true;
    if (FModalDepth == 0) {
        // Deleted at once from inside the destroyed signal; the destructor's Shutdown returns
        // straight away because FShutDown is set.
        delete this;
        return;
    }
    // A question or menu of this window is open: it is answered "No" and the window goes when it
    // has returned.
    FConference = nullptr;
    // Cleared so that code running after the open dialog returns, such as the SendChat callback,
    // SaveChatClick or ShowParticipantMenu, finds null and stops.
    FPeople = nullptr;
    FChat = nullptr;
    hide();
    // Rejecting ends each dialog's exec loop, so the modal scopes unwind and the last one deletes
    // the window.
    for (QDialog *dialog : findChildren<QDialog *>())
        dialog->reject();
    for (QMenu *menu : findChildren<QMenu *>())
        menu->close();
}

TPrivateRoom *TfmMain::Room() const { return FRoom; }

QList<TfmMain *> TfmMain::PrivateWindows()
{
    // The main window owns the list of private conferences.
    if (IsPrivate())
        return MainWindow().PrivateWindows();
    QList<TfmMain *> windows;
    // Each private conference's view is checked with dynamic_cast; views that are not TfmMain are
    // left out.
    for (TConference *conference : FSession->Conference().Privates())
        if (auto *window = dynamic_cast<TfmMain *>(&conference->View()))
            windows.append(window);
    return windows;
}

void TfmMain::ConnectRooms()
{
    TPrivateRooms &rooms = FSession->Rooms();
    // Once this window has shut down no new window is made.
    rooms.CreateView = [this](int32_t, const QString &caption) -> IConferenceView * {
        if (FShutDown)
            return nullptr;
        // Counts as the rooms count, so that the switch menu names the room as its caption does.
        return new TfmMain(*this, caption, ++FPrivateWindowCount);
    };
    // The window made by CreateView is found again through the room's conference view and filled.
    rooms.OnOpened = [](TPrivateRoom &room) {
        if (auto *window = dynamic_cast<TfmMain *>(&room.Conference().View()))
            window->ShowRoom(room);
    };
    connect(&rooms, &TPrivateRooms::Notice, this, [this](const QString &text) {
        // Over the window the user works in: "Invite Users" is a private window's.
        auto *active = qobject_cast<TfmMain *>(QApplication::activeWindow());
        // The active window is used only if it belongs to this session and its room has not ended;
        // otherwise the main window shows the notice.
        TfmMain &owner = active && &active->MainWindow() == this && !active->FRoomEnded ? *active : *this;
        owner.MessageBox(text, TMsgDlgType::Information);
    });
}

void TfmMain::CreateControls()
{
    resize(1024, 720);
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 6);

    // Session and tool buttons.
    auto *top = new QHBoxLayout;
    Logo = new QToolButton(central);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setText(QStringLiteral("Veltari"));
    Logo->setAutoRaise(true);
    Logo->setStyleSheet(QStringLiteral("QToolButton { font: bold 16pt; color: #1F5FA8; }"));
    // The logo opens the sGifLink address in the system browser.
    connect(Logo, &QToolButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(Msg(TMsg::sGifLink))); });
    TeSBLogin = new QPushButton(central);
    TeSBLogin->setObjectName(QStringLiteral("TeSBLogin"));
    TeSBLogin->setMinimumWidth(100);
    connect(TeSBLogin, &QPushButton::clicked, this, &TfmMain::TeSBLoginClick);
    TeBtnTools = new QToolButton(central);
    TeBtnTools->setObjectName(QStringLiteral("TeBtnTools"));
    TrText<TfmMain>(TeBtnTools, QT_TR_NOOP("Tools / Features"));
    TeBtnTools->setPopupMode(QToolButton::InstantPopup);
    // Emptied and filled again by RebuildToolsMenu each time it is about to show.
    FToolsMenu = new QMenu(TeBtnTools);
    FToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    TeBtnTools->setMenu(FToolsMenu);
    connect(FToolsMenu, &QMenu::aboutToShow, this, &TfmMain::RebuildToolsMenu);
    TeBtnSettings = TrText<TfmMain>(new QPushButton(central), QT_TR_NOOP("System Settings"));
    TeBtnSettings->setObjectName(QStringLiteral("TeBtnSettings"));
    connect(TeBtnSettings, &QPushButton::clicked, this, &TfmMain::TeBtnSettingsClick);
    TeBtnHelp = TrText<TfmMain>(new QPushButton(central), QT_TR_NOOP("Online Help && Tutorials"));
    TeBtnHelp->setObjectName(QStringLiteral("TeBtnHelp"));
    connect(TeBtnHelp, &QPushButton::clicked, this, &TfmMain::TeBtnHelpClick);
    TeBtnInviteUsers = TrText<TfmMain>(new QPushButton(central), QT_TR_NOOP("Invite Users"));
    TeBtnInviteUsers->setObjectName(QStringLiteral("TeBtnInviteUsers"));
    // Shown by ApplySessionControls only for a room whose InviteUsersVisible is set.
    TeBtnInviteUsers->hide();
    connect(TeBtnInviteUsers, &QPushButton::clicked, this, &TfmMain::TeBtnInviteUsersClick);
    top->addWidget(Logo);
    top->addStretch();
    top->addWidget(TeSBLogin);
    top->addWidget(TeBtnInviteUsers);
    top->addWidget(CreateViewControls(central));
    top->addWidget(TeBtnTools);
    top->addWidget(TeBtnSettings);
    top->addWidget(TeBtnHelp);
    outer->addLayout(top);

    // Pages above the chat on the left, participants on the right.
    auto *split = new QSplitter(Qt::Horizontal, central);
    auto *left = new QSplitter(Qt::Vertical, split);
    PageControl = new QTabWidget(left);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    // Null in private windows; RetranslateUi, SessionReset, Shutdown and CoBrowserLoadFinished
    // depend on that.
    CoBrowser = nullptr;
    CoBrowserAddress = nullptr;
    if (!IsPrivate()) {
        auto *coPage = new QWidget;
        coPage->setObjectName(QStringLiteral("CoBrowserPage"));
        auto *coLayout = new QVBoxLayout(coPage);
        coLayout->setContentsMargins(2, 2, 2, 2);
        CoBrowserAddress = new QLineEdit(coPage);
        CoBrowserAddress->setObjectName(QStringLiteral("CoBrowserAddress"));
        CoBrowserAddress->setReadOnly(true);
        CoBrowser = new QWebEngineView(coPage);
        CoBrowser->setObjectName(QStringLiteral("CoBrowser"));
        coLayout->addWidget(CoBrowserAddress);
        coLayout->addWidget(CoBrowser, 1);
        AddPage(coPage, tr("Co-Browser"));
        connect(CoBrowser, &QWebEngineView::loadFinished, this, &TfmMain::CoBrowserLoadFinished);
        // The read-only address field follows each URL change.
        connect(CoBrowser, &QWebEngineView::urlChanged, this,
                [this](const QUrl &url) { CoBrowserAddress->setText(url.toString()); });
    } else {
        // A private window shows pages only once a feature adds one.
        PageControl->hide();
    }

    // Parented to the splitter now; addWidget moves a widget already in the splitter, so
    // PageControl still ends up above the chat.
    QWidget *chat = CreateChatPanel(left);
    left->addWidget(PageControl);
    left->addWidget(chat);
    // On resize, pages and chat share extra height 3 to 2.
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 2);
    left->setSizes({420, 280});

    QWidget *participants = CreateParticipantPanel(split);
    split->addWidget(left);
    split->addWidget(participants);
    split->setStretchFactor(0, 1);
    // The participant column keeps its width when the window is resized.
    split->setStretchFactor(1, 0);
    split->setSizes({800, 220});
    outer->addWidget(split, 1);
    setCentralWidget(central);
}

QWidget *TfmMain::CreateChatPanel(QWidget *parent)
{
    auto *chat = new QWidget(parent);
    auto *chatLayout = new QVBoxLayout(chat);
    chatLayout->setObjectName(QStringLiteral("ChatLayout"));
    chatLayout->setContentsMargins(0, 0, 0, 0);
    ChatView = new TChatView(FCommandLine.Proxy, chat);
    ChatView->setObjectName(QStringLiteral("ChatView"));
    // Needs FChat, which ShowConference set before calling CreateControls.
    ChatView->Bind(*FChat);

    PrivatePanel = new QWidget(chat);
    PrivatePanel->setObjectName(QStringLiteral("PrivatePanel"));
    auto *privateRow = new QHBoxLayout(PrivatePanel);
    privateRow->setContentsMargins(0, 0, 0, 0);
    PrivateCaption = new QLabel(PrivatePanel);
    PrivateCaption->setObjectName(QStringLiteral("PrivateCaption"));
    auto *publicAgain = new QToolButton(PrivatePanel);
    publicAgain->setObjectName(QStringLiteral("PrivateClose"));
    publicAgain->setText(QStringLiteral("X"));
    publicAgain->setAutoRaise(true);
    // Clearing the target makes the chat emit PrivateTargetChanged with serial 0, which hides this
    // panel.
    connect(publicAgain, &QToolButton::clicked, FChat, &TChat::ClearPrivateTarget);
    privateRow->addWidget(PrivateCaption, 1);
    privateRow->addWidget(publicAgain);
    PrivatePanel->hide();

    ChatInput = new TChatInput(chat);
    ChatInput->setObjectName(QStringLiteral("ChatInput"));
    ChatInput->setFixedHeight(60);
    FormattingToolbar = new TFormattingToolbar(*ChatInput, chat);
    FormattingToolbar->setObjectName(QStringLiteral("FormattingToolbar"));
    // Hidden until ApplySettings or Alt+T shows it.
    FormattingToolbar->hide();
    connect(ChatInput, &TChatInput::SendRequested, this, &TfmMain::SendChat);
    connect(ChatInput, &TChatInput::FormattingToolbarToggled, this, &TfmMain::ToggleFormattingToolbar);
    TranslationBar = new TTranslationBar(MainSettings(), FCommandLine.Proxy, chat);
    TranslationBar->setObjectName(QStringLiteral("TranslationBar"));

    TeBtnSend = TrText<TfmMain>(new QPushButton(chat), QT_TR_NOOP("Send"));
    TeBtnSend->setObjectName(QStringLiteral("TeBtnSend"));
    // Disabled until ApplySessionControls decides from the session.
    TeBtnSend->setEnabled(false);
    connect(TeBtnSend, &QPushButton::clicked, this, &TfmMain::SendChat);
    TranslationBar->SetInputControls(ChatInput, TeBtnSend);
    TeBtnSaveChat = TrText<TfmMain>(new QPushButton(chat), QT_TR_NOOP("Save Chat"));
    TeBtnSaveChat->setObjectName(QStringLiteral("TeBtnSaveChat"));
    TeBtnSaveChat->setEnabled(false);
    connect(TeBtnSaveChat, &QPushButton::clicked, this, &TfmMain::SaveChatClick);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(TeBtnSend);
    buttons->addWidget(TeBtnSaveChat);
    auto *inputRow = new QHBoxLayout;
    inputRow->setObjectName(QStringLiteral("InputRow"));
    inputRow->addWidget(ChatInput, 1);
    inputRow->addLayout(buttons);

    chatLayout->addWidget(ChatView, 1);
    chatLayout->addWidget(PrivatePanel);
    chatLayout->addWidget(FormattingToolbar);
    chatLayout->addWidget(TranslationBar);
    // The translating panel is a widget of its own, placed under the bar.
    chatLayout->addWidget(TranslationBar->TranslatingPanel);
    chatLayout->addLayout(inputRow);
    return chat;
}

QWidget *TfmMain::CreateParticipantPanel(QWidget *parent)
{
    auto *participants = new QWidget(parent);
    participants->setObjectName(QStringLiteral("ParticipantPanel"));
    auto *layout = new QVBoxLayout(participants);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CreateOwnPanel(participants));
    // Builds one caption, grid and up/down row per role. The model is owned by the panel, and the
    // caption is set again from RetranslateUi.
    auto addGrid = [&](const char *caption, bool operators, int stretch) {
        auto *panel = new QWidget(participants);
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        auto *grid = new TParticipantGrid(*new TParticipantModel(*FPeople, operators, panel), panel);
        auto *steps = new QHBoxLayout;
        steps->addStretch();
        steps->addWidget(grid->UpButton);
        steps->addWidget(grid->DownButton);
        grid->SetCaptionBase(tr(caption));
        panelLayout->addWidget(grid->Caption);
        panelLayout->addWidget(grid, 1);
        panelLayout->addLayout(steps);
        layout->addWidget(panel, stretch);
        connect(grid, &TParticipantGrid::MenuRequested, this,
                [this, grid](const TUserPtr &user, const QPoint &pos) { ShowParticipantMenu(grid, user, pos); });
        return grid;
    };
    // Operators get one share of the height and users two.
    TeSGOperators = addGrid(QT_TR_NOOP("Operators"), true, 1);
    TeSGUsers = addGrid(QT_TR_NOOP("Users"), false, 2);

    TeLBRights = new TRightsList(*FPeople, participants);
    TeLBRights->setObjectName(QStringLiteral("TeLBRights"));
    layout->addWidget(TrText<TfmMain>(new QLabel(participants), QT_TR_NOOP("<b>Rights</b>")));
    layout->addWidget(TeLBRights, 1);
    connect(TeLBRights, &TRightsList::Notice, this,
            [this](const QString &text) { MessageBox(text, TMsgDlgType::Information); });
    connect(TeLBRights, &TRightsList::RightsTipWanted, this, [this] {
        // A timed tip window placed to the left of the rights list.
        auto *tip = new TToolTipDlg(Msg(TMsg::sRightsToolTip), TToolTipDlg::DefaultTimeoutMs, this);
        tip->PlaceLeftOf(*TeLBRights);
        tip->show();
    });

    // Empty here; CreateVoicePanel adds the voice panel to it.
    VoicePlace = new QWidget(participants);
    VoicePlace->setObjectName(QStringLiteral("VoicePlace"));
    auto *voiceLayout = new QVBoxLayout(VoicePlace);
    voiceLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(VoicePlace);
    return participants;
}

void TfmMain::ConnectPeople()
{
    // The operator colour, rights editing and session controls all follow the rights that have
    // arrived.
    const auto rightsReceived = [this] {
        ChatInput->SetOperator(FPeople->IsOperator());
        TeLBRights->SetEditable(FPeople->IsOperator());
        ApplySessionControls(FConference->IsLoggedIn);
    };
    connect(FPeople, &TParticipants::RightsReceived, this, rightsReceived);
    // The global rights arrive in the main conference; a private window follows them.
    if (&FPeople->Main() != FPeople)
        connect(&FPeople->Main(), &TParticipants::RightsReceived, this, [this, rightsReceived] {
            // FPeople is null once the room has ended while a dialog was open, but the main list's
            // signal still reaches this window.
            if (FPeople)
                rightsReceived();
        });
    // A buzz alerts the taskbar and shakes the window.
    connect(FChat, &TChat::Buzz, this, [this] {
        QApplication::alert(this);
        Shake();
    });
    connect(FChat, &TChat::PrivateTargetChanged, this, [this](int serial, const QString &caption) {
        PrivateCaption->setText(caption);
        // Serial 0 means public chat, so the panel hides.
        PrivatePanel->setVisible(serial != 0);
    });
    connect(FChat, &TChat::OpenUrl, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
}

void TfmMain::SendChat()
{
    // A translation that cannot start (one already runs) leaves the input as it is.
    TranslationBar->Translate(ChatInput->toPlainText(), [this](const QString &text, bool translated) {
        // The callback can run after the room ended; FChat is null then.
        if (!FChat)
            return;
        // The translation replaces the input, so the translated text is what gets sent.
        if (translated)
            ChatInput->setPlainText(text);
        // Sent and Empty both clear the input, while NotAllowed and Refused keep the text.
        switch (FChat->SendDocument(*ChatInput->document())) {
        case TChat::TSendResult::Sent:
        case TChat::TSendResult::Empty:
            ChatInput->ClearText();
            break;
        case TChat::TSendResult::NotAllowed:
            MessageBox(Msg(TMsg::sNotAllowedToType), TMsgDlgType::Warning);
            break;
        case TChat::TSendResult::Refused:
            // The chat has said why; the text stays for the user to shorten.
            break;
        }
        ChatInput->setFocus();
    });
}

void TfmMain::SaveChatClick()
{
    // The file dialog runs inside the modal scope, so the room may have ended by the time it
    // returns; FChat is checked after it.
    QString file;
    {
        TModalScope modal(*this);
        file = TChat::SaveChatFileName(
            QFileDialog::getSaveFileName(this, tr("Save Chat"), QString(), Msg(TMsg::sHTMLFilter)));
    }
    if (file.isEmpty() || !FChat)
        return;
    // A failed save shows the chat's own message instead of escaping to the event loop.
    try {
        FChat->SaveChat(file);
    } catch (const EChat &e) {
        MessageBox(e.Message(), TMsgDlgType::Error);
    }
}

void TfmMain::ShowParticipantMenu(TParticipantGrid *grid, const TUserPtr &user, const QPoint &globalPos)
{
    // A room that has ended leaves no participants to act on.
    if (!FPeople)
        return;
    TModalScope modal(*this);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ParticipantMenu"));
    // A private window offers no further private room.
    const TParticipantMenuContext context{FPeople,
                                          FChat,
                                          IsPrivate() ? nullptr : &FSession->Rooms(),
                                          grid->SelectedUsers(),
                                          TeSBLogin->isEnabled(),
                                          TeLBRights->isEnabled()};
    // The menu opens only when BuildParticipantMenu returns true.
    if (BuildParticipantMenu(menu, user, context))
        menu.exec(globalPos);
}

void TfmMain::Shake()
{
    // A maximised window stays where it is; a shake already running is not stacked on.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) ||
        findChild<QTimer *>(QStringLiteral("ShakeTimer"), Qt::FindDirectChildrenOnly))
        return;
    // Steps is 8, one move each 30 ms: step 0 and step 4 both go to (-10,-15) from home. After 240
    // ms the window returns home and the timer deletes itself.
    static constexpr QPoint Offsets[] = {{-10, -15}, {10, -15}, {-10, 15}, {10, 15}};
    constexpr int Steps = 2 * std::size(Offsets);
    auto *timer = new QTimer(this);
    // The name is how the check above sees a shake that is still running.
    timer->setObjectName(QStringLiteral("ShakeTimer"));
    timer->setInterval(30);
    // home is the position when the shake starts, so the window ends where it began.
    connect(timer, &QTimer::timeout, this, [this, timer, home = pos(), step = 0]() mutable {
        if (step < Steps) {
            move(home + Offsets[step++ % std::size(Offsets)]);
            return;
        }
        move(home);
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

void TfmMain::ToggleFormattingToolbar()
{
    // Kept in the settings, so that the next start shows the toolbar as it was left.
    TMainSettings &s = MainSettings();
    // isHidden is read before the change: a hidden toolbar gives true, which is stored and shown.
    s.DisplayFormattingToolbar = FormattingToolbar->isHidden();
    FormattingToolbar->setVisible(s.DisplayFormattingToolbar);
}

void TfmMain::ConnectSession()
{
    // Disconnecting empties the input; ChatInput is checked in case the controls are gone.
    connect(FConference, &TConference::Disconnected, this, [this] {
        if (ChatInput)
            ChatInput->ClearText();
    });
    // Mixer volumes belong to the main window.
    if (IsPrivate())
        return;
    // The volumes as the track bars show them, in case the lines lost them while disconnected.
    connect(FConference, &TConference::Reopening, this, [this] {
        if (!FMixer)
            return;
        // The stored volumes are written to the lines again.
        FMixer->SetMicVolume(FMixer->MicVolume);
        FMixer->SetWaveVolume(FMixer->WaveVolume);
    });
}

void TfmMain::CommandLineCredentials(const TLoginCredentials &credentials)
{
    // As if typed into the login dialog with "Store Info" checked; the dialog is not shown.
    TPasswordDlg dlg(*FSettingsFile, this);
    dlg.Restore();
    dlg.SetCredentials(credentials);
    dlg.TeCBSave->setChecked(true);
    dlg.StoreValues();
}

int TfmMain::AddPage(QWidget *page, const QString &caption, int tag)
{
    // Tags other than 0 keep a page out of the tools menu, and showing PageControl is what makes a
    // private window's first page visible.
    page->setProperty(PageTag, tag);
    PageControl->show();
    return PageControl->addTab(page, caption);
}

TfmSettings *TfmMain::SettingsWindow() const { return FSettingsDlg; }

THelpDlg *TfmMain::HelpWindow() const { return FHelpDlg; }

// A private window always reports the main window's language.
int TfmMain::CurrentLanguage() const { return FMainWindow ? FMainWindow->CurrentLanguage() : FLanguage->Current(); }

// Only the main window's language object changes the language.
void TfmMain::SetLanguage(int index, bool force) { MainWindow().FLanguage->SetLanguage(index, force); }

void TfmMain::LanguageChanged(int index)
{
    // Kept both in the conference and in the settings that SaveSettings writes.
    FConference->InterfaceLanguage = index;
    FSettings.CurrentLanguage = index;
    // English and Spanish wait for the server's confirmation.
    if (FSession->RoomControls().SendLanguage(index) && FSettingsDlg)
        FSettingsDlg->LanguageSent();
    // Private windows show the same texts, so they are refreshed too.
    RefreshTexts();
    for (TfmMain *window : PrivateWindows())
        window->RefreshTexts();
}

void TfmMain::RefreshTexts()
{
    // A private window before ShowRoom has no texts to set.
    if (!FConference)
        return;
    // Logged in gives the operator or participant caption by role; otherwise the link name is
    // used.
    const TConference &c = *FConference;
    // A private window keeps the caption it was opened with.
    if (!IsPrivate())
        setWindowTitle(c.IsLoggedIn ? MsgFmt(FConference->Protocol().IsOperator() ? TMsg::sMainCaptionOperator
                                                                                  : TMsg::sMainCaptionParticipant,
                                             ProductCaption)
                                    : MsgFmt(TMsg::sLinkName, ProductCaption));
    TeSBLogin->setText(Msg(c.IsLoggedIn ? TMsg::sLogoutTxt : TMsg::sLoginTxt));
    Logo->setToolTip(MsgFmt(TMsg::sVersionHINT, ProductCaption) + QString::fromLatin1(VELTARI_FILE_VERSION));
    if (FHelpDlg)
        FHelpDlg->setWindowTitle(MsgFmt(TMsg::sHelpWindowCaption, ProductCaption));
}

void TfmMain::CoBrowserLoadFinished(bool ok)
{
    // Only the first load after start opens the login; FLaunchLogin is cleared so later pages do
    // not.
    if (!FLaunchLogin)
        return;
    // A failed start page is only logged; the login still goes on.
    if (!ok)
        LogFmt(QStringLiteral("Start page %s could not be loaded"), CoBrowser->url().toString());
    FLaunchLogin = false;
    TeSBLogin->setEnabled(true);
    // Outside the browser's signal: the login may open a modal dialog.
    QMetaObject::invokeMethod(this, &TfmMain::TeSBLoginClick, Qt::QueuedConnection);
}

// ---- Session view ----------------------------------------------------------------------------

void TfmMain::AddChat(const QString &html)
{
    // Ignored once the room has ended and FChat is null.
    if (FChat)
        FChat->AddChat(html);
}

void TfmMain::ShowCountdown(const QString &html, bool firstTick)
{
    if (FChat)
        FChat->ShowCountdown(html, firstTick);
}

QString TfmMain::ChatPlainText() const
{
    if (!FChat)
        return {};
    // The chat's own document: the view catches up with it at most once a second.
    QTextDocument document;
    // Parses the chat's HTML into a document to get the text without markup.
    document.setHtml(FChat->Document());
    return document.toPlainText();
}

void TfmMain::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    // The session's rooms keep the main caption for naming.
    if (!IsPrivate())
        FSession->Rooms().MainCaption = caption;
}

void TfmMain::SetLoginButton(const QString &caption, bool enabled)
{
    TeSBLogin->setText(caption);
    TeSBLogin->setEnabled(enabled);
}

void TfmMain::SetCloseButtonVisible(bool visible)
{
    Qt::WindowFlags flags = windowFlags();
    // Nothing changes when the close button already matches and CustomizeWindowHint is set, for
    // example when hiding a button that is already hidden.
    if (flags.testFlag(Qt::WindowCloseButtonHint) == visible && flags.testFlag(Qt::CustomizeWindowHint))
        return;
    // System menu, minimise and maximise stay.
    flags |= Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinMaxButtonsHint;
    flags.setFlag(Qt::WindowCloseButtonHint, visible);
    SetWindowFlagsKeepingState(flags);
}

void TfmMain::SetWindowFlagsKeepingState(Qt::WindowFlags flags)
{
    // setWindowFlags hides a shown window, so the state is saved before and shown again after;
    // equal flags skip that flicker.
    if (flags == windowFlags())
        return;
    const bool shown = isVisible();
    const Qt::WindowStates state = windowState();
    setWindowFlags(flags);
    if (shown) {
        setWindowState(state);
        show();
    }
}

void TfmMain::SetSessionControlsEnabled(bool enabled) { ApplySessionControls(enabled); }

void TfmMain::ApplySessionControls(bool connected)
{
    // A private window before ShowRoom, or one whose room ended, has no controls to set.
    if (!FPeople)
        return;
    // Only a private room that allows invitations shows the button.
    const bool inviteUsers = FRoom && FRoom->InviteUsersVisible;
    const TSessionControls c = FPeople->SessionControls(connected, {.InviteUsersVisible = inviteUsers});
    TeBtnInviteUsers->setVisible(inviteUsers);
    TeBtnInviteUsers->setEnabled(connected);
    // The input stays usable without the Text right: sending then says why it is refused.
    ChatInput->setEnabled(connected);
    TeBtnSend->setEnabled(c.Send);
    TeBtnSaveChat->setEnabled(c.Tools);
    TeSGOperators->setEnabled(connected);
    TeSGUsers->setEnabled(connected);
    // The grids fold their rows as the session controls say.
    TeSGOperators->SetCollapsed(c.RowsCollapsed);
    TeSGUsers->SetCollapsed(c.RowsCollapsed);
    if (FVolumeBars)
        FVolumeBars->SetConnected(connected);
}

bool TfmMain::AskCredentials(TLoginCredentials &credentials)
{
    // No dialog is shown when FPasswordDlg is already set, and the answer is false.
    if (FPasswordDlg)
        return false;
    TPasswordDlg dlg(*FSettingsFile, this);
    FPasswordDlg = &dlg;
    dlg.Restore();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    credentials = dlg.Credentials();
    // Values are stored only after the dialog was accepted.
    dlg.StoreValues();
    return true;
}

bool TfmMain::AskYesNo(const QString &text)
{
    // A room that ended meanwhile has nothing left to agree to.
    return MessageBox(text, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) && !FRoomEnded;
}

bool TfmMain::MessageBox(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Counted as modal, so a room that ends during the box is deleted only after the box returns.
    TModalScope modal(*this);
    return MessageDlg(this, text, type, buttons);
}

IConferenceView::TLoginErrorAnswer TfmMain::ShowLoginError()
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("LoginErrorDlg"));
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(tr("Error"));
    box.setText(tr("Your login was not accepted."));
    box.setInformativeText(tr("User names and passwords are case-sensitive: check the Caps Lock key.\n"
                              "The meeting may not have started yet, or may be over.\n"
                              "Check that you chose the right role (User or Operator)."));
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Retry);
    // Any answer except Retry, including closing the box, counts as Cancel.
    return box.exec() == QMessageBox::Retry ? TLoginErrorAnswer::Retry : TLoginErrorAnswer::Cancel;
}

void TfmMain::ShowMaxLoginErrors(const QString &controlPanelUrl)
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("MaxLoginErrorsDlg"));
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(tr("Error"));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The address is escaped for both the link and its text, so characters with HTML meaning
    // appear as typed.
    box.setText(tr("The maximum number of failed login attempts has been reached.") +
                QStringLiteral("<br><br><a href=\"%1\">%2</a>")
                    .arg(controlPanelUrl.toHtmlEscaped(), controlPanelUrl.toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void TfmMain::ShowVersionError(const QString &text, const QString &downloadUrl)
{
    MessageBox(text, TMsgDlgType::Error);
    QDesktopServices::openUrl(QUrl(downloadUrl));
}

bool TfmMain::ShowVersionWarning(const QString &text, const QString &downloadUrl)
{
    // The download page opens only after OK.
    if (!MessageBox(text, TMsgDlgType::Warning, TMsgDlgButtons::OKCancel))
        return false;
    QDesktopServices::openUrl(QUrl(downloadUrl));
    return true;
}

void TfmMain::FlashTaskbar()
{
    // The taskbar is only alerted when the window is inactive or minimised.
    if (!isActiveWindow() || isMinimized())
        QApplication::alert(this);
}

void TfmMain::LoggedIn(bool isOperator)
{
    ChatInput->SetOperator(isOperator);
    TeLBRights->SetEditable(isOperator);
    // Stored after login, when the caption shows the role.
    Rooms().MainCaption = windowTitle();
    ChatInput->setFocus();
    // Queued, so the tips dialog opens after LoggedIn has returned.
    QMetaObject::invokeMethod(this, &TfmMain::ShowTipsAtLogin, Qt::QueuedConnection);
}

void TfmMain::SessionReset()
{
    FChat->ClearPrivateTarget();
    // Private windows have no co-browser and keep their page.
    if (CoBrowser)
        PageControl->setCurrentIndex(PageControl->indexOf(CoBrowser->parentWidget()));
}

void TfmMain::Terminate(int exitCode)
{
    if (IsPrivate()) {
        MainWindow().Terminate(exitCode);
        return;
    }
    // A second request while termination is pending is ignored.
    if (FTerminating)
        return;
    FTerminating = true;
    LogFmt(QStringLiteral("Terminating with exit code %d"), exitCode);
    // Later, so that the handler that asked for it returns first.
    QMetaObject::invokeMethod(
        this,
        [this, exitCode] {
            // close() runs closeEvent, which skips CloseQuery because FTerminating is set, and
            // then the exit code is passed on.
            close();
            emit TerminateRequested(exitCode);
        },
        Qt::QueuedConnection);
}

// ---- Actions ---------------------------------------------------------------------------------

void TfmMain::TeSBLoginClick()
{
    // No login after shutdown or in a window without a conference.
    if (FShutDown || !FConference)
        return;
    FConference->LoginClick();
}

void TfmMain::TeBtnSettingsClick()
{
    // Only one settings dialog at a time, and only in the main window.
    if (FSettingsDlg || IsPrivate())
        return;
    const std::unique_ptr<TfmSettings> dlg = CreateSettingsWindow();
    dlg->exec();
    // Changes apply to the main window and to each open private window once the dialog closes.
    ApplySettings();
    for (TfmMain *window : PrivateWindows())
        window->ApplySettings();
}

std::unique_ptr<TfmSettings> TfmMain::CreateSettingsWindow()
{
    auto dlg = std::make_unique<TfmSettings>(*this);
    dlg->AttachVoice(IsPrivate() ? nullptr : &FSession->Voice(), FMixer.get());
    FSettingsDlg = dlg.get();
    return dlg;
}

void TfmMain::TeBtnHelpClick()
{
    if (!FConference)
        return;
    const TConference &c = *FConference;
    // Not logged in gives global help; logged in, operators and participants get their own pages.
    const TMsg page = !c.IsLoggedIn                          ? TMsg::sGlobalHelp
                      : FConference->Protocol().IsOperator() ? TMsg::sHelpOperator
                                                             : TMsg::sHelpConference;
    // Made once and reused; Shutdown deletes it.
    if (!FHelpDlg)
        FHelpDlg = new THelpDlg(this);
    FHelpDlg->setWindowTitle(MsgFmt(TMsg::sHelpWindowCaption, ProductCaption));
    FHelpDlg->show();
    FHelpDlg->raise();
    FHelpDlg->activateWindow();
    FHelpDlg->Navigate(QUrl(Msg(page)));
}

void TfmMain::ShowTipsAtLogin()
{
    // Skipped if tips are turned off, the login has dropped meanwhile or the window has shut down.
    if (!FSettings.ShowTips || !FConference->IsLoggedIn || FShutDown)
        return;
    TTipsDlg dlg(QUrl(Msg(TMsg::sTipsURL)), this);
    dlg.exec();
    // The dialog's check box decides whether tips show at the next login.
    FSettings.ShowTips = dlg.ShowAtLogin();
}

void TfmMain::RebuildToolsMenu()
{
    FToolsMenu->clear();
    // The menu keeps a submenu it made; the last opening's goes with its items.
    delete FSwitchMenu;
    if (!FConference)
        return;
    QMenu *rooms = FSwitchMenu = FToolsMenu->addMenu(tr("&Switch to a Room..."));
    rooms->setObjectName(QStringLiteral("SwitchRoomMenu"));
    const auto addRoom = [this, rooms](const QString &caption, TfmMain *window) {
        // A QPointer, so choosing a window that has closed since the menu was built does nothing.
        connect(rooms->addAction(caption), &QAction::triggered, this, [this, target = QPointer<TfmMain>(window)] {
            if (target)
                SwitchTo(*target);
        });
    };
    addRoom(Msg(TMsg::sMainRoom), &MainWindow());
    for (TfmMain *window : PrivateWindows())
        addRoom(MsgFmt(TMsg::sPrivateCaption, window->PrivateCounter()), window);
    // Enabled only when at least one private window exists besides the main room.
    rooms->setEnabled(rooms->actions().size() > 1);

    // One item per page, above everything else, in page order.
    QAction *first = FToolsMenu->actions().value(0);
    const bool videoMail =
        FConference->IsLoggedIn && FConference->Protocol().IsOperator() && FConference->VideoMailAllowed;
    // Each item is inserted before the same first action, the switch submenu, so pages keep their
    // order above it.
    for (int i = 0; i < PageControl->count(); ++i) {
        QWidget *page = PageControl->widget(i);
        // Pages with a nonzero tag are not listed.
        if (page->property(PageTag).toInt() != 0)
            continue;
        const QString caption = PageControl->tabText(i);
        // Compared with the translated caption, since that is what the tab shows.
        if (caption == tr(VideoEmailPage) && !videoMail)
            continue;
        auto *item = new QAction(caption, FToolsMenu);
        connect(item, &QAction::triggered, this, [this, page] {
            if (PageControl->currentWidget() != page)
                PageControl->setCurrentWidget(page);
        });
        FToolsMenu->insertAction(first, item);
    }
    // The translation bar is shown or hidden in all windows together.
    QAction *translation = FToolsMenu->addAction(tr("Show/Hide Translation Toolbar"));
    translation->setObjectName(QStringLiteral("ActTranslationToolbar"));
    connect(translation, &QAction::triggered, this, [this] {
        TMainSettings &s = MainSettings();
        s.DisplayTranslation = !s.DisplayTranslation;
        MainWindow().ApplySettings();
        for (TfmMain *window : PrivateWindows())
            window->ApplySettings();
    });

    // Invitations by e-mail and the address book: operators only.
    const bool op = FConference->IsLoggedIn && FConference->Protocol().IsOperator();
    // The separator is hidden for non-operators along with the two items below.
    FToolsMenu->addSeparator()->setVisible(op);
    QAction *addressBook = FToolsMenu->addAction(tr("Address Book"));
    addressBook->setObjectName(QStringLiteral("MAddressBook"));
    connect(addressBook, &QAction::triggered, this, &TfmMain::MAddressBookClick);
    QAction *invite = FToolsMenu->addAction(tr("&Invite User"));
    invite->setObjectName(QStringLiteral("InviteUserMenuItem"));
    connect(invite, &QAction::triggered, this, &TfmMain::InviteUserMenuItemClick);
    for (QAction *item : {addressBook, invite}) {
        item->setVisible(op);
        item->setEnabled(op);
    }
    // Lets other code add its own items after the menu has been rebuilt.
    emit ToolsMenuAboutToShow(FToolsMenu);
}

void TfmMain::InviteUserMenuItemClick()
{
    if (!FConference)
        return;
    // The scope keeps this window alive until the invitation dialog returns.
    TModalScope modal(*this);
    TInvitationDlg dlg(this);
    InviteUsersByMail(*FConference, dlg);
}

void TfmMain::MAddressBookClick()
{
    if (!FConference)
        return;
    TModalScope modal(*this);
    // The proxy always comes from the main window's command line.
    TAddressBookDlg dlg(FConference->Protocol().AccountID, Messages().BasicURL(), MainWindow().FCommandLine.Proxy,
                        AddressBookPass(&SettingsFile()), this);
    dlg.exec();
}

// ---- Closing ---------------------------------------------------------------------------------

void TfmMain::closeEvent(QCloseEvent *event)
{
    // A private window has no connection of its own to keep open: it may always close.
    if (IsPrivate()) {
        // Shutdown logs out of the room and frees its conference.
        Shutdown();
        event->accept();
        return;
    }
    // CloseQuery is asked only for a close by the user; a termination or a shutdown that already
    // ran does not ask.
    if (!FTerminating && !FShutDown) {
        QString refusal;
        if (!FConference->CloseQuery(&refusal)) {
            event->ignore();
            MessageBox(refusal, TMsgDlgType::Warning);
            return;
        }
    }
    // Settings are written once, before the first shutdown.
    if (!FShutDown)
        SaveSettings();
    Shutdown();
    event->accept();
}

void TfmMain::SaveSettings()
{
    // The mixer and text format go into FSettings first, then the whole set is written and synced
    // to disk.
    StoreMixer(*FMixer, FSettings);
    ChatInput->StoreTextSettings(FSettings);
    FSettings.Write(*FSettingsFile);
    FSettingsFile->sync();
}

void TfmMain::Shutdown()
{
    // Runs once per window; RoomEnded and later calls find FShutDown set.
    if (FShutDown)
        return;
    FShutDown = true;
    if (FHelpDlg)
        delete FHelpDlg;
    try {
        // Any exception while stopping the page is logged, and the shutdown goes on.
        if (CoBrowser)
            CoBrowser->stop();
    } catch (const std::exception &e) {
        LogFmt(QStringLiteral("Co-browser: %s"), QString::fromUtf8(e.what()));
    }
    // A private window that never got its room has nothing to shut down.
    if (!FConference)
        return;
    // The main conference frees its private ones with their windows; a private one sends the
    // room's logout and asks the main conference to free it, and the window goes with it.
    FConference->Shutdown();
    if (IsPrivate())
        FConference->Main().FreeChild(FConference);
}

void TfmMain::TeBtnInviteUsersClick()
{
    if (!FRoom)
        return;
    // FRoom is checked again after the dialog, because RoomEnded clears it if the room ends while
    // the dialog is open.
    QList<int32_t> chosen;
    {
        TModalScope modal(*this);
        TInviteUsersDlg dlg(Rooms().InvitationCandidates(*FRoom), this);
        if (dlg.exec() == QDialog::Accepted)
            chosen = dlg.SelectedIDs();
    }
    if (FRoom)
        Rooms().InviteUsers(*FRoom, chosen);
}

void TfmMain::SwitchTo(TfmMain &window)
{
    // The stay-on-top flag moves to the target: when this window has it, the target gets it and
    // this one loses it.
    if (&window != this) {
        const bool onTop = StaysOnTop();
        SetWindowFlagsKeepingState(windowFlags() & ~Qt::WindowStaysOnTopHint);
        window.SetWindowFlagsKeepingState(onTop ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                                : window.windowFlags() & ~Qt::WindowStaysOnTopHint);
    }
    window.raise();
    window.activateWindow();
    // The target's input gets the focus, ready for typing.
    window.ChatInput->setFocus();
}
