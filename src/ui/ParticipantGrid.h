#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include "client/Users.h"

class QLabel;
class QMenu;
class QToolButton;
class TChat;
class TParticipantModel;
class TParticipants;
class TPrivateRooms;

// Draws a participant row: the picture box (or sLoadingPicture) above the name in bold and the
// place one point smaller.
class TParticipantDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool ShowPictures = true;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// TeSGOperators / TeSGUsers: one row per participant of a TParticipantModel, with up and down
// buttons that move the selection and repeat while held, and the participant menu.
class TParticipantGrid : public QListView {
    Q_OBJECT
public:
    static constexpr int RepeatDelayMs = 500;
    static constexpr int RepeatIntervalMs = 150;

    TParticipantGrid(TParticipantModel &model, QWidget *parent = nullptr);

    TParticipantModel &Model() const { return FModel; }
    TParticipantDelegate &Delegate() const { return *FDelegate; }
    // The up and down buttons beside the grid (children of the grid's parent); the caller places them.
    QToolButton *UpButton;
    QToolButton *DownButton;
    // The panel caption above the grid (a child of the grid's parent), placed by the caller: the
    // base caption, ": " and the number of rows.
    QLabel *Caption;
    void SetCaptionBase(const QString &base);
    QList<TUserPtr> SelectedUsers() const;
    void SetShowPictures(bool show);
    // The rows collapse while the session controls are off.
    void SetCollapsed(bool collapsed);

signals:
    // Right click on a row; the window fills and shows the menu (BuildParticipantMenu).
    void MenuRequested(const TUserPtr &user, const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void UpdateButtons();
    void UpdateCaption();
    void Step(int delta);

    TParticipantModel &FModel;
    TParticipantDelegate *FDelegate;
    QString FCaptionBase;
};

// What the participant menu needs to know besides the participants.
struct TParticipantMenuContext {
    TParticipants *Participants = nullptr;
    TChat *Chat = nullptr;
    TPrivateRooms *Rooms = nullptr; // the main window's; null in a private window
    QList<TUserPtr> Selected;       // the selected rows of the grid, for dismissing
    bool LoginEnabled = true;
    bool RightsListEnabled = true;
};

// Fills the menu for a right click on user's row; false when no menu is offered (the client's own
// row, or while the login button is disabled). On operator rows the action named
// "AllowOperatorVideo" is there for the video part to connect.
bool BuildParticipantMenu(QMenu &menu, const TUserPtr &user, const TParticipantMenuContext &context);
