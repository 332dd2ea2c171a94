#include "ui/AddressBookDlg.h"

#include <QApplication>
#include <QComboBox>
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

const char *const TInvitationDlg::MessageHint = "You can include a personal message here.";

TInvitationDlg::TInvitationDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InvitationDlg"));
    setWindowTitle(QStringLiteral("Conference Invitation"));
    auto *form = new QFormLayout(this);
    TeEdit1 = new QLineEdit(this);
    TeEdit2 = new QLineEdit(this);
    TeEdit3 = new QLineEdit(this);
    TeEdit4 = new QLineEdit(this);
    TeMemo1 = new QTextEdit(this);
    TeMemo1->setPlainText(QString::fromLatin1(MessageHint));
    SendButton = new QPushButton(QStringLiteral("Send Invitation"), this);
    form->addRow(QStringLiteral("Username:"), TeEdit1);
    form->addRow(QStringLiteral("Email:"), TeEdit2);
    form->addRow(QStringLiteral("City, State:"), TeEdit3);
    form->addRow(QStringLiteral("Country:"), TeEdit4);
    form->addRow(TeMemo1);
    form->addRow(SendButton);
    TeEdit1->installEventFilter(this);
    TeMemo1->installEventFilter(this);
    ShowMessage = [this](const QString &text) { MessageDlg(this, text, TMsgDlgType::Warning); };
    connect(SendButton, &QPushButton::clicked, this, &TInvitationDlg::SendClick);
}

bool TInvitationDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TeEdit1 && event->type() == QEvent::KeyPress) {
        // Typed characters only: pasting is not filtered.
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !IsUserNameCharacter(text.at(0))) {
            QApplication::beep();
            return true;
        }
    }
    if (watched == TeMemo1 && event->type() == QEvent::FocusIn && !FMessageEdited) {
        FMessageEdited = true;
        TeMemo1->clear();
    }
    return QDialog::eventFilter(watched, event);
}

void TInvitationDlg::SendClick()
{
    if (TeEdit1->text().trimmed().isEmpty() || TeEdit2->text().trimmed().isEmpty()) {
        ShowMessage(Msg(TMsg::sInviteNotEnoughInfo));
        return;
    }
    accept();
}

TMailInvitation TInvitationDlg::Invitation() const
{
    return {TeEdit1->text(), TeEdit2->text(), TeEdit3->text(), TeEdit4->text(), TeMemo1->toPlainText(), FMessageEdited};
}

void InviteUsersByMail(TConference &conference, TInvitationDlg &dialog)
{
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
    setWindowTitle(QStringLiteral("Address Book"));
    auto *layout = new QVBoxLayout(this);
    Downloading = new QLabel(QStringLiteral("Downloading address book. Please wait..."), this);
    List = new QTreeWidget(this);
    List->setHeaderLabels({QStringLiteral("Select"), QStringLiteral("User Name"), QStringLiteral("Email")});
    List->setRootIsDecorated(false);
    SelectAll = new QPushButton(Msg(TMsg::sSelectAll), this);
    DeleteButton = new QPushButton(QStringLiteral("Delete"), this);
    Subject = new QLineEdit(this);
    Subject->setPlaceholderText(QStringLiteral("Type a subject line here"));
    Message = new QTextEdit(this);
    Message->setPlainText(Msg(TMsg::sAddressBookContent));
    Message->installEventFilter(this);
    Language = new QComboBox(this);
    for (int i = 0; i < LanguageCount; ++i)
        Language->addItem(LanguageCaption(i));
    SendButton = new QPushButton(QStringLiteral("Send"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SelectAll);
    buttons->addWidget(DeleteButton);
    buttons->addStretch();
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(QStringLiteral("Email Language:"), this));
    languageRow->addWidget(Language);
    languageRow->addStretch();
    languageRow->addWidget(SendButton);
    layout->addWidget(Downloading);
    layout->addWidget(List);
    layout->addLayout(buttons);
    layout->addWidget(Subject);
    layout->addWidget(Message);
    layout->addLayout(languageRow);
    layout->addWidget(new QLabel(
        QStringLiteral("Note: Expired accounts will be automatically removed from your address book."), this));

    ShowMessage = [this](const QString &text) { MessageDlg(this, text, TMsgDlgType::Information); };
    Ask = [this](const QString &text) { return AskYesNoDlg(this, text); };
    connect(SelectAll, &QPushButton::clicked, this, &TAddressBookDlg::SelectAllClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TAddressBookDlg::DeleteClick);
    connect(SendButton, &QPushButton::clicked, this, &TAddressBookDlg::SendClick);
    connect(Language, &QComboBox::currentIndexChanged, this, [this](int i) { FRequests.Language = i; });
    // Only the name and e-mail columns sort, as text, case-sensitively.
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == ColUserName || column == ColEmail)
            List->sortItems(column, Qt::AscendingOrder);
    });
    connect(&FRequests, &TAddressBookRequests::Loaded, this, [this] {
        SetBusy(false);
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
    List->clear();
    for (const TAddressBookEntry &e : FRequests.Entries) {
        auto *item = new QTreeWidgetItem(List, {QString(), e.UserName, e.Email});
        item->setCheckState(ColSelect, Qt::Unchecked);
        item->setData(ColSelect, Qt::UserRole, e.ID);
    }
}

void TAddressBookDlg::SetBusy(bool busy)
{
    for (QWidget *w : std::initializer_list<QWidget *>{SelectAll, DeleteButton, SendButton, Language})
        w->setEnabled(!busy);
}

QList<int32_t> TAddressBookDlg::CheckedIDs() const
{
    QList<int32_t> ids;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        if (List->topLevelItem(i)->checkState(ColSelect) == Qt::Checked)
            ids.append(List->topLevelItem(i)->data(ColSelect, Qt::UserRole).toInt());
    return ids;
}

void TAddressBookDlg::SelectAllClick()
{
    const bool select = SelectAll->text() == Msg(TMsg::sSelectAll);
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        List->topLevelItem(i)->setCheckState(ColSelect, select ? Qt::Checked : Qt::Unchecked);
    SelectAll->setText(select ? Msg(TMsg::sUnselectAll) : Msg(TMsg::sSelectAll));
}

void TAddressBookDlg::DeleteClick()
{
    const QList<int32_t> ids = CheckedIDs();
    if (ids.isEmpty() || !Ask(Msg(TMsg::sDeleteUsers)))
        return;
    if (FRequests.Delete(ids) == TAddressBookRequests::TStart::Started)
        SetBusy(true);
}

void TAddressBookDlg::SendClick()
{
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
