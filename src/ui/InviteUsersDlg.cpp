#include "ui/InviteUsersDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
constexpr int IDRole = Qt::UserRole;
}

TInviteUsersDlg::TInviteUsersDlg(const QList<TUserPtr> &candidates, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InviteUsersDlg"));
    setWindowTitle(QStringLiteral("Invite Users"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the participants to invite into this room:"), this));
    UserList = new QListWidget(this);
    UserList->setObjectName(QStringLiteral("UserList"));
    UserList->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const TUserPtr &user : candidates) {
        auto *item = new QListWidgetItem(user->Name, UserList);
        item->setData(IDRole, user->ID);
    }
    layout->addWidget(UserList, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(320, 360);
}

QList<int32_t> TInviteUsersDlg::SelectedIDs() const
{
    QList<int32_t> ids;
    for (int row = 0; row < UserList->count(); ++row)
        if (const QListWidgetItem *item = UserList->item(row); item->isSelected())
            ids.append(item->data(IDRole).toInt());
    return ids;
}
