/*
 * Two dialogs for inviting people by mail. TInvitationDlg collects a user name, an e-mail address,
 * a place and a personal message. It stays open until both required fields are filled, and
 * InviteUsersByMail sends one invitation per accepted run and repeats until the user declines.
 * TAddressBookDlg starts loading its entries through FRequests the first time it is shown and
 * lists them with check boxes. Its Send and Delete buttons pass the checked IDs to FRequests. The
 * action buttons are disabled while a request runs and enabled again by whichever completion or
 * failure signal arrives.
 */
#include "ui/AddressBookDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Messages.h"
#include "client/Conference.h"
#include "ui/MessageBoxes.h"
#include "ui/Retranslate.h"

// Marks the text for extraction only; tr(MessageHint) translates it at use, so RetranslateUi can
// show it in the new language.
const char *const TInvitationDlg::MessageHint =
    QT_TRANSLATE_NOOP("TInvitationDlg", "You can include a personal message here.");

TInvitationDlg::TInvitationDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InvitationDlg"));
    setWindowTitle(tr("Conference Invitation"));
    auto *form = new QFormLayout(this);
    TeEdit1 = new QLineEdit(this);
    TeEdit2 = new QLineEdit(this);
    TeEdit3 = new QLineEdit(this);
    TeEdit4 = new QLineEdit(this);
    TeMemo1 = new QTextEdit(this);
    TeMemo1->setPlainText(tr(MessageHint));
    SendButton = TrText<TInvitationDlg>(new QPushButton(this), QT_TR_NOOP("Send Invitation"));
    form->addRow(TrText<TInvitationDlg>(new QLabel(this), QT_TR_NOOP("Username:")), TeEdit1);
    form->addRow(TrText<TInvitationDlg>(new QLabel(this), QT_TR_NOOP("Email:")), TeEdit2);
    form->addRow(TrText<TInvitationDlg>(new QLabel(this), QT_TR_NOOP("City, State:")), TeEdit3);
    form->addRow(TrText<TInvitationDlg>(new QLabel(this), QT_TR_NOOP("Country:")), TeEdit4);
    form->addRow(TeMemo1);
    form->addRow(SendButton);
    // The user name edit is filtered for typed keys, and the memo is filtered to clear the hint.
    TeEdit1->installEventFilter(this);
    TeMemo1->installEventFilter(this);
    ShowMessage = [this](const QString &text) { MessageDlg(this, text, TMsgDlgType::Warning); };
    connect(SendButton, &QPushButton::clicked, this, &TInvitationDlg::SendClick);
}

void TInvitationDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TInvitationDlg::RetranslateUi()
{
    setWindowTitle(tr("Conference Invitation"));
    Retranslate(*this);
    // The hint is retranslated only until the memo has had focus; after that the user's text is
    // kept.
    if (!FMessageEdited)
        TeMemo1->setPlainText(tr(MessageHint));
}

bool TInvitationDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TeEdit1 && event->type() == QEvent::KeyPress) {
        // Typed characters only: pasting is not filtered.
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Keys with empty or unprintable text, such as arrows and Backspace, pass through. A
        // printable character that IsUserNameCharacter rejects is swallowed with a beep, because
        // returning true keeps it from the edit.
        if (!text.isEmpty() && text.at(0).isPrint() && !IsUserNameCharacter(text.at(0))) {
            QApplication::beep();
            return true;
        }
    }
    // The first focus clears the hint even if the user then types nothing; the flag goes into
    // Invitation alongside the text.
    if (watched == TeMemo1 && event->type() == QEvent::FocusIn && !FMessageEdited) {
        FMessageEdited = true;
        TeMemo1->clear();
    }
    return QDialog::eventFilter(watched, event);
}

void TInvitationDlg::SendClick()
{
    // Only the user name and e-mail are required, and whitespace alone counts as empty; on failure
    // the dialog stays open.
    if (TeEdit1->text().trimmed().isEmpty() || TeEdit2->text().trimmed().isEmpty()) {
        ShowMessage(Msg(TMsg::sInviteNotEnoughInfo));
        return;
    }
    accept();
}

TMailInvitation TInvitationDlg::Invitation() const
{
    // The values are returned as typed, untrimmed, although SendClick checked them trimmed.
    return {TeEdit1->text(), TeEdit2->text(), TeEdit3->text(), TeEdit4->text(), TeMemo1->toPlainText(), FMessageEdited};
}

void InviteUsersByMail(TConference &conference, TInvitationDlg &dialog)
{
    // Each pass reopens the same dialog with the previous entries still filled in, and the loop
    // ends on cancel or a No answer.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return;
        SendMailInvitation(conference, dialog.Invitation());
        if (!conference.View().AskYesNo(Msg(TMsg::sInvitationSent) + QLatin1Char('\n') + Msg(TMsg::sInvitationNew)))
            return;
    }
}

// ---- TAddressBookDlg ----------------------------------------------------------------------------

TAddressBookDlg::TAddressBookDlg(int32_t opID, const QString &basicURL, const QString &proxy, const QString &pass,
                                 QWidget *parent)
    : QDialog(parent), FRequests(opID, basicURL, proxy, pass)
{
    setObjectName(QStringLiteral("AddressBookDlg"));
    setWindowTitle(tr("Address Book"));
    auto *layout = new QVBoxLayout(this);
    Downloading = TrText<TAddressBookDlg>(new QLabel(this), QT_TR_NOOP("Downloading address book. Please wait..."));
    List = new QTreeWidget(this);
    List->setHeaderLabels({tr("Select"), tr("User Name"), tr("Email")});
    List->setRootIsDecorated(false);
    // Its text comes from Msg rather than TrText, so RetranslateUi sets it explicitly from
    // FAllSelected.
    SelectAll = new QPushButton(Msg(TMsg::sSelectAll), this);
    DeleteButton = TrText<TAddressBookDlg>(new QPushButton(this), QT_TR_NOOP("Delete"));
    Subject = new QLineEdit(this);
    TrPlaceholder<TAddressBookDlg>(Subject, QT_TR_NOOP("Type a subject line here"));
    Message = new QTextEdit(this);
    Message->setPlainText(Msg(TMsg::sAddressBookContent));
    Message->installEventFilter(this);
    Language = new QComboBox(this);
    // Adding the first item makes index 0 current before the connection below exists, so
    // FRequests.Language changes only when the user picks another language.
    for (int i = 0; i < LanguageCount; ++i)
        Language->addItem(LanguageCaption(i));
    SendButton = TrText<TAddressBookDlg>(new QPushButton(this), QT_TR_NOOP("Send"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SelectAll);
    buttons->addWidget(DeleteButton);
    buttons->addStretch();
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(TrText<TAddressBookDlg>(new QLabel(this), QT_TR_NOOP("Email Language:")));
    languageRow->addWidget(Language);
    languageRow->addStretch();
    languageRow->addWidget(SendButton);
    layout->addWidget(Downloading);
    layout->addWidget(List);
    layout->addLayout(buttons);
    layout->addWidget(Subject);
    layout->addWidget(Message);
    layout->addLayout(languageRow);
    layout->addWidget(TrText<TAddressBookDlg>(
        new QLabel(this), QT_TR_NOOP("Note: Expired accounts will be automatically removed from your address book.")));

    ShowMessage = [this](const QString &text) { MessageDlg(this, text, TMsgDlgType::Information); };
    Ask = [this](const QString &text) { return AskYesNoDlg(this, text); };
    connect(SelectAll, &QPushButton::clicked, this, &TAddressBookDlg::SelectAllClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TAddressBookDlg::DeleteClick);
    connect(SendButton, &QPushButton::clicked, this, &TAddressBookDlg::SendClick);
    connect(Language, &QComboBox::currentIndexChanged, this, [this](int i) { FRequests.Language = i; });
    // Only the name and e-mail columns sort, as text, case-sensitively.
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorting is always ascending, so a second click on the same header does not reverse the
        // order.
        if (column == ColUserName || column == ColEmail)
            List->sortItems(column, Qt::AscendingOrder);
    });
    // Every completion signal re-enables the buttons that SetBusy(true) disabled when the request
    // started.
    connect(&FRequests, &TAddressBookRequests::Loaded, this, [this] {
        SetBusy(false);
        // The label is hidden after the first load or failure and is never shown again.
        Downloading->hide();
        Fill();
    });
    connect(&FRequests, &TAddressBookRequests::Deleted, this, [this] {
        SetBusy(false);
        Fill();
        ShowMessage(Msg(TMsg::sUsersDeleted));
    });
    connect(&FRequests, &TAddressBookRequests::Sent, this, [this] {
        SetBusy(false);
        ShowMessage(Msg(TMsg::sEmailsSent));
    });
    connect(&FRequests, &TAddressBookRequests::Failed, this, [this](const QString &message, bool close) {
        SetBusy(false);
        Downloading->hide();
        ShowMessage(message);
        if (close)
            reject();
    });
}

void TAddressBookDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // std::exchange returns the old flag, so only the first show loads; later shows keep the list.
    if (std::exchange(FLoadStarted, true))
        return;
    SetBusy(true);
    FRequests.Load();
}

bool TAddressBookDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Message && event->type() == QEvent::FocusIn && !FMessageEdited) {
        FMessageEdited = true;
        Message->clear();
    }
    return QDialog::eventFilter(watched, event);
}

void TAddressBookDlg::Fill()
{
    // Rebuilds every row from FRequests.Entries, so all check marks start cleared.
    List->clear();
    for (const TAddressBookEntry &e : FRequests.Entries) {
        auto *item = new QTreeWidgetItem(List, {QString(), e.UserName, e.Email});
        item->setCheckState(ColSelect, Qt::Unchecked);
        // The entry's ID is kept in the select column's user role, and CheckedIDs reads it back
        // with toInt.
        item->setData(ColSelect, Qt::UserRole, e.ID);
    }
}

void TAddressBookDlg::SetBusy(bool busy)
{
    // Only these four are disabled; the list and the text fields stay usable while a request runs.
    for (QWidget *w : std::initializer_list<QWidget *>{SelectAll, DeleteButton, SendButton, Language})
        w->setEnabled(!busy);
}

void TAddressBookDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TAddressBookDlg::RetranslateUi()
{
    setWindowTitle(tr("Address Book"));
    List->setHeaderLabels({tr("Select"), tr("User Name"), tr("Email")});
    Retranslate(*this);
    SelectAll->setText(Msg(FAllSelected ? TMsg::sUnselectAll : TMsg::sSelectAll));
}

QList<int32_t> TAddressBookDlg::CheckedIDs() const
{
    QList<int32_t> ids;
    // The rows are walked in their current display order, which changes after a sort.
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        if (List->topLevelItem(i)->checkState(ColSelect) == Qt::Checked)
            ids.append(List->topLevelItem(i)->data(ColSelect, Qt::UserRole).toInt());
    return ids;
}

void TAddressBookDlg::SelectAllClick()
{
    // The toggle follows the last click of this button, not the actual check states: after Select
    // all, unchecking one row by hand and clicking again clears every row.
    const bool select = !FAllSelected;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        List->topLevelItem(i)->setCheckState(ColSelect, select ? Qt::Checked : Qt::Unchecked);
    FAllSelected = select;
    SelectAll->setText(select ? Msg(TMsg::sUnselectAll) : Msg(TMsg::sSelectAll));
}

void TAddressBookDlg::DeleteClick()
{
    const QList<int32_t> ids = CheckedIDs();
    // With nothing checked the method returns silently, without asking.
    if (ids.isEmpty() || !Ask(Msg(TMsg::sDeleteUsers)))
        return;
    // Any result other than Started leaves the buttons as they are.
    if (FRequests.Delete(ids) == TAddressBookRequests::TStart::Started)
        SetBusy(true);
}

void TAddressBookDlg::SendClick()
{
    // Started marks the dialog busy and SubjectRequired shows a message; NothingSelected and Busy
    // give no feedback. FMessageEdited goes with the text.
    switch (FRequests.Send(CheckedIDs(), Subject->text(), Message->toPlainText(), FMessageEdited)) {
    case TAddressBookRequests::TStart::Started:
        SetBusy(true);
        break;
    case TAddressBookRequests::TStart::SubjectRequired:
        ShowMessage(Msg(TMsg::sSubjectRequired));
        break;
    case TAddressBookRequests::TStart::NothingSelected:
    case TAddressBookRequests::TStart::Busy:
        break;
    }
}
