#pragma once

#include <functional>

#include <QDialog>

#include "client/AddressBook.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class TConference;

// "Conference Invitation": the invitation by e-mail.
class TInvitationDlg : public QDialog {
    Q_OBJECT
public:
    static const char *const MessageHint;

    explicit TInvitationDlg(QWidget *parent = nullptr);
    TMailInvitation Invitation() const;

    QLineEdit *TeEdit1; // user name: letters, digits and "_" only when typed
    QLineEdit *TeEdit2; // e-mail
    QLineEdit *TeEdit3; // city, state
    QLineEdit *TeEdit4; // country
    QTextEdit *TeMemo1; // personal message
    QPushButton *SendButton;
    // Message boxes; replaced by the tests.
    std::function<void(const QString &text)> ShowMessage;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
    void SendClick();
    bool FMessageEdited = false;
};

// InviteUserMenuItemClick: the invitation dialog until the user cancels or answers No to
// sInvitationSent / sInvitationNew (asked through the conference's view).
void InviteUsersByMail(TConference &conference, TInvitationDlg &dialog);

// "Address Book": the operator's address book on the web site.
class TAddressBookDlg : public QDialog {
    Q_OBJECT
public:
    enum TColumn { ColSelect = 0, ColUserName = 1, ColEmail = 2 };

    // The first load starts when the dialog is shown.
    TAddressBookDlg(int32_t opID, const QString &basicURL, const QString &proxy, const QString &pass,
                    QWidget *parent = nullptr);

    TAddressBookRequests &Requests() { return FRequests; }
    QList<int32_t> CheckedIDs() const;

    QTreeWidget *List;
    QPushButton *SelectAll;
    QPushButton *DeleteButton;
    QLineEdit *Subject;
    QTextEdit *Message;
    QComboBox *Language;
    QPushButton *SendButton;
    QLabel *Downloading;
    // Message boxes and questions; replaced by the tests.
    std::function<void(const QString &text)> ShowMessage;
    std::function<bool(const QString &text)> Ask;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
    void Fill();
    void SetBusy(bool busy);
    void SelectAllClick();
    void DeleteClick();
    void SendClick();

    TAddressBookRequests FRequests;
    bool FLoadStarted = false;
    bool FMessageEdited = false;
    // What "Select All" does next is kept here, not read from its caption, which changes language.
    bool FAllSelected = false;
};
