#pragma once

#include <memory>

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>

#include "ChatInput.h"
#include "ChatView.h"
#include "CommandLine.h"
#include "Conference.h"
#include "ParticipantGrid.h"
#include "Settings.h"
#include "Users.h"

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
class THelpDlg;
class TfmSettings;
class TParticipants;
class TPasswordDlg;
class TPrivateRooms;
class TRightsList;

// The conference main window: shows one conference and forwards the user's actions to it.
class TfmMain : public QMainWindow, public IConferenceView {
    Q_OBJECT
public:
    // settingsFile: empty for the program's own settings file.
    explicit TfmMain(const TCommandLine &commandLine, const QString &settingsFile = QString(),
                     QWidget *parent = nullptr);
    ~TfmMain() override;

    TConference &Conference() { return *FConference; }
    TParticipants &People() { return *FPeople; }
    TChat &Chat() { return *FChat; }
    TPrivateRooms &Rooms() { return *FRooms; }
    TMainSettings &MainSettings() { return FSettings; }
    QSettings &SettingsFile() { return *FSettingsFile; }
    int CurrentLanguage() const;
    // The room login state last received from the server (cmdRoomLogin); empty before.
    const QByteArray &RoomLoginState() const { return FRoomLoginState; }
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

public slots:
    void TeSBLoginClick();
    void TeBtnSettingsClick();
    void TeBtnHelpClick();

signals:
    // The program must end with this exit status; the window has closed itself.
    void TerminateRequested(int exitCode);
    // The tools menu is being rebuilt: features add their items.
    void ToolsMenuAboutToShow(QMenu *menu);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateControls();
    QWidget *CreateChatPanel(QWidget *parent);
    QWidget *CreateParticipantPanel(QWidget *parent);
    void ConnectPeople();
    void SendChat();
    void SaveChatClick();
    void ShowParticipantMenu(TParticipantGrid *grid, const TUserPtr &user, const QPoint &globalPos);
    void ApplySessionControls(bool connected);
    void Shake();
    void RegisterHandlers();
    void RefreshTexts();
    void CoBrowserLoadFinished(bool ok);
    void RebuildToolsMenu();
    void ShowTipsAtLogin();
    void SaveSettings();
    void Shutdown();
    void LanguageChanged(int index);

    TCommandLine FCommandLine;
    std::unique_ptr<QSettings> FSettingsFile;
    TMainSettings FSettings;
    TInterfaceLanguage *FLanguage = nullptr;
    std::unique_ptr<TConference> FConference;
    std::unique_ptr<TParticipants> FPeople;
    std::unique_ptr<TChat> FChat;
    std::unique_ptr<TPrivateRooms> FRooms;
    QMenu *FToolsMenu = nullptr;
    QPointer<THelpDlg> FHelpDlg;
    QPointer<TfmSettings> FSettingsDlg;
    QPointer<TPasswordDlg> FPasswordDlg;
    QByteArray FRoomLoginState;
    bool FLaunchLogin = true;
    bool FShutDown = false;
    bool FTerminating = false;
};

// The skins: 0 light, 1 dark (Fusion with a palette).
void ApplyTheme(int index);
