#include "ui/VoicePanel.h"

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Messages.h"
#include "client/Conference.h"
#include "ui/Retranslate.h"
#include "ui/ToolTipDlg.h"

namespace {

constexpr int LampSize = 10;
constexpr int LampInset = 6;

// A speed button: it reports presses and releases of every mouse button and shows itself down
// only as it is told, never by its own click logic.
class TTalkButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    std::function<void()> OnMouseDown;
    std::function<void(Qt::MouseButton)> OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (OnMouseDown)
            OnMouseDown();
    }
    // The second press of a double click is a press like the first.
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (OnMouseUp)
            OnMouseUp(event->button());
    }
    void mouseMoveEvent(QMouseEvent *event) override { event->accept(); }
};

QFrame *MakeLamp(QWidget *parent, const QString &name)
{
    auto *lamp = new QFrame(parent);
    lamp->setObjectName(name);
    lamp->setFixedSize(LampSize, LampSize);
    lamp->setFrameShape(QFrame::Box);
    lamp->setLineWidth(1);
    lamp->setAutoFillBackground(true);
    // On a button a child would fill with the button's colour, not the lamp's.
    lamp->setBackgroundRole(QPalette::Window);
    // A lamp on a button must not take the button's clicks.
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    return lamp;
}

void PaintLamp(QFrame *lamp, uint32_t colour)
{
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, TVoicePanel::LampColour(colour));
    lamp->setPalette(p);
}

// The lamp sits at the left end of its button, in the room the caption's leading blanks leave.
void PutLampOnButton(QFrame *lamp, QToolButton *button)
{
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(LampInset, 0, 0, 0);
    layout->addWidget(lamp, 0, Qt::AlignVCenter);
    layout->addStretch();
}

// The hint is marked in TVoicePanel's members and translated in its context.
QSlider *MakeTrackBar(QWidget *parent, const QString &name, int position, const char *hint)
{
    auto *bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(0, 65535);
    bar->setPageStep(2048);
    bar->setValue(position);
    TrTip<TVoicePanel>(bar, hint);
    return bar;
}

} // namespace

TVoicePanel::TVoicePanel(TTalkWindow &window, QWidget *parent)
    : QWidget(parent), FWindow(&window), FVoice(&window.Voice()), FIsMain(&window.Voice().MainWindow() == &window)
{
    setObjectName(QStringLiteral("VoicePanel"));
    CreateControls();

    connect(&window, &TTalkWindow::StateChanged, this, &TVoicePanel::Refresh);
    connect(&window, &TTalkWindow::MessageWanted, this, &TVoicePanel::MessageWanted);
    connect(&window, &QObject::destroyed, this, &TVoicePanel::Refresh, Qt::QueuedConnection);
    TVoice &voice = window.Voice();
    connect(&voice, &TVoice::VoiceClockReadyChanged, this, &TVoicePanel::Refresh);
    // Every window's box shows the one mute state of the client.
    connect(&voice, &TVoice::MuteChanged, this, &TVoicePanel::Refresh);
    // "Mute/Audio" is usable while connected.
    connect(&voice.Main(), &TConference::Connected, this, &TVoicePanel::Refresh);
    connect(&voice.Main(), &TConference::Disconnected, this, &TVoicePanel::Refresh);
    if (FIsMain)
        connect(&voice, &TVoice::MessageWanted, this, &TVoicePanel::MessageWanted);

    window.SetKeyStateSource([this] { return KeyState(); });
    Refresh();
}

TVoicePanel::~TVoicePanel()
{
    if (FWindow)
        FWindow->SetKeyStateSource(nullptr);
}

void TVoicePanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QWidget::changeEvent(event);
}

void TVoicePanel::RetranslateUi()
{
    // The spaces leave room for the lamp.
    TeBtnHandsFree->setText(QStringLiteral("    ") + tr("Hands-Free"));
}

void TVoicePanel::CreateControls()
{
    auto *talk = new TTalkButton(this);
    talk->OnMouseDown = [this] { TalkMouseDown(); };
    talk->OnMouseUp = [this](Qt::MouseButton button) { TalkMouseUp(button); };
    TeBtnTalk = talk;
    TeBtnTalk->setObjectName(QStringLiteral("TeBtnTalk"));
    TrText<TVoicePanel>(TeBtnTalk, QT_TR_NOOP("Talk"));

    TeBtnHandsFree = new QToolButton(this);
    TeBtnHandsFree->setObjectName(QStringLiteral("TeBtnHandsFree"));
    RetranslateUi();
    TeBtnHandsFree->setCheckable(true);
    connect(TeBtnHandsFree, &QToolButton::clicked, this, [this](bool down) {
        if (FWindow)
            FWindow->TeBtnHandsFreeClick(down);
        // A refused Hands-Free springs back.
        Refresh();
    });

    // Speed buttons never take the keyboard focus: Ctrl talks, the space bar does not.
    for (QToolButton *button : {TeBtnTalk, TeBtnHandsFree}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumWidth(90);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    LedTalk = MakeLamp(TeBtnTalk, QStringLiteral("LedTalk"));
    PutLampOnButton(LedTalk, TeBtnTalk);
    LedHandsFree = MakeLamp(TeBtnHandsFree, QStringLiteral("LedHandsFree"));
    PutLampOnButton(LedHandsFree, TeBtnHandsFree);
    LedRecord = MakeLamp(this, QStringLiteral("LedRecord"));
    SetLedRecord(uint32_t(TLamp::Off));

    TeCBMute = TrText<TVoicePanel>(new QCheckBox(this), QT_TR_NOOP("Mute/Audio"));
    TeCBMute->setObjectName(QStringLiteral("TeCBMute"));
    connect(TeCBMute, &QCheckBox::clicked, this, [this](bool checked) {
        if (FVoice && FWindow && FVoice->Connected())
            FVoice->TeCBMuteClick(checked, &FWindow->Conference());
        Refresh();
    });

    MicTrackBar = MakeTrackBar(this, QStringLiteral("MicTrackBar"), 25000, QT_TR_NOOP("Adjust microphone volume."));
    VolTrackBar = MakeTrackBar(this, QStringLiteral("VolTrackBar"), 30000, QT_TR_NOOP("Adjust speakers volume."));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(TeBtnTalk);
    buttons->addWidget(TeBtnHandsFree);
    buttons->addWidget(LedRecord, 0, Qt::AlignVCenter);
    buttons->addWidget(TeCBMute);
    buttons->addStretch();
    auto *bars = new QHBoxLayout;
    bars->addWidget(MicTrackBar);
    bars->addWidget(VolTrackBar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addLayout(bars);
}

QColor TVoicePanel::LampColour(uint32_t colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

void TVoicePanel::SetLedRecord(uint32_t colour) { PaintLamp(LedRecord, colour); }

void TVoicePanel::Refresh()
{
    TTalkWindow *w = FVoice ? FWindow.data() : nullptr;
    // Enabled first: disabling a button lets it spring up.
    TeBtnTalk->setEnabled(w && w->TalkEnabled());
    TeBtnTalk->setDown(w && w->TalkDown());
    TeBtnHandsFree->setEnabled(w && w->HandsFreeEnabled());
    {
        const QSignalBlocker block(TeBtnHandsFree);
        TeBtnHandsFree->setChecked(w && w->HandsFreeDown());
    }
    PaintLamp(LedTalk, uint32_t(w ? w->LedTalk() : TLamp::Off));
    PaintLamp(LedHandsFree, uint32_t(w ? w->LedHandsFree() : TLamp::Off));
    TeCBMute->setEnabled(w && FVoice->Connected());
    TeCBMute->setChecked(w && FVoice->IsMuted());
}

void TVoicePanel::TalkMouseDown()
{
    if (FWindow)
        FWindow->TeBtnTalkMouseDown(TTalkSender::Mouse);
    Refresh();
}

void TVoicePanel::TalkMouseUp(Qt::MouseButton button)
{
    if (FWindow)
        FWindow->TeBtnTalkMouseUp(TTalkSender::Mouse, button == Qt::LeftButton);
    Refresh();
}

TKeyState TVoicePanel::KeyState() const
{
    TKeyState keys;
    keys.AppActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Asking the display server for the modifiers is only worth it while they can matter.
    keys.CtrlHeld = keys.AppActive && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    keys.ActiveForm = window()->isActiveWindow();
    return keys;
}

void TVoicePanel::AttachKeyUp(QWidget *window)
{
    // Key events go to the focus widget of the window, so they are watched application-wide and
    // taken for this window alone.
    if (!FKeyHost)
        qApp->installEventFilter(this);
    FKeyHost = window;
}

void TVoicePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!FKeyHost)
        AttachKeyUp(window());
}

bool TVoicePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyRelease || !FWindow || !FKeyHost || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != FKeyHost)
        return false;
    // A key event not taken is passed on to the parents: act on its first receiver only.
    QWidget *focus = QApplication::focusWidget();
    QWidget *first = focus && focus->window() == FKeyHost ? focus : FKeyHost.data();
    if (widget != first)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Control || key->isAutoRepeat())
        return false;
    // Releasing Ctrl itself leaves no shift state unless another modifier is still held.
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier);
    FWindow->FormKeyUp(true, others == Qt::NoModifier);
    return false;
}

void TVoicePanel::ShowVoiceTip()
{
    auto *tip = new TToolTipDlg(Msg(TMsg::sVoiceToolTip), TToolTipDlg::DefaultTimeoutMs, window());
    const QRect talk(TeBtnTalk->mapToGlobal(QPoint(0, 0)), TeBtnTalk->size());
    const QRect handsFree(TeBtnHandsFree->mapToGlobal(QPoint(0, 0)), TeBtnHandsFree->size());
    tip->PlaceAbove(QRect(QPoint(talk.left(), talk.top()), QPoint(handsFree.right(), talk.bottom())));
    tip->show();
}
