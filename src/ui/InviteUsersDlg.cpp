/*
 * Lists candidate users by name, with each row carrying the user's ID under IDRole, and lets any
 * number be selected. After the dialog is accepted, SelectedIDs reads the IDs back from the
 * selected rows. Its texts are set again on a language change.
 */
#include "ui/InviteUsersDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/Retranslate.h"

namespace {
constexpr int IDRole = Qt::UserRole;
}

TInviteUsersDlg::TInviteUsersDlg(const QList<TUserPtr> &candidates, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InviteUsersDlg"));
    setWindowTitle(tr("Invite Users"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        TrText<TInviteUsersDlg>(new QLabel(this), QT_TR_NOOP("Choose the participants to invite into this room:")));
    UserList = new QListWidget(this);
    UserList->setObjectName(QStringLiteral("UserList"));
    // MultiSelection toggles each clicked row without modifier keys.
    UserList->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const TUserPtr &user : candidates) {
        auto *item = new QListWidgetItem(user->Name, UserList);
        // The name is only shown; the ID stored here is what SelectedIDs returns, so users with
        // the same name stay distinct.
        item->setData(IDRole, user->ID);
    }
    layout->addWidget(UserList, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(320, 360);
}

void TInviteUsersDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TInviteUsersDlg::RetranslateUi()
{
    setWindowTitle(tr("Invite Users"));
    Retranslate(*this);
}

QList<int32_t> TInviteUsersDlg::SelectedIDs() const
{
    QList<int32_t> ids;
    // Walks the rows in order, so the IDs follow list order; with nothing selected the list is
    // empty.
    for (int row = 0; row < UserList->count(); ++row)
        if (const QListWidgetItem *item = UserList->item(row); item->isSelected())
            ids.append(item->data(IDRole).toInt());
    return ids;
}
