#pragma once

#include <memory>

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include "client/CommandLine.h"
#include "client/Conference.h"
#include "client/Settings.h"
#include "client/Users.h"
#include "session/ClientSession.h"
#include "ui/ChatInput.h"
#include "ui/ChatView.h"
#include "ui/MessageBoxes.h"
#include "ui/ParticipantGrid.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;
class QTabWidget;
class QToolButton;
class QWebEngineView;
class TChat;
class TInterfaceLanguage;
class THelpBlinker;
class THelpDlg;
class TfmSettings;
class TParticipants;
class TPasswordDlg;
class TPrivateRoom;
class TPrivateRooms;
class TRightsList;
class TRoomControls;
class TMixerCtl;
class TTranslationBar;
class TVoice;
class TVoicePanel;
class TVolumeBars;
class TWBPage;

// The conference main window: shows one conference and forwards the user's actions to it. The same
// class serves a private room: such a window shows the room's chat and participants and shares the
// main window's connection, settings and voice. The room's conference, kept in the main
// conference's private list, decides how long a private window lives.
class TfmMain : public QMainWindow, public IConferenceView {
    Q_OBJECT
public:
    // settingsFile: empty for the program's own settings file.
    explicit TfmMain(const TCommandLine &commandLine, const QString &settingsFile = QString(),
                     QWidget *parent = nullptr);
    // A private window for TPrivateRooms::CreateView, staying on top of mainWindow; it shows the
    // room that ShowRoom hands over. counter: the private window counter of its caption.
    TfmMain(TfmMain &mainWindow, const QString &caption, int counter);
    ~TfmMain() override;

    bool IsPrivate() const { return FMainWindow != nullptr; }
    // The main window; itself in the main window.
    TfmMain &MainWindow() { return FMainWindow ? *FMainWindow : *this; }
    // The room a private window shows; null in the main window and once the room has ended.
    TPrivateRoom *Room() const;
    int PrivateCounter() const { return FPrivateCounter; }
    // The private windows of this window's main window, in the order their rooms opened.
    QList<TfmMain *> PrivateWindows();
    // The room's objects in a private window.
    TConference &Conference() { return *FConference; }
    TParticipants &People() { return *FPeople; }
    TChat &Chat() { return *FChat; }
    // The main window's objects, shared by its private windows.
    TClientSession &Session() { return *MainWindow().FSession; }
    TPrivateRooms &Rooms() { return Session().Rooms(); }
    // Conference voice of the client; every window's talk controls live in it.
    TVoice *Voice() { return &Session().Voice(); }
    // The operators' room controls and the language announcement of the main conference.
    TRoomControls &RoomControls() { return Session().RoomControls(); }
    TMainSettings &MainSettings() { return MainWindow().FSettings; }
    QSettings &SettingsFile() { return *MainWindow().FSettingsFile; }
    int CurrentLanguage() const;
    TfmSettings *SettingsWindow() const;
    THelpDlg *HelpWindow() const;

    // The settings window, shown by the caller; the main window keeps track of it while it lives.
    std::unique_ptr<TfmSettings> CreateSettingsWindow();

    // Loads and applies an interface language; tells the server when logged in.
    void SetLanguage(int index, bool force);
    // A page of the main page control; pages with tag 0 appear in the tools menu.
    int AddPage(QWidget *page, const QString &caption, int tag = 0);
    QString ChatPlainText() const;

    // IConferenceView
    void AddChat(const QString &html) override;
    void ShowCountdown(const QString &html, bool firstTick) override;
    void SetCaption(const QString &caption) override;
    void SetLoginButton(const QString &caption, bool enabled) override;
    void SetCloseButtonVisible(bool visible) override;
    void SetSessionControlsEnabled(bool enabled) override;
    bool AskCredentials(TLoginCredentials &credentials) override;
    bool AskYesNo(const QString &text) override;
    TLoginErrorAnswer ShowLoginError() override;
    void ShowMaxLoginErrors(const QString &controlPanelUrl) override;
    void ShowVersionError(const QString &text, const QString &downloadUrl) override;
    bool ShowVersionWarning(const QString &text, const QString &downloadUrl) override;
    void FlashTaskbar() override;
    void LoggedIn(bool isOperator) override;
    void SessionReset() override;
    void Terminate(int exitCode) override;
    void CommandLineCredentials(const TLoginCredentials &credentials) override;

    // Controls other windows and the tests reach by name.
    QPushButton *TeSBLogin;
    QToolButton *TeBtnTools;
    QPushButton *TeBtnSettings;
    QPushButton *TeBtnHelp;
    QToolButton *Logo;
    QTabWidget *PageControl;
    QWebEngineView *CoBrowser;
    QLineEdit *CoBrowserAddress;
    TParticipantGrid *TeSGOperators;
    TParticipantGrid *TeSGUsers;
    TRightsList *TeLBRights;
    TChatView *ChatView;
    TChatInput *ChatInput;
    TFormattingToolbar *FormattingToolbar;
    QWidget *PrivatePanel;
    QLabel *PrivateCaption;
    QPushButton *TeBtnSend;
    QPushButton *TeBtnSaveChat;
    // "Invite Users": shown in the private window of a room this client opened.
    QPushButton *TeBtnInviteUsers;
    // The window's talk controls, lamps and volume bars, in the participant panel.
    QWidget *VoicePlace;
    TVoicePanel *VoicePanel = nullptr;
    TTranslationBar *TranslationBar;
    // The window's mixer lines, shown by the voice panel's track bars.
    TMixerCtl *Mixer() const { return FMixer.get(); }
    // The own-participant panel: the client's name and place once a list has named it.
    QLabel *OwnName = nullptr;
    QLabel *OwnPlace = nullptr;
    // HelpTimer: blinks the help button while the operator's help tip shows.
    THelpBlinker *HelpTimer = nullptr;
    // The layout switch (checked: the normal layout, "Alt+F11") and its button; main window only.
    QAction *ActSwitchView = nullptr;
    QToolButton *TeToggleView = nullptr;
    // The "White Board" page, drawing with this window's conference.
    TWBPage *WhiteBoardPage = nullptr;
    // A page of the page control joins the tool synchronisation under its byte: the byte received
    // shows the page, and the user showing it tells the others. Main window only.
    void JoinToolSync(QWidget *page, TToolSync tool);

    // A message box over this window.
    bool MessageBox(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons = TMsgDlgButtons::OK);
    // "Switch to a Room...": the chosen window takes this window's stay-on-top state and the focus.
    void SwitchTo(TfmMain &window);
    bool StaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

public slots:
    void TeSBLoginClick();
    void TeBtnSettingsClick();
    void TeBtnHelpClick();
    void TeBtnInviteUsersClick();
    // "&Invite User": invitations by e-mail until the operator stops.
    void InviteUserMenuItemClick();
    // "Address Book": the operator's address book on the web site, modal.
    void MAddressBookClick();

signals:
    // The program must end with this exit status; the window has closed itself.
    void TerminateRequested(int exitCode);
    // The tools menu is being rebuilt: features add their items.
    void ToolsMenuAboutToShow(QMenu *menu);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Modal windows of a private window keep it alive until they return, even when its room ends.
    class TModalScope {
    public:
        explicit TModalScope(TfmMain &window) : FWindow(window) { ++FWindow.FModalDepth; }
        ~TModalScope();
        TModalScope(const TModalScope &) = delete;
        TModalScope &operator=(const TModalScope &) = delete;

    private:
        TfmMain &FWindow;
    };

    // Binds the window to the conference it shows: the controls, the chat and the participants.
    void ShowConference(TConference &conference, TParticipants &people, TChat &chat);
    // TPrivateRooms::OnOpened for this private window.
    void ShowRoom(TPrivateRoom &room);
    void RoomEnded();
    void ConnectRooms();
    void CreateVoicePanel();
    // Takes over the settings that the windows show: toolbars, pictures, silence threshold.
    void ApplySettings();
    void CreateControls();
    QWidget *CreateChatPanel(QWidget *parent);
    QWidget *CreateParticipantPanel(QWidget *parent);
    void ConnectPeople();
    void SetWindowFlagsKeepingState(Qt::WindowFlags flags);
    void SendChat();
    void SaveChatClick();
    void ShowParticipantMenu(TParticipantGrid *grid, const TUserPtr &user, const QPoint &globalPos);
    void ApplySessionControls(bool connected);
    void Shake();
    void ToggleFormattingToolbar();
    // Session side effects of the window: the chat input on disconnect, the volumes on reconnection.
    void ConnectSession();
    void RefreshTexts();
    // Sets the window's texts in the interface language, those of the message table included.
    void RetranslateUi();
    void CoBrowserLoadFinished(bool ok);
    void RebuildToolsMenu();
    void ShowTipsAtLogin();
    void SaveSettings();
    void Shutdown();
    void LanguageChanged(int index);

    // The own-participant panel, and what the panels do with lists, rights and refused lists.
    QWidget *CreateOwnPanel(QWidget *parent);
    void ConnectPanels();
    void ShowHelpTip();
    // The layout switch and the tool synchronisation of the main window.
    QToolButton *CreateViewControls(QWidget *parent);
    void ConnectViewSync();
    void ApplyLayout(bool normal);
    void RefreshViewToggle();
    void PageShown(int index);
    void AddSyncToolsItem(QMenu *menu);
    void CreateWhiteBoardPage();

    TCommandLine FCommandLine;
    // Main window only: the settings, the language, the conference with its features and voice.
    std::unique_ptr<QSettings> FSettingsFile;
    TMainSettings FSettings;
    TInterfaceLanguage *FLanguage = nullptr;
    std::unique_ptr<TClientSession> FSession;
    // Every window has its own mixer lines and track bars; the bars go first.
    std::unique_ptr<TMixerCtl> FMixer;
    std::unique_ptr<TVolumeBars> FVolumeBars;
    int FPrivateWindowCount = 0;
    // What the window shows: its own objects, or a private room's (null once the room ended).
    TConference *FConference = nullptr;
    TParticipants *FPeople = nullptr;
    TChat *FChat = nullptr;
    // Private window only.
    TfmMain *FMainWindow = nullptr;
    QPointer<TPrivateRoom> FRoom;
    int FPrivateCounter = 0;
    int FModalDepth = 0;
    bool FRoomEnded = false;
    QMenu *FToolsMenu = nullptr;
    QPointer<QMenu> FSwitchMenu;
    QPointer<THelpDlg> FHelpDlg;
    QPointer<TfmSettings> FSettingsDlg;
    QPointer<TPasswordDlg> FPasswordDlg;
    QHash<QWidget *, TToolSync> FSyncPages;
    bool FLaunchLogin = true;
    bool FShutDown = false;
    bool FTerminating = false;
};

// The skins: 0 light, 1 dark (Fusion with a palette).
void ApplyTheme(int index);
