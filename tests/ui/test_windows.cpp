// The main window and the settings window without a conference server.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FMain.h"
#include "ui/FSettings.h"
#include "ui/HelpDlg.h"
#include "ui/PasswordDlg.h"
#include "ui/RightsList.h"
#include "ui/VoicePanel.h"
#include "ui/WBPage.h"

namespace {

// The language's messages are read into a local table, leaving the program's table untouched. A
// language with no data gives an empty table. In these tests language 0 is English, 1 is Spanish
// and 2 is German.
QString Text(int language, TMsg key)
{
    TMessageTable table;
    table.Read(ReadLanguageData(language).value_or(QString()));
    return table.Text(key);
}

class WindowTest : public ::testing::Test {
protected:
    // Switching languages changes the program-wide message table and its base URL. Both are reset
    // after the window is destroyed, so the next test starts in English with no URL.
    void TearDown() override
    {
        Main.reset();
        // The message table is the program's: leave it English for the next test.
        Messages().Read(ReadLanguageData(0).value_or(QString()));
        Messages().SetBasicURL(QString());
    }

    // Nothing listens on port 1: the start page fails to load.
    TfmMain &Open(QStringList arguments = {})
    {
        // The caller's arguments come first; both addresses point at port 1.
        arguments << QStringLiteral("/web:http://127.0.0.1:1") << QStringLiteral("/server:127.0.0.1:1");
        Main = std::make_unique<TfmMain>(ParseCommandLine(arguments), SettingsFile());
        Main->show();
        return *Main;
    }
    QString SettingsFile() const { return Dir.filePath(QStringLiteral("veltari.ini")); }
    // The login dialog opens once the first page has finished, loaded or not; it is cancelled.
    void CancelLogin()
    {
        // The wait is up to 30000 ms, because the dialog only opens after the start page's load
        // has failed.
        ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
        // Once no modal widget is active, the rejected dialog has really closed and the window
        // takes input again.
        ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }

    QTemporaryDir Dir;
    TModalResponder Modal;
    std::unique_ptr<TfmMain> Main;

    void SetUp() override
    {
        // Every test of this fixture rejects every login dialog, so no window here logs in.
        Modal.On(QStringLiteral("PasswordDlg"), [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    }
};

TEST_F(WindowTest, StartPageThatFailsStillOpensLoginDialog)
{
    TfmMain &w = Open();
    // The login button stays disabled until the start page has finished.
    EXPECT_FALSE(w.TeSBLogin->isEnabled());
    CancelLogin();
    EXPECT_TRUE(w.TeSBLogin->isEnabled());
    EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLoginTxt));
    EXPECT_EQ(w.windowTitle(), MsgFmt(TMsg::sLinkName, ProductCaption));
    // The start page is start.html under the /web address.
    EXPECT_EQ(w.CoBrowserAddress->text(), QStringLiteral("http://127.0.0.1:1/start.html"));
    EXPECT_FALSE(w.Conference().SessionWanted);
    // Not logged in: the window closes, and only then are the settings written.
    EXPECT_TRUE(w.close());
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/Init")).toInt(), 0);
}

TEST_F(WindowTest, LanguageFromCommandLineOnlyUntilFirstSave)
{
    const QString englishLogin = Text(0, TMsg::sLoginTxt);
    const QString spanishLogin = Text(1, TMsg::sLoginTxt);
    // If both tables gave the same text, the test could not tell which language is shown.
    ASSERT_NE(englishLogin, spanishLogin);

    Open({QStringLiteral("/SPANISH")});
    CancelLogin();
    EXPECT_EQ(Main->CurrentLanguage(), 1);
    EXPECT_EQ(Main->TeSBLogin->text(), spanishLogin);
    // This close stores Spanish as the current language.
    EXPECT_TRUE(Main->close());
    Main.reset();

    // Saved once: "/ITALIAN" is ignored and the stored Spanish stays.
    Open({QStringLiteral("/ITALIAN")});
    CancelLogin();
    EXPECT_EQ(Main->CurrentLanguage(), 1);
    EXPECT_EQ(Main->TeSBLogin->text(), spanishLogin);
}

TEST_F(WindowTest, SettingsWindowHandsOverItsValuesWhenClosed)
{
    Open();
    CancelLogin();
    {
        // The settings window lives only inside this block. Its destruction at the end of the
        // block is what clears SettingsWindow().
        const std::unique_ptr<TfmSettings> dlg = Main->CreateSettingsWindow();
        dlg->show();
        // Not an operator in a session: no room controls.
        EXPECT_TRUE(dlg->GBRoomLogin->isHidden());
        EXPECT_TRUE(dlg->GBConfLogging->isHidden());
        EXPECT_TRUE(dlg->TeRBBroadcastQuality[0]->isChecked());
        EXPECT_TRUE(dlg->CBShowTips->isChecked());
        // Broadcast quality choice 2 is read as VideoFrameRate 5.
        dlg->TeRBBroadcastQuality[2]->setChecked(true);
        dlg->CBShowTips->setChecked(false);
        dlg->CBSoundAlerts->setChecked(true);
        // The JPEG choice is read as PVCompressionType 1.
        dlg->RBPVJpeg->setChecked(true);
        dlg->TBSilenceThreshold->setValue(-40);
        // The window's close button, not a button of the window: the values still count.
        dlg->close();
        // A closed window is still the main window's settings window until it is destroyed.
        EXPECT_EQ(Main->SettingsWindow(), dlg.get());
    }
    EXPECT_EQ(Main->SettingsWindow(), nullptr);
    const TMainSettings &s = Main->MainSettings();
    EXPECT_EQ(s.VideoFrameRate, 5);
    EXPECT_FALSE(s.ShowTips);
    EXPECT_TRUE(s.SoundAlerts);
    EXPECT_EQ(s.PVCompressionType, 1);
    EXPECT_EQ(s.SilenceThreshold, -40);

    EXPECT_TRUE(Main->close());
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/VideoFrameRate")).toInt(), 5);
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/ShowTips")).toInt(), 0);
    // SoundAlerts is written as the text "Yes", not as a number.
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/SoundAlerts")).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(file.value(QStringLiteral("TfmSettings/TeRBBroadcastQuality.ItemIndex")).toInt(), 2);
}

// The connection page: an unusable value shows an error at once and is not stored; the usable
// ones are stored when the window closes, without waiting for the main window's save.
TEST_F(WindowTest, ConnectionPageStoresOnlyUsableAddresses)
{
    {
        // This QSettings object is destroyed at the end of its block, which writes the host to
        // disk before the window opens and reads it.
        QSettings file(SettingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("TfmMain/ServerHost"), QStringLiteral("conf.example.org"));
    }
    Open();
    CancelLogin();
    {
        const std::unique_ptr<TfmSettings> dlg = Main->CreateSettingsWindow();
        dlg->show();
        EXPECT_EQ(dlg->EdServerHost->text(), QStringLiteral("conf.example.org"));
        // No port was stored, so the field shows 8081.
        EXPECT_EQ(dlg->EdServerPort->text(), QStringLiteral("8081"));
        EXPECT_TRUE(dlg->LDeploymentError->text().isEmpty());
        EXPECT_EQ(dlg->CBWireEncoding->currentText(), QStringLiteral("Windows-1252"));

        dlg->EdServerHost->setText(QStringLiteral("conf example"));
        // The error quotes the rejected host, here one with a space in it.
        EXPECT_TRUE(dlg->LDeploymentError->text().contains(QLatin1String("\"conf example\"")))
            << dlg->LDeploymentError->text().toStdString();
        dlg->EdServerPort->setText(QStringLiteral("9100"));
        dlg->EdWebBaseURL->setText(QStringLiteral("ftp://conf.example.org"));
        EXPECT_TRUE(dlg->LDeploymentError->text().contains(QLatin1String("http://")));
        // The trailing slash is not kept; the stored URL ends in "/site".
        dlg->EdWebBaseURL->setText(QStringLiteral("https://conf.example.org/site/"));
        dlg->CBWireEncoding->setCurrentText(QStringLiteral("UTF-8"));
        dlg->close();
    }
    QSettings file(SettingsFile(), QSettings::IniFormat);
    // The host with a space was never stored, so the first host stays in both the file and the
    // main settings.
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/ServerHost")).toString(), QStringLiteral("conf.example.org"));
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/ServerPort")).toInt(), 9100);
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/WebBaseURL")).toString(),
              QStringLiteral("https://conf.example.org/site"));
    EXPECT_EQ(file.value(QStringLiteral("TfmMain/WireEncoding")).toString(), QStringLiteral("UTF-8"));
    EXPECT_EQ(Main->MainSettings().ServerHost, QStringLiteral("conf.example.org"));
}

TEST_F(WindowTest, ToolsMenuAndHelpWindow)
{
    Open();
    CancelLogin();
    QMenu *menu = Main->TeBtnTools->menu();
    ASSERT_NE(menu, nullptr);
    // Two rounds are run: if the menu were appended to instead of rebuilt, the second round would
    // find Co-Browser twice.
    for (int round = 0; round < 2; ++round) {
        // Rebuilt at every opening, not added to.
        emit menu->aboutToShow();
        QStringList captions;
        for (QAction *a : menu->actions())
            captions << a->text();
        EXPECT_EQ(captions.count(QStringLiteral("Co-Browser")), 1) << captions.join(u'|').toStdString();
        auto *rooms = menu->findChild<QMenu *>(QStringLiteral("SwitchRoomMenu"));
        ASSERT_NE(rooms, nullptr);
        EXPECT_FALSE(rooms->isEnabled()); // the main room alone
    }

    Main->TeBtnHelpClick();
    THelpDlg *help = Main->HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), MsgFmt(TMsg::sHelpWindowCaption, ProductCaption));
    // The help page is help/index.html under the /web address.
    EXPECT_EQ(help->Browser()->url(), QUrl(QStringLiteral("http://127.0.0.1:1/help/index.html")));
    help->close();
    // The wait shows that closing the help window also clears the main window's pointer to it.
    EXPECT_TRUE(WaitUntil([&] { return Main->HelpWindow() == nullptr; }));
}

// Every open window shows its captions, tabs, buttons and menu items in the interface language
// chosen in the settings window, and again in English when that is chosen; the choice outlives a
// restart.
TEST_F(WindowTest, WindowsFollowTheInterfaceLanguage)
{
    Open();
    CancelLogin();
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // The windows over the main window go before it does.
    {
        const std::unique_ptr<TfmSettings> settings = Main->CreateSettingsWindow();
        settings->show();
        // The login dialog gets the main window's settings file, and the main window as its
        // parent.
        TPasswordDlg login(Main->SettingsFile(), Main.get());
        // Beside the settings window, not in its place.
        login.setModal(false);
        login.show();

        // Each text as the window shows it now.
        const auto toolsMenuItem = [&](const char *name) {
            QMenu *tools = Main->TeBtnTools->menu();
            emit tools->aboutToShow();
            const QAction *item = tools->findChild<QAction *>(QString::fromLatin1(name));
            return item ? item->text() : QString();
        };
        const auto settingsButton = [&](QDialogButtonBox::StandardButton which) {
            const auto *box = settings->findChild<QDialogButtonBox *>();
            // An empty string is returned if the window has no button box or no such button.
            return box && box->button(which) ? box->button(which)->text() : QString();
        };
        // Each entry holds a reader for one text as the window shows it now, plus the text
        // expected in each of the three languages.
        struct TShown {
            std::function<QString()> Read;
            QString English, Spanish, German;
        };
        const std::vector<TShown> shown = {
            {[&] { return Main->TeBtnSettings->text(); }, s("System Settings"), s("Configuración del sistema"),
             s("Systemeinstellungen")},
            {[&] { return Main->TeBtnTools->text(); }, s("Tools / Features"), s("Herramientas / Funciones"),
             s("Werkzeuge / Funktionen")},
            {[&] { return Main->PageControl->tabText(0); }, s("Co-Browser"), s("Navegador compartido"),
             s("Co-Browser")},
            {[&] { return Main->PageControl->tabText(Main->PageControl->indexOf(Main->WhiteBoardPage)); },
             s("White Board"), s("Pizarra"), s("Whiteboard")},
            {[&] { return Main->TeBtnSaveChat->text(); }, s("Save Chat"), s("Guardar chat"), s("Chat speichern")},
            {[&] { return Main->TeLBRights->item(0)->text(); }, s("Text"), s("Texto"), s("Text")},
            {[&] { return Main->VoicePanel->TeBtnTalk->text(); }, s("Talk"), s("Hablar"), s("Sprechen")},
            {[&] { return Main->VoicePanel->TeBtnHandsFree->text().trimmed(); }, s("Hands-Free"), s("Manos libres"),
             s("Freisprechen")},
            {[&] { return Main->ChatInput->placeholderText(); },
             s("Type your message here, then press enter. Use Alt+T for font toolbar."),
             s("Escriba aquí su mensaje y pulse Intro. Use Alt+T para la barra de fuentes."),
             s("Geben Sie hier Ihre Nachricht ein und drücken Sie die Eingabetaste. Alt+T zeigt die Schriftleiste.")},
            // From the message table.
            {[&] { return Main->TeSBLogin->text(); }, Text(0, TMsg::sLoginTxt), Text(1, TMsg::sLoginTxt),
             Text(2, TMsg::sLoginTxt)},
            {[&] { return toolsMenuItem("ActTranslationToolbar"); }, s("Show/Hide Translation Toolbar"),
             s("Mostrar/ocultar la barra de traducción"), s("Übersetzungsleiste ein-/ausblenden")},
            {[&] { return settings->windowTitle(); }, s("System Settings"), s("Configuración del sistema"),
             s("Systemeinstellungen")},
            {[&] { return settings->Pages->tabText(1); }, s("Audio Settings"), s("Configuración de audio"),
             s("Audioeinstellungen")},
            {[&] { return settings->GBRoomLogin->title(); }, s("Room Login Control"), s("Control de acceso a la sala"),
             s("Steuerung der Raumanmeldung")},
            {[&] { return settings->TeRBBroadcastQuality[1]->text(); }, s("3 frame(s) per second"),
             s("3 imagen(es) por segundo"), s("3 Bild(er) pro Sekunde")},
            {[&] { return settings->CBShowTips->text(); }, s("Display \"Getting Started\" tips at login"),
             s("Mostrar los consejos «Para empezar» al iniciar sesión"),
             s("Tipps „Erste Schritte“ bei der Anmeldung anzeigen")},
            {[&] { return settingsButton(QDialogButtonBox::Close); }, s("Close"), s("Cerrar"), s("Schließen")},
            {[&] { return login.windowTitle(); }, s("Account Login"), s("Inicio de sesión"), s("Anmeldung")},
            {[&] { return login.RBOperator->text(); }, s("Operator"), s("Operador"), s("Moderator")},
            {[&] { return login.BtnCancel->text(); }, s("Cancel"), s("Cancelar"), s("Abbrechen")},
        };
        // The member pointer picks one language column. Each mismatch is listed as "shown instead
        // of expected".
        const auto differences = [&](QString TShown::*language) {
            QStringList wrong;
            for (const TShown &text : shown)
                if (text.Read() != text.*language)
                    wrong << text.Read() + QStringLiteral(" instead of ") + text.*language;
            return wrong;
        };
        EXPECT_TRUE(differences(&TShown::English).isEmpty())
            << differences(&TShown::English).join(QLatin1Char('\n')).toStdString();

        // Each entry gives the language button to click, the language number expected, and the
        // column to compare. English comes last, so the loop ends where it started.
        const struct {
            int Button, Language;
            QString TShown::*Texts;
        } switches[] = {{1, 1, &TShown::Spanish}, {2, 2, &TShown::German}, {0, 0, &TShown::English}};
        for (const auto &change : switches) {
            settings->RBLanguage[change.Button]->click();
            EXPECT_EQ(Main->CurrentLanguage(), change.Language);
            EXPECT_TRUE(WaitUntil([&] { return differences(change.Texts).isEmpty(); }))
                << differences(change.Texts).join(QLatin1Char('\n')).toStdString();
            // The choice is checked in the file at once, without waiting for the main window to
            // close.
            EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value(QStringLiteral("TfmMain/CurrentLanguage")),
                      change.Language);
        }

        // Spanish, then a restart: the windows come up Spanish.
        settings->RBLanguage[1]->click();
    }
    EXPECT_TRUE(Main->close());
    Main.reset();
    Open();
    CancelLogin();
    EXPECT_EQ(Main->CurrentLanguage(), 1);
    EXPECT_EQ(Main->TeBtnSettings->text(), s("Configuración del sistema"));
    EXPECT_EQ(Main->PageControl->tabText(0), s("Navegador compartido"));
    EXPECT_EQ(Main->TeLBRights->item(0)->text(), s("Texto"));
}

VELTARI_DECLARE_ERROR(ETestFault);

// Only events of type QEvent::User throw; every other event goes to QObject::event.
class TFaultyReceiver : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw ETestFault("faulty receiver");
        return QObject::event(e);
    }
};

// An exception that reaches the event loop is logged and shown; the program goes on.
TEST(ApplicationTest, ExceptionInEventLoopIsLoggedAndShown)
{
    TModalResponder modal;
    TFaultyReceiver receiver;
    // The event goes through the queue, so the throw happens inside the event loop rather than in
    // this test's own call.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    ASSERT_TRUE(WaitUntil([&] { return modal.BoxTexts.contains(QStringLiteral("faulty receiver")); }));
    // The box has been answered and closed once no modal widget is active.
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    QFile log(LogFile()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log line names the exception's class and its message.
    EXPECT_TRUE(log.readAll().contains("Exception ETestFault: faulty receiver"));
    // The loop still runs.
    bool ran = false;
    // A zero-delay timer firing shows the loop still dispatches after the exception.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(WaitUntil([&] { return ran; }));
}

} // namespace
