#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QAbstractButton;
class QCheckBox;
class QWebEngineView;

// The online help: one embedded browser. Closing it frees it.
class THelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit THelpDlg(QWidget *parent = nullptr);
    void Navigate(const QUrl &url);
    QWebEngineView *Browser() const { return FBrowser; }

private:
    QWebEngineView *FBrowser;
};

// "Getting Started Tips", shown once after a login while the setting "ShowTips" is on.
class TTipsDlg : public QDialog {
    Q_OBJECT
public:
    TTipsDlg(const QUrl &url, QWidget *parent = nullptr);
    // The check box "Always display ... at login." as it was when the window closed.
    bool ShowAtLogin() const;
    QCheckBox *CBShowTips;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
    QWebEngineView *FBrowser;
};

// HelpTimer: blinks the help button, toggling its look on every tick and counting the ticks in Tag.
// The seventh tick ends the run with Tag at -1, which stays until Reset (the socket disconnected):
// one run per connection.
class THelpBlinker : public QObject {
    Q_OBJECT
public:
    static constexpr int Ticks = 7;
    // While the help tip shows (5 seconds), six changes of look.
    static constexpr int HelpTipIntervalMs = 5000 / 6;

    explicit THelpBlinker(QAbstractButton &button);

    // Starts a run when none runs and none ended in this connection; false otherwise.
    bool Start(int intervalMs);
    // Stops blinking and sets Tag back to 0.
    void Reset();
    int Tag() const { return FTag; }
    bool Active() const { return FTimer.isActive(); }
    int IntervalMs() const { return FTimer.interval(); }

signals:
    // The run ended at its seventh tick.
    void Finished();

private:
    void Tick();
    void ShowLit(bool lit);

    QPointer<QAbstractButton> FButton;
    QTimer FTimer;
    int FTag = 0;
    bool FLit = false;
};
