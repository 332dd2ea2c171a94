/*
 * Draws the participant list as a list view with its own delegate: each row shows an optional
 * picture, the name in bold and an optional place line in a smaller font. The grid adds
 * auto-repeating up and down buttons and a caption label, created on its parent when it has one.
 * The buttons' enabled state follows the scroll bar, and selection narrows to one row once rights
 * arrive. BuildParticipantMenu fills a context menu for one user, with actions that call into the
 * rooms, chat and participants objects passed in its context.
 */
#include "ui/ParticipantGrid.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/ParticipantModel.h"
#include "client/Participants.h"
#include "client/Rooms.h"

namespace {

// One point smaller than the base font, e.g. 9 pt becomes 8 pt; sizes of 1 point or less, and
// pixel-sized fonts that report -1, are left unchanged.
QFont PlaceFont(const QFont &base)
{
    QFont f = base;
    if (f.pointSizeF() > 1)
        f.setPointSizeF(f.pointSizeF() - 1);
    return f;
}

} // namespace

QSize TParticipantDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row with a place needs room for a second text line; without a widget the DPI falls back to
    // 96.
    const bool place = !index.data(TParticipantModel::PlaceRole).toString().isEmpty();
    const qreal dpi = option.widget ? option.widget->logicalDpiY() : 96;
    // The height of "Ig" covers both ascenders and descenders, giving one full text line.
    const int textHeight = option.fontMetrics.boundingRect(QStringLiteral("Ig")).height();
    return QSize(option.rect.width(), ParticipantRowHeight(textHeight, place, ShowPictures, dpi));
}

void TParticipantDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The text is cleared so the style draws only the background and selection; name and place are
    // drawn by hand below.
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    painter->save();
    QRect r = option.rect.adjusted(4, 4, -4, -4);
    if (ShowPictures) {
        const QSize box = ParticipantPictureBox(option.widget ? option.widget->logicalDpiY() : 96);
        // The picture box is centred across the row, which is inset by 4 pixels on each side.
        const QRect boxRect(r.left() + (r.width() - box.width()) / 2, r.top(), box.width(), box.height());
        const QImage picture = index.data(TParticipantModel::PictureRole).value<QImage>();
        if (!picture.isNull()) {
            // The picture keeps its aspect ratio and is centred in the box: a 200×100 picture in a
            // 64×48 box becomes 64×32 and is drawn 8 pixels down.
            const QImage scaled = picture.scaled(boxRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(QPoint(boxRect.left() + (boxRect.width() - scaled.width()) / 2,
                                      boxRect.top() + (boxRect.height() - scaled.height()) / 2),
                               scaled);
        } else if (index.data(TParticipantModel::LoadingRole).toBool()) {
            // Without a picture, the loading text shows only while LoadingRole is set; otherwise
            // the box stays empty.
            painter->drawText(boxRect, Qt::AlignCenter, Msg(TMsg::sLoadingPicture));
        }
        // The text lines start below the picture box.
        r.setTop(r.top() + box.height());
    }
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    const int line = option.fontMetrics.boundingRect(QStringLiteral("Ig")).height();
    painter->drawText(QRect(r.left(), r.top(), r.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(TParticipantModel::NameRole).toString());
    const QString place = index.data(TParticipantModel::PlaceRole).toString();
    if (!place.isEmpty()) {
        painter->setFont(PlaceFont(option.font));
        // The place line sits one line height below the name.
        painter->drawText(QRect(r.left(), r.top() + line, r.width(), line), Qt::AlignLeft | Qt::AlignVCenter, place);
    }
    painter->restore();
}

// ---- TParticipantGrid ---------------------------------------------------------------------------

TParticipantGrid::TParticipantGrid(TParticipantModel &model, QWidget *parent)
    : QListView(parent), FModel(model), FDelegate(new TParticipantDelegate(this))
{
    setObjectName(model.Operators() ? QStringLiteral("TeSGOperators") : QStringLiteral("TeSGUsers"));
    setModel(&model);
    setItemDelegate(FDelegate);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The user grid starts with several rows selectable; the first rights switch it off.
    setSelectionMode(model.Operators() ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);

    // Each click, repeated while the button is held, moves the current row by delta.
    auto makeButton = [this, parent](Qt::ArrowType arrow, int delta) {
        auto *b = new QToolButton(parent ? parent : this);
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(RepeatDelayMs);
        b->setAutoRepeatInterval(RepeatIntervalMs);
        connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        return b;
    };
    UpButton = makeButton(Qt::UpArrow, -1);
    DownButton = makeButton(Qt::DownArrow, 1);
    Caption = new QLabel(parent ? parent : this);
    Caption->setObjectName(objectName() + QStringLiteral("Caption"));
    // Any rights packet, global or for one user, ends the selection of several rows.
    const auto singleRows = [this] { setSelectionMode(QAbstractItemView::SingleSelection); };
    connect(&model.Participants(), &TParticipants::RightsReceived, this, singleRows);
    connect(&model.Participants(), &TParticipants::IndividualRightsReceived, this, singleRows);
    // The buttons follow both the scroll range and the position, so adding rows or scrolling
    // updates them.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TParticipantGrid::UpdateButtons);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TParticipantGrid::UpdateButtons);
    // The rows are laid out again first, so the buttons and caption read the new scroll range and
    // row count.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        doItemsLayout();
        UpdateButtons();
        UpdateCaption();
    });
    UpdateButtons();
}

void TParticipantGrid::SetCaptionBase(const QString &base)
{
    FCaptionBase = base;
    UpdateCaption();
}

void TParticipantGrid::UpdateCaption()
{
    // The base is escaped because the label shows rich text; "Users" with 12 rows gives a bold
    // "Users: 12".
    Caption->setText(QStringLiteral("<b>%1: %2</b>").arg(FCaptionBase.toHtmlEscaped()).arg(FModel.rowCount()));
}

void TParticipantGrid::UpdateButtons()
{
    const QScrollBar *bar = verticalScrollBar();
    UpButton->setEnabled(bar->value() > bar->minimum());
    DownButton->setEnabled(bar->value() < bar->maximum());
}

void TParticipantGrid::Step(int delta)
{
    const int rows = FModel.rowCount();
    if (rows == 0)
        return;
    // With no current row, stepping down starts from -1 and up from rows, so the first step lands
    // on the first or last row; with 5 rows and delta -1 that is 5 - 1 = 4, and the clamp keeps
    // every step in range.
    const int current = currentIndex().isValid() ? currentIndex().row() : (delta > 0 ? -1 : rows);
    const int next = std::clamp(current + delta, 0, rows - 1);
    setCurrentIndex(FModel.index(next));
    scrollTo(FModel.index(next));
}

QList<TUserPtr> TParticipantGrid::SelectedUsers() const
{
    QList<TUserPtr> users;
    // Selected rows for which the model gives no user are skipped.
    for (const QModelIndex &i : selectionModel()->selectedRows())
        if (const TUserPtr u = FModel.User(i.row()))
            users.append(u);
    return users;
}

void TParticipantGrid::SetShowPictures(bool show)
{
    // Row height depends on ShowPictures, so the rows are laid out again and their sizeHint is
    // asked anew.
    FDelegate->ShowPictures = show;
    doItemsLayout();
}

void TParticipantGrid::SetCollapsed(bool collapsed)
{
    // Only the rows present now are hidden or shown.
    for (int row = 0; row < FModel.rowCount(); ++row)
        setRowHidden(row, collapsed);
}

void TParticipantGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // Emits only when the model gives a user for the clicked row.
    if (const TUserPtr user = FModel.User(index.row()))
        emit MenuRequested(user, event->globalPos());
}

// ---- Participant menu ---------------------------------------------------------------------------

bool BuildParticipantMenu(QMenu &menu, const TUserPtr &user, const TParticipantMenuContext &context)
{
    TParticipants *p = context.Participants;
    // No menu without participants, for a null user, for oneself or while login is off; false lets
    // the caller skip showing it.
    if (!p || !user || user == p->OwnUser() || !context.LoginEnabled)
        return false;
    if (context.Rooms) {
        QObject::connect(menu.addAction(QCoreApplication::translate("TParticipantGrid", "Invite Into A Private Room")),
                         &QAction::triggered, context.Rooms,
                         [rooms = context.Rooms, user] { rooms->InviteIntoPrivateRoom(*user); });
    }
    if (context.Chat) {
        QObject::connect(menu.addAction(QCoreApplication::translate("TParticipantGrid", "Private Text Message")),
                         &QAction::triggered, context.Chat,
                         [chat = context.Chat, serial = user->Serial] { chat->SetPrivateTarget(serial); });
    }
    if (p->IsOperator() && !user->IsOperator) {
        // Dismiss acts on the selected rows when there are any, else on the clicked user alone.
        const QList<TUserPtr> selected = context.Selected.isEmpty() ? QList<TUserPtr>{user} : context.Selected;
        QObject::connect(menu.addAction(QCoreApplication::translate("TParticipantGrid", "Dismiss This User")),
                         &QAction::triggered, p, [p, selected] { p->DismissUsers(selected); });
        if (context.RightsListEnabled) {
            QMenu *rights = menu.addMenu(QCoreApplication::translate("TParticipantGrid", "Individual Rights"));
            // The rights items are read when the menu is built, and each action keeps its own item
            // index.
            for (const TRightsMenuItem &item : p->IndividualRightsMenu(*user))
                QObject::connect(rights->addAction(item.Caption), &QAction::triggered, p,
                                 [p, user, index = item.Index] { p->ToggleIndividualRight(*user, index); });
        }
    }
    if (user->IsOperator) {
        QAction *video = menu.addAction(QCoreApplication::translate("TParticipantGrid", "Allow Operator Video"));
        video->setObjectName(QStringLiteral("AllowOperatorVideo"));
    }
    // False when no action was added, e.g. for a non-operator user when the context has neither
    // rooms nor chat.
    return !menu.isEmpty();
}
