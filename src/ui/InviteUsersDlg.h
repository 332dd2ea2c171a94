#pragma once

#include <QDialog>
#include <QList>

#include "client/Users.h"

class QListWidget;

// "Invite Users" of a private window: the main window's participants who are not in the room, any
// number of them to choose.
class TInviteUsersDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInviteUsersDlg(const QList<TUserPtr> &candidates, QWidget *parent = nullptr);

    // The ids of the chosen participants, in list order.
    QList<int32_t> SelectedIDs() const;

    QListWidget *UserList;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
};
