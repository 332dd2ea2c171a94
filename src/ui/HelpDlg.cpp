/*
 * Builds the help and tips windows, each around an embedded web view, and blinks a help button.
 * The tips window is modal, offers only Close (which rejects), and reports its check box after it
 * closes. The blinker is owned by the button it blinks and drives it from its own timer: Start
 * opens a run, Tick counts it to its end, and only Reset returns it to a state where Start
 * succeeds again.
 */
#include "ui/HelpDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "ui/Retranslate.h"

THelpDlg::THelpDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpDlg"));
    // Closing the window frees it together with its browser child.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    FBrowser = new QWebEngineView(this);
    FBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    auto *layout = new QVBoxLayout(this);
    // Zero margins let the browser fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowser);
    resize(800, 600);
}

void THelpDlg::Navigate(const QUrl &url) { FBrowser->setUrl(url); }

TTipsDlg::TTipsDlg(const QUrl &url, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TipsDlg"));
    setWindowTitle(tr("Getting Started Tips"));
    setModal(true);
    FBrowser = new QWebEngineView(this);
    FBrowser->setObjectName(QStringLiteral("TipsBrowser"));
    FBrowser->setUrl(url);
    CBShowTips = TrText<TTipsDlg>(new QCheckBox(this), QT_TR_NOOP("Always display \"Getting Started\" tips at login."));
    CBShowTips->setObjectName(QStringLiteral("CBShowTips"));
    // Checked by default, so ShowAtLogin gives true unless the user unticks it.
    CBShowTips->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CBShowTips);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FBrowser, 1);
    layout->addLayout(bottom);
    resize(640, 480);
}

void TTipsDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TTipsDlg::RetranslateUi()
{
    setWindowTitle(tr("Getting Started Tips"));
    Retranslate(*this);
}

bool TTipsDlg::ShowAtLogin() const { return CBShowTips->isChecked(); }

THelpBlinker::THelpBlinker(QAbstractButton &button) : QObject(&button), FButton(&button)
{
    // This default is replaced by the interval Start is given.
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &THelpBlinker::Tick);
}

bool THelpBlinker::Start(int intervalMs)
{
    // FTag is nonzero both mid-run (1 to 6) and after a finished run (-1), so a second run needs
    // Reset first.
    if (FTag != 0 || FTimer.isActive())
        return false;
    FTimer.start(intervalMs);
    return true;
}

void THelpBlinker::Reset()
{
    FTimer.stop();
    FTag = 0;
    ShowLit(false);
}

void THelpBlinker::Tick()
{
    // The look flips before counting: ticks 1, 3, 5 and 7 light the button, and the seventh is
    // switched off at once, so six changes show; at HelpTipIntervalMs (833 ms) they span about 5
    // seconds.
    ShowLit(!FLit);
    if (++FTag < Ticks)
        return;
    FTimer.stop();
    FTag = -1;
    ShowLit(false);
    emit Finished();
}

void THelpBlinker::ShowLit(bool lit)
{
    FLit = lit;
    // An empty style sheet removes the highlight; the QPointer check skips styling once the button
    // is gone.
    if (FButton)
        FButton->setStyleSheet(lit ? QStringLiteral("background-color: #FFD54F;") : QString());
}
