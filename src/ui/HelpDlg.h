#pragma once

#include <QDialog>
#include <QUrl>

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
