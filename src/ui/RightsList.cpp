/*
 * Shows the global rights as a checkable list with one item per RightsTable entry, in table order.
 * ReloadRights sets the checks from the participants' list mask when the widget is built, when
 * rights arrive and when the lists are cleared. A user's check change reaches ItemChanged, which
 * builds a new global mask and then either sends it or restores the checks. FReloading is set
 * around every change the code itself makes to the items, because setCheckState and setText both
 * raise itemChanged.
 */
#include "ui/RightsList.h"

#include <QEvent>

#include "base/Messages.h"
#include "client/Participants.h"

TRightsList::TRightsList(TParticipants &participants, QWidget *parent)
    : QListWidget(parent), FParticipants(participants)
{
    setObjectName(QStringLiteral("TeLBRights"));
    for (const TRightEntry &right : RightsTable) {
        auto *item = new QListWidgetItem(tr(right.Caption), this);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    connect(this, &QListWidget::itemChanged, this, &TRightsList::ItemChanged);
    connect(&participants, &TParticipants::RightsReceived, this, &TRightsList::ReloadRights);
    connect(&participants, &TParticipants::ListsCleared, this, &TRightsList::ReloadRights);
    ReloadRights();
}

void TRightsList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    // The base class still gets the event after the captions are renewed.
    QListWidget::changeEvent(event);
}

void TRightsList::RetranslateUi()
{
    // A new caption is an item change too; it must not send the rights.
    FReloading = true;
    // Both count() and RightsCount bound the loop, so neither the items nor the table is indexed
    // past its end.
    for (int i = 0; i < count() && i < RightsCount; ++i)
        item(i)->setText(tr(RightsTable[size_t(i)].Caption));
    FReloading = false;
}

void TRightsList::ReloadRights()
{
    FReloading = true;
    // The checks come from ListMask, while ItemChanged combines the list with GlobalRights.
    const auto checks = ChecksFromRights(FParticipants.ListMask());
    for (int i = 0; i < count() && i < RightsCount; ++i)
        item(i)->setCheckState(checks[size_t(i)] ? Qt::Checked : Qt::Unchecked);
    FReloading = false;
}

int32_t TRightsList::RightsFromList() const
{
    // Value-initialised, so any entry without a list item stays false.
    std::array<bool, RightsCount> checks{};
    for (int i = 0; i < count() && i < RightsCount; ++i)
        checks[size_t(i)] = item(i)->checkState() == Qt::Checked;
    return RightsFromChecks(checks);
}

void TRightsList::SetEditable(bool editable) { FEditable = editable; }

void TRightsList::ItemChanged(QListWidgetItem *)
{
    if (FReloading)
        return;
    // Bits the list has no entry for (recording, unused ones) keep their global values.
    int32_t known = 0;
    for (const TRightEntry &right : RightsTable)
        known |= right.Bit;
    // Example: with table bits 0x3, global rights 0x9 and a list value of 0x2, the mask is (0x9 &
    // ~0x3) | 0x2 = 0x8 | 0x2 = 0xA.
    const int32_t mask = (FParticipants.GlobalRights() & ~known) | RightsFromList();
    // A list that is not editable undoes the click by restoring the checks from the participants.
    if (!FEditable) {
        ReloadRights();
        return;
    }
    // Undone and InProgress put the checks back from the participants' state; Sent keeps the
    // checks as clicked.
    switch (FParticipants.EditGlobalRights(mask)) {
    case TParticipants::TRightsEdit::Undone:
        ReloadRights();
        break;
    case TParticipants::TRightsEdit::InProgress:
        ReloadRights();
        emit Notice(Msg(TMsg::sTransactionInProgress));
        break;
    case TParticipants::TRightsEdit::Sent:
        // The tip signal fires only when TakeRightsTip reports true.
        if (FParticipants.TakeRightsTip())
            emit RightsTipWanted();
        break;
    case TParticipants::TRightsEdit::Unchanged:
        break;
    }
}
