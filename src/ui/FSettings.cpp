/*
 * Builds the modal System Settings dialog over a main window. The constructor creates eight tab
 * pages, ShowValues fills them from the main settings, and TakeOverValues writes them back once
 * when done closes the dialog. Audio devices and the press-and-hold test stay disabled until
 * AttachVoice hands over a voice and mixer, and FTesting records whether the voice accepted a
 * test. Operators also get room login and conference logging groups, whose states come back from
 * TRoomControls by signal. Choices of the window itself, such as broadcast quality and video
 * sources, live in FOwn, which is read from and written to the same settings file.
 */
#include "ui/FSettings.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "audio/Mixer.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Participants.h"
#include "client/RoomControls.h"
#include "protocol/VeskProtocol.h"
#include "ui/FMain.h"
#include "ui/PictureEditor.h"
#include "ui/Retranslate.h"
#include "ui/TranslationBar.h"
#include "voice/MixerSettings.h"
#include "voice/Voice.h"

namespace {

// Later features bring these controls to life; until then they are shown but cannot be used.
template <class W> W *Later(W *widget)
{
    // Disables the control and returns it for chaining. AttachVoice later enables the audio combos
    // and test button; the video controls made with it stay disabled here.
    widget->setEnabled(false);
    return widget;
}

// The captions are marked in TfmSettings' members and translated in its context.
QRadioButton *Radio(const char *caption, const char *name, QWidget *parent)
{
    // Each helper gives the control an object name, by which RetranslateUi and other code find it
    // with findChild.
    auto *b = TrText<TfmSettings>(new QRadioButton(parent), caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QCheckBox *Check(const char *caption, const char *name, QWidget *parent)
{
    auto *b = TrText<TfmSettings>(new QCheckBox(parent), caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QPushButton *Button(const char *caption, const char *name, QWidget *parent)
{
    auto *b = TrText<TfmSettings>(new QPushButton(parent), caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The quietest level the audio test's bar shows, in dB.
constexpr int MinShownLevel = -60;

} // namespace

// Parenting to the main window keeps the dialog over it and lets Qt delete it with the window.
TfmSettings::TfmSettings(TfmMain &main) : QDialog(&main), FMain(main)
{
    setObjectName(QStringLiteral("fmSettings"));
    setWindowTitle(tr("System Settings"));
    setModal(true);
    // Read first because CreateVideoPage and CreateVideoEmailPage add FOwn's stored device names
    // while the pages are built.
    FOwn = TSettingsWindowSettings::Read(main.SettingsFile());

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    TrTab<TfmSettings>(Pages, CreateThemesPage(), QT_TR_NOOP("Themes"));
    TrTab<TfmSettings>(Pages, CreateAudioPage(), QT_TR_NOOP("Audio Settings"));
    TrTab<TfmSettings>(Pages, CreateVideoPage(), QT_TR_NOOP("Video Settings"));
    TrTab<TfmSettings>(Pages, CreateSystemPage(), QT_TR_NOOP("System"));
    TrTab<TfmSettings>(Pages, CreateScreenCapturePage(), QT_TR_NOOP("Screen Capture Settings"));
    TrTab<TfmSettings>(Pages, CreateVideoEmailPage(), QT_TR_NOOP("Video Email"));
    TrTab<TfmSettings>(Pages, CreateTranslationsPage(), QT_TR_NOOP("Translations"));
    TrTab<TfmSettings>(Pages, CreateConnectionPage(), QT_TR_NOOP("Connection"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addWidget(buttons);
    // Wide enough for every page's tab.
    resize(800, 500);

    // Order matters. RetranslateUi gives the broadcast-quality buttons and the troubleshooting
    // link their only texts, and ShowValues needs every page's controls to exist.
    RetranslateUi();
    ShowValues();
    ConnectRoomControls();
    // Connections come before the queries, so the server's answers reach ShowRoomLoginState and
    // ShowConfLoggingState. A room login state already known is shown at once while the fresh
    // answer is awaited.
    if (IsLoggedInOperator()) {
        TRoomControls &controls = main.RoomControls();
        if (const std::optional<bool> state = controls.RoomLoginState())
            ShowRoomLoginState(*state);
        controls.QueryRoomLogin();
        controls.QueryConfLogging();
    } else {
        // Non-operators never see these groups, since their clicks would send operator commands.
        GBRoomLogin->hide();
        GBConfLogging->hide();
    }
}

// Stops a running test so the voice's capture is not held after the dialog goes.
TfmSettings::~TfmSettings() { EndAudioTest(); }

void TfmSettings::changeEvent(QEvent *event)
{
    // Sent when SetLanguage loads a new interface language, so an open dialog follows it.
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TfmSettings::RetranslateUi()
{
    setWindowTitle(tr("System Settings"));
    Retranslate(*this);
    CBTheme->setItemText(0, tr("Light"));
    CBTheme->setItemText(1, tr("Dark"));
    // i = 0, 1, 2 gives 1, 3 and 5 frames per second, matching VideoFrameRate = 2 * i + 1 in
    // TakeOverValues.
    for (int i = 0; i < 3; ++i)
        TeRBBroadcastQuality[i]->setText(tr("%1 frame(s) per second").arg(2 * i + 1));
    // The link target and its text are both HTML-escaped before going into the anchor, so
    // characters in either cannot break the markup.
    if (auto *faq = findChild<QLabel *>(QStringLiteral("AudioTroubleshooting")))
        faq->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(Messages().WebAddress(u"/faq.html#audio_troubleshooting").toHtmlEscaped(),
                              tr("Audio troubleshooting").toHtmlEscaped()));
    TestTranslation->ShowConfigured();
}

// May be called again with another voice. It first ends any test and cuts every connection from
// the old voice to this dialog, so no old signal reaches the new state. A null mixer leaves both
// combos empty, disabled and with choice -1.
void TfmSettings::AttachVoice(TVoice *voice, TMixerCtl *mixer)
{
    EndAudioTest();
    if (FVoice)
        disconnect(FVoice, nullptr, this, nullptr);
    FVoice = voice;
    FMixer = mixer;
    QList<TMixerEntry> mics, speakers;
    if (mixer) {
        mixer->ListMicMixers(mics);
        mixer->ListWaveMixers(speakers);
    }
    FillDeviceList(AudioInCombo, mics, mixer ? mixer->MicMixerId : -1);
    FillDeviceList(AudioOutCombo, speakers, mixer ? mixer->WaveMixerId : -1);
    AudioInCombo->setEnabled(mixer);
    AudioOutCombo->setEnabled(mixer);
    // Not while the main window talks: the test takes its capture.
    const bool testable = voice && voice->MainWindow().LedTalk() == TLamp::Off;
    TeBtnTestAudio->setEnabled(testable);
    if (!voice)
        return;
    // The voice is told whether a test may start, and EndAudioTest later withdraws that.
    voice->SetAudioTestAvailable(testable);
    connect(voice, &TVoice::SignalPowerChanged, this, &TfmSettings::ShowSignalPower);
    // Queued, so the button is pushed back up after the voice's own handling has returned.
    connect(
        voice, &TVoice::AudioTestReleased, this, [this] { TeBtnTestAudio->setDown(false); }, Qt::QueuedConnection);
}

// Each item carries its mixer id as data. An id not in the list, such as -1, makes findData return
// -1, so nothing is selected.
void TfmSettings::FillDeviceList(QComboBox *combo, const QList<TMixerEntry> &entries, int chosenId)
{
    combo->clear();
    for (const TMixerEntry &e : entries)
        combo->addItem(e.Name, e.Id);
    combo->setCurrentIndex(combo->findData(chosenId));
}

// Returns -1 when nothing is selected, rather than reading data from an invalid index.
int TfmSettings::ChosenMixerId(const QComboBox *combo)
{
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

// Ignored without a voice, during a running test, or while disabled. Without a mixer, both
// directions use WaveMapper. FTesting keeps the voice's answer, so a refused start is never
// stopped.
void TfmSettings::TeBtnTestAudioMouseDown()
{
    if (!FVoice || FTesting || !TeBtnTestAudio->isEnabled())
        return;
    const uint32_t input = FMixer ? FMixer->WaveInDeviceOf(ChosenMixerId(AudioInCombo)) : WaveMapper;
    const uint32_t output = FMixer ? FMixer->WaveOutDeviceOf(ChosenMixerId(AudioOutCombo)) : WaveMapper;
    FTesting = FVoice->TeBtnTestAudioMouseDown(input, output);
}

void TfmSettings::TeBtnTestAudioMouseUp()
{
    // Only a test that started is stopped: a refused one must not stop a capture it never took.
    if (!FVoice || !FTesting)
        return;
    FTesting = false;
    FVoice->TeBtnTestAudioMouseUp();
}

// The label shows the true level, but the bar is clamped to its range. For example, -75 dB draws
// as -60, and +3 dB draws as 0.
void TfmSettings::ShowSignalPower(int level)
{
    SignalPower->setText(QStringLiteral("%1 dB").arg(level));
    SignalPowerBar->setValue(std::clamp(level, MinShownLevel, 0));
}

// Used by the destructor, AttachVoice and TakeOverValues: a running test is stopped, and the voice
// then refuses new ones.
void TfmSettings::EndAudioTest()
{
    TeBtnTestAudioMouseUp();
    if (FVoice)
        FVoice->SetAudioTestAvailable(false);
}

// True only while logged in with the protocol reporting operator rights; a logged-out client is
// never an operator here.
bool TfmSettings::IsLoggedInOperator() const
{
    TConference &c = FMain.Conference();
    return c.IsLoggedIn && c.Protocol().IsOperator();
}

void TfmSettings::ShowRecordingRight()
{
    const bool op = IsLoggedInOperator();
    // Allowed when NoRecordingBit is clear in the global rights. Only an operator sees and can
    // change the box.
    CBAllowRecording->setChecked((FMain.People().GlobalRights() & NoRecordingBit) == 0);
    CBAllowRecording->setEnabled(op);
    CBAllowRecording->setVisible(op);
}

// Sent leaves the box disabled until RightsReceived calls ShowRecordingRight, which enables and
// checks it from the server's answer. Any other result reshows the current rights, undoing the
// click's check mark.
void TfmSettings::CBAllowRecordingClick()
{
    // Disabled until the server answers with the new global rights.
    if (FMain.People().ToggleRecordingAllowed() == TParticipants::TRightsEdit::Sent)
        CBAllowRecording->setEnabled(false);
    else
        ShowRecordingRight();
}

QWidget *TfmSettings::CreateThemesPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    CBTheme = new QComboBox(page);
    CBTheme->setObjectName(QStringLiteral("CBTheme"));
    // Index 0 light, 1 dark, the same indices ApplyTheme and ThemeIndex use.
    CBTheme->addItems({tr("Light"), tr("Dark")});
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Skin:")), CBTheme);
    return page;
}

QWidget *TfmSettings::CreateAudioPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *devices = new QFormLayout;
    // Filled and enabled once the main window attaches its mixer and voice.
    AudioInCombo = Later(new QComboBox(page));
    AudioInCombo->setObjectName(QStringLiteral("AudioInCombo"));
    AudioOutCombo = Later(new QComboBox(page));
    AudioOutCombo->setObjectName(QStringLiteral("AudioOutCombo"));
    devices->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Microphone:")), AudioInCombo);
    devices->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Speakers:")), AudioOutCombo);
    TeBtnTestAudio = Later(Button(QT_TR_NOOP("Press and Hold - Speak into Microphone"), "TeBtnTestAudio", page));
    connect(TeBtnTestAudio, &QPushButton::pressed, this, &TfmSettings::TeBtnTestAudioMouseDown);
    connect(TeBtnTestAudio, &QPushButton::released, this, &TfmSettings::TeBtnTestAudioMouseUp);
    devices->addRow(QString(), TeBtnTestAudio);
    auto *level = new QHBoxLayout;
    SignalPowerBar = new QProgressBar(page);
    SignalPowerBar->setObjectName(QStringLiteral("SignalPowerBar"));
    // Spans the same -60 to 0 dB that ShowSignalPower clamps to, starting at the quietest level
    // until a test reports.
    SignalPowerBar->setRange(MinShownLevel, 0);
    SignalPowerBar->setValue(MinShownLevel);
    SignalPowerBar->setTextVisible(false);
    SignalPower = new QLabel(page);
    SignalPower->setObjectName(QStringLiteral("SignalPower"));
    SignalPower->setMinimumWidth(60);
    level->addWidget(SignalPowerBar, 1);
    level->addWidget(SignalPower);
    devices->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Level:")), level);
    layout->addLayout(devices);

    auto *silence = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Silence Threshold"));
    auto *sl = new QHBoxLayout(silence);
    TBSilenceThreshold = new QSlider(Qt::Horizontal, silence);
    TBSilenceThreshold->setObjectName(QStringLiteral("TBSilenceThreshold"));
    // Same -60 to 0 dB span. Each change rewrites the label, and ShowValues sets it once as well
    // in case the stored value equals the slider's start and emits nothing.
    TBSilenceThreshold->setRange(-60, 0);
    LSilenceThreshold = new QLabel(silence);
    LSilenceThreshold->setMinimumWidth(60);
    connect(TBSilenceThreshold, &QSlider::valueChanged, this,
            [this](int v) { LSilenceThreshold->setText(QStringLiteral("%1 dB").arg(v)); });
    sl->addWidget(TBSilenceThreshold, 1);
    sl->addWidget(LSilenceThreshold);
    layout->addWidget(silence);

    CBSoundAlerts = Check(QT_TR_NOOP("Sound alert on login/logout"), "CBSoundAlerts", page);
    layout->addWidget(CBSoundAlerts);
    CBAllowRecording = Check(QT_TR_NOOP("Allow recording of web meeting"), "CBAllowRecording", page);
    connect(CBAllowRecording, &QCheckBox::clicked, this, &TfmSettings::CBAllowRecordingClick);
    // Listens to the main participant list, since global rights come from the main conference even
    // in a private window's dialog.
    connect(&FMain.People().Main(), &TParticipants::RightsReceived, this, &TfmSettings::ShowRecordingRight);
    ShowRecordingRight();
    layout->addWidget(CBAllowRecording);
    auto *faq = new QLabel(page);
    faq->setObjectName(QStringLiteral("AudioTroubleshooting"));
    faq->setOpenExternalLinks(true);
    layout->addWidget(faq);
    layout->addStretch();
    return page;
}

QWidget *TfmSettings::CreateVideoPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *source = new QFormLayout;
    cbVSources = Later(new QComboBox(page));
    cbVSources->setObjectName(QStringLiteral("cbVSources"));
    // Only the stored name is offered, in a disabled box, so the saved choice stays visible.
    if (!FOwn.VideoSource.isEmpty())
        cbVSources->addItem(FOwn.VideoSource);
    source->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Video source:")), cbVSources);
    layout->addLayout(source);

    // The own picture with its editor, and the other participants' pictures.
    auto *pictureRow = new QHBoxLayout;
    OwnPictureEditor = new TOwnPictureEditor(FMain.People(), page);
    pictureRow->addWidget(OwnPictureEditor);
    auto *cache = new QVBoxLayout;
    auto *deleteCache = Button(QT_TR_NOOP("Delete Cache"), "BtnDeleteCache", page);
    auto *refresh = Button(QT_TR_NOOP("Refresh User Pictures"), "BtnRefreshPictures", page);
    connect(deleteCache, &QPushButton::clicked, this, [this] { FMain.People().DeletePictureCache(); });
    connect(refresh, &QPushButton::clicked, this, [this] { FMain.People().RefreshPictures(); });
    cache->addWidget(deleteCache);
    cache->addWidget(refresh);
    cache->addStretch();
    pictureRow->addLayout(cache);
    pictureRow->addStretch();
    layout->addLayout(pictureRow);

    CBDisplayUserPics = Check(QT_TR_NOOP("Display user picture in the lists"), "CBDisplayUserPics", page);
    layout->addWidget(CBDisplayUserPics);
    auto *quality = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP(" Broadcast Quality "));
    auto *ql = new QHBoxLayout(quality);
    // Names follow the frame rates 1, 3 and 5 of indices 0, 1 and 2.
    const char *names[3] = {"RBQuality1", "RBQuality3", "RBQuality5"};
    for (int i = 0; i < 3; ++i) {
        TeRBBroadcastQuality[i] = new QRadioButton(quality);
        TeRBBroadcastQuality[i]->setObjectName(QString::fromLatin1(names[i]));
        ql->addWidget(TeRBBroadcastQuality[i]);
    }
    layout->addWidget(quality);
    layout->addStretch();
    return page;
}

QWidget *TfmSettings::CreateSystemPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *languages = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Language"));
    auto *ll = new QHBoxLayout(languages);
    // The group makes the four buttons exclusive. ShownLanguageIndex maps each button to its
    // language index.
    auto *group = new QButtonGroup(this);
    const char *names[LanguageButtons] = {"RBEnglish", "RBSpanish", "RBGerman", "RBItalian"};
    for (int i = 0; i < LanguageButtons; ++i) {
        // Each language by its own name, whatever the language of the moment.
        RBLanguage[i] = new QRadioButton(LanguageCaption(ShownLanguageIndex[i]), languages);
        RBLanguage[i]->setObjectName(QString::fromLatin1(names[i]));
        group->addButton(RBLanguage[i], i);
        ll->addWidget(RBLanguage[i]);
        // A click applies the language at once, not when the dialog closes, passing false for
        // force.
        connect(RBLanguage[i], &QRadioButton::clicked, this,
                [this, i] { FMain.SetLanguage(ShownLanguageIndex[i], false); });
    }
    layout->addWidget(languages);

    GBRoomLogin = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Room Login Control"));
    GBRoomLogin->setObjectName(QStringLiteral("GBRoomLogin"));
    auto *rl = new QHBoxLayout(GBRoomLogin);
    RBRoomLoginOn = Radio(QT_TR_NOOP("Turn ON (Allow Logins)"), "RBRoomLoginOn", GBRoomLogin);
    RBRoomLoginOff = Radio(QT_TR_NOOP("Turn OFF (Prevent Logins)"), "RBRoomLoginOff", GBRoomLogin);
    rl->addWidget(RBRoomLoginOn);
    rl->addWidget(RBRoomLoginOff);
    // Room login and conference logging commands are sent on each click, outside TakeOverValues.
    connect(RBRoomLoginOn, &QRadioButton::clicked, this, [this] { FMain.RoomControls().SetRoomLogin(true); });
    connect(RBRoomLoginOff, &QRadioButton::clicked, this, [this] { FMain.RoomControls().SetRoomLogin(false); });
    layout->addWidget(GBRoomLogin);

    GBConfLogging = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Conference Logging"));
    GBConfLogging->setObjectName(QStringLiteral("GBConfLogging"));
    auto *cl = new QHBoxLayout(GBConfLogging);
    RBConfLoggingOn = Radio(QT_TR_NOOP("Turn ON"), "RBConfLoggingOn", GBConfLogging);
    RBConfLoggingOff = Radio(QT_TR_NOOP("Turn OFF"), "RBConfLoggingOff", GBConfLogging);
    BtnPurgeLogs = Button(QT_TR_NOOP("Purge Conference Logs"), "BtnPurgeLogs", GBConfLogging);
    cl->addWidget(RBConfLoggingOn);
    cl->addWidget(RBConfLoggingOff);
    cl->addStretch();
    cl->addWidget(BtnPurgeLogs);
    connect(RBConfLoggingOn, &QRadioButton::clicked, this, [this] { FMain.RoomControls().SetConfLogging(true); });
    connect(RBConfLoggingOff, &QRadioButton::clicked, this, [this] { FMain.RoomControls().SetConfLogging(false); });
    connect(BtnPurgeLogs, &QPushButton::clicked, this, [this] { FMain.RoomControls().PurgeConfLogs(); });
    layout->addWidget(GBConfLogging);

    CBFontMenu = Check(QT_TR_NOOP("Display the font menu in Text Messaging area"), "CBFontMenu", page);
    CBShowTips = Check(QT_TR_NOOP("Display \"Getting Started\" tips at login"), "CBShowTips", page);
    layout->addWidget(CBFontMenu);
    layout->addWidget(CBShowTips);
    layout->addStretch();
    return page;
}

QWidget *TfmSettings::CreateScreenCapturePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *pv = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Desktop sharing compression"));
    auto *pl = new QHBoxLayout(pv);
    RBPVGif = Radio(QT_TR_NOOP("GIF"), "RBPVGif", pv);
    RBPVJpeg = Radio(QT_TR_NOOP("JPEG"), "RBPVJpeg", pv);
    pl->addWidget(RBPVGif);
    pl->addWidget(RBPVJpeg);
    layout->addWidget(pv);
    auto *rec = TrText<TfmSettings>(new QGroupBox(page), QT_TR_NOOP("Screen recorder motion detection"));
    auto *rl = new QHBoxLayout(rec);
    RBRecorderNormal = Radio(QT_TR_NOOP("Normal"), "RBRecorderNormal", rec);
    RBRecorderHigh = Radio(QT_TR_NOOP("High"), "RBRecorderHigh", rec);
    rl->addWidget(RBRecorderNormal);
    rl->addWidget(RBRecorderHigh);
    layout->addWidget(rec);
    auto *defaults = Button(QT_TR_NOOP("Restore Defaults"), "BtnRestoreDefaults", page);
    // Only resets the two choices on screen; they are stored when the dialog closes.
    connect(defaults, &QPushButton::clicked, this, [this] {
        RBPVGif->setChecked(true);
        RBRecorderNormal->setChecked(true);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(defaults);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QWidget *TfmSettings::CreateVideoEmailPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    auto *video = Later(new QComboBox(page));
    auto *audio = Later(new QComboBox(page));
    // Only a stored device name is listed; an absent one leaves the box empty.
    if (FOwn.VEVideoSource)
        video->addItem(*FOwn.VEVideoSource);
    if (FOwn.VEAudioSource)
        audio->addItem(*FOwn.VEAudioSource);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Video device:")), video);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Audio device:")), audio);
    return page;
}

QWidget *TfmSettings::CreateTranslationsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    EdTranslationURL = new QLineEdit(page);
    EdTranslationURL->setObjectName(QStringLiteral("EdTranslationURL"));
    TrPlaceholder<TfmSettings>(EdTranslationURL, QT_TR_NOOP("http://host/translate (empty: no translation)"));
    // Shown as stored; trimming happens when the test page is set and when TakeOverValues stores
    // it.
    EdTranslationURL->setText(FMain.MainSettings().TranslationURL);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Translation page:")), EdTranslationURL);
    CBTranslateFrom = new QComboBox(page);
    CBTranslateFrom->setObjectName(QStringLiteral("CBTranslateFrom"));
    CBTranslateTo = new QComboBox(page);
    CBTranslateTo->setObjectName(QStringLiteral("CBTranslateTo"));
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Translate from:")), CBTranslateFrom);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Translate to:")), CBTranslateTo);
    auto *src = new QLineEdit(page);
    src->setObjectName(QStringLiteral("TranslateSrc"));
    auto *dst = new QLineEdit(page);
    dst->setObjectName(QStringLiteral("TranslateDst"));
    dst->setReadOnly(true);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Text:")), src);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Translation:")), dst);
    auto *translate = Button(QT_TR_NOOP("Translate"), "BtnTranslate", page);
    form->addRow(QString(), translate);
    // The test uses the command line's proxy for its requests.
    TestTranslation = new TTestTranslation(FMain.MainSettings(), FMain.Conference().CommandLine().Proxy,
                                           CBTranslateFrom, CBTranslateTo, src, dst, translate, page);
    // Each edit hands the trimmed address to the test at once, so it can be tried before closing.
    connect(EdTranslationURL, &QLineEdit::textChanged, TestTranslation,
            [this](const QString &url) { TestTranslation->SetPageUrl(url.trimmed()); });
    layout->addLayout(form);
    CBTranslate = Check(QT_TR_NOOP("Automatically translate sent texts in conference"), "CBTranslate", page);
    CBDisplayTranslation =
        Check(QT_TR_NOOP("Display Translation Controls in Main Screen"), "CBDisplayTranslation", page);
    layout->addWidget(CBTranslate);
    layout->addWidget(CBDisplayTranslation);
    layout->addStretch();
    return page;
}

QWidget *TfmSettings::CreateConnectionPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    // The placeholders show the default host and port that apply while the fields stay empty.
    auto edit = [page](const char *name, const QString &placeholder) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(placeholder);
        return e;
    };
    EdServerHost = edit("EdServerHost", QString::fromLatin1(DefaultConferenceHost));
    EdServerPort = edit("EdServerPort", QString::number(DefaultConferencePort));
    EdWebBaseURL = TrPlaceholder<TfmSettings>(edit("EdWebBaseURL", {}),
                                              QT_TR_NOOP("http://host:port (empty: the address of the language data)"));
    CBWireEncoding = new QComboBox(page);
    CBWireEncoding->setObjectName(QStringLiteral("CBWireEncoding"));
    for (const TWireEncoding e : {TWireEncoding::Windows1252, TWireEncoding::Utf8})
        CBWireEncoding->addItem(WireEncodingName(e), int(e));
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Conference server:")), EdServerHost);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Port:")), EdServerPort);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Web site:")), EdWebBaseURL);
    form->addRow(TrText<TfmSettings>(new QLabel(page), QT_TR_NOOP("Text encoding:")), CBWireEncoding);
    layout->addLayout(form);
    auto *note = TrText<TfmSettings>(
        new QLabel(page), QT_TR_NOOP("Used from the next start, unless the command line names a server (/server:) or a "
                                     "web site (/web:). Choose UTF-8 only when the server and every client read it."));
    note->setWordWrap(true);
    layout->addWidget(note);
    LDeploymentError = new QLabel(page);
    LDeploymentError->setObjectName(QStringLiteral("LDeploymentError"));
    LDeploymentError->setStyleSheet(QStringLiteral("color: red"));
    LDeploymentError->setWordWrap(true);
    layout->addWidget(LDeploymentError);
    layout->addStretch();

    // Fields start from the stored deployment. ShowDeploymentErrors recomputes on each edit and
    // shows every error on its own line, or nothing when the entry is valid.
    const TDeploymentEntry shown = TDeploymentEntry::From(FMain.MainSettings());
    EdServerHost->setText(shown.ServerHost);
    EdServerPort->setText(shown.ServerPort);
    EdWebBaseURL->setText(shown.WebBaseURL);
    CBWireEncoding->setCurrentIndex(CBWireEncoding->findData(int(shown.WireEncoding)));
    for (QLineEdit *e : {EdServerHost, EdServerPort, EdWebBaseURL})
        connect(e, &QLineEdit::textChanged, this, &TfmSettings::ShowDeploymentErrors);
    ShowDeploymentErrors();
    return page;
}

TDeploymentEntry TfmSettings::DeploymentEntry() const
{
    return {EdServerHost->text(), EdServerPort->text(), EdWebBaseURL->text(),
            TWireEncoding(CBWireEncoding->currentData().toInt())};
}

void TfmSettings::ShowDeploymentErrors()
{
    LDeploymentError->setText(DeploymentEntry().Errors().join(QLatin1Char('\n')));
}

void TfmSettings::ShowValues()
{
    const TMainSettings &s = FMain.MainSettings();
    // Any stored value other than 1 shows the light skin.
    CBTheme->setCurrentIndex(s.ThemeIndex == 1 ? 1 : 0);
    TBSilenceThreshold->setValue(s.SilenceThreshold);
    LSilenceThreshold->setText(QStringLiteral("%1 dB").arg(TBSilenceThreshold->value()));
    CBSoundAlerts->setChecked(s.SoundAlerts);
    CBDisplayUserPics->setChecked(s.DisplayUserPics);
    // 1, 3 or 5 frames per second; a stored choice of the window wins over the rate.
    const int quality = std::clamp(FOwn.BroadcastQuality.value_or((s.VideoFrameRate - 1) / 2), 0, 2);
    TeRBBroadcastQuality[quality]->setChecked(true);
    for (int i = 0; i < LanguageButtons; ++i)
        RBLanguage[i]->setChecked(ShownLanguageIndex[i] == FMain.CurrentLanguage());
    CBFontMenu->setChecked(s.DisplayFormattingToolbar);
    CBShowTips->setChecked(s.ShowTips);
    (s.PVCompressionType == 1 ? RBPVJpeg : RBPVGif)->setChecked(true);
    (s.ScreenRecorderHook == 1 ? RBRecorderHigh : RBRecorderNormal)->setChecked(true);
    CBTranslate->setChecked(s.Translate);
    CBDisplayTranslation->setChecked(s.DisplayTranslation);
}

// Runs once per dialog because of FTakenOver. Every close reaches it through done, and later calls
// change nothing.
void TfmSettings::TakeOverValues()
{
    if (FTakenOver)
        return;
    FTakenOver = true;
    TMainSettings &s = FMain.MainSettings();
    s.SilenceThreshold = TBSilenceThreshold->value();
    s.SoundAlerts = CBSoundAlerts->isChecked();
    s.DisplayUserPics = CBDisplayUserPics->isChecked();
    // The last checked index wins; with none checked the rate falls back to 1 fps. For example,
    // index 1 stores 3 fps.
    int quality = 0;
    for (int i = 0; i < 3; ++i)
        if (TeRBBroadcastQuality[i]->isChecked())
            quality = i;
    s.VideoFrameRate = 2 * quality + 1;
    FOwn.BroadcastQuality = quality;
    s.DisplayFormattingToolbar = CBFontMenu->isChecked();
    s.ShowTips = CBShowTips->isChecked();
    s.PVCompressionType = RBPVJpeg->isChecked() ? 1 : 0;
    s.ScreenRecorderHook = RBRecorderHigh->isChecked() ? 1 : 0;
    s.Translate = CBTranslate->isChecked();
    s.DisplayTranslation = CBDisplayTranslation->isChecked();
    s.TranslationURL = EdTranslationURL->text().trimmed();
    s.TranslateFrom = CBTranslateFrom->currentText();
    s.TranslateTo = CBTranslateTo->currentText();
    // The skin is applied only when the choice changed, avoiding a palette reset on every close.
    if (s.ThemeIndex != CBTheme->currentIndex()) {
        s.ThemeIndex = CBTheme->currentIndex();
        ApplyTheme(s.ThemeIndex);
    }
    // The test is ended before the devices change, so it never runs on a mixer line being
    // switched.
    EndAudioTest();
    if (FVoice)
        FVoice->SetSilenceThreshold(s.SilenceThreshold);
    // Selects the chosen lines, stores them, and then moves the voice's capture to the newly
    // selected microphone device.
    if (FMixer) {
        FMixer->SelectMicMixer(ChosenMixerId(AudioInCombo));
        FMixer->SelectWaveMixer(ChosenMixerId(AudioOutCombo));
        StoreMixer(*FMixer, s);
        if (FVoice)
            FVoice->SetInputDevice(FMixer->MicWaveInDevice());
    }
    // Each part of the entry that TakeInto rejects is logged rather than shown, since the dialog
    // is already closing.
    const QStringList rejected = DeploymentEntry().TakeInto(s);
    for (const QString &error : rejected)
        LogMsg(QStringLiteral("Settings not stored: ") + error);
    StoreDeployment(FMain.SettingsFile(), s);
    FOwn.Write(FMain.SettingsFile());
    // Flushed to disk at once, so the values survive even if the program ends abruptly.
    FMain.SettingsFile().sync();
}

void TfmSettings::done(int result)
{
    // Every way of closing, the Close button's reject included, stores the dialog's values;
    // nothing is discarded on cancel.
    TakeOverValues();
    QDialog::done(result);
}

void TfmSettings::ConnectRoomControls()
{
    TRoomControls &controls = FMain.RoomControls();
    // Answers from the room controls arrive by signal and are shown whenever they come, even after
    // the constructor's queries.
    connect(&controls, &TRoomControls::LanguageConfirmed, this, &TfmSettings::LanguageConfirmed);
    connect(&controls, &TRoomControls::RoomLoginStateReceived, this, &TfmSettings::ShowRoomLoginState);
    connect(&controls, &TRoomControls::ConfLoggingStateReceived, this, &TfmSettings::ShowConfLoggingState);
}

void TfmSettings::LanguageSent()
{
    // The first two language buttons stay disabled from sending until LanguageConfirmed arrives.
    RBLanguage[0]->setEnabled(false);
    RBLanguage[1]->setEnabled(false);
}

void TfmSettings::LanguageConfirmed(int32_t number)
{
    RBLanguage[0]->setEnabled(true);
    RBLanguage[1]->setEnabled(true);
    // A confirmed number 1 checks the first language button; any other number leaves the check
    // marks as they are.
    if (number == 1)
        RBLanguage[0]->setChecked(true);
}

// Shows the server's state without sending anything, since setChecked emits no clicked signal.
void TfmSettings::ShowRoomLoginState(bool on) { (on ? RBRoomLoginOn : RBRoomLoginOff)->setChecked(true); }

void TfmSettings::ShowConfLoggingState(bool on) { (on ? RBConfLoggingOn : RBConfLoggingOff)->setChecked(true); }
