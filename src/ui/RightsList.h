#pragma once

#include <QListWidget>

class TParticipants;

// TeLBRights: the rights list, one checkable entry per right, showing the global mask. An operator's
// click sends the new mask; a user's click, or one while a change waits, is undone.
class TRightsList : public QListWidget {
    Q_OBJECT
public:
    explicit TRightsList(TParticipants &participants, QWidget *parent = nullptr);

    // ReloadRightsInListBox.
    void ReloadRights();
    // GetRightsFromListBox.
    int32_t RightsFromList() const;
    // Editable for operators only.
    void SetEditable(bool editable);

signals:
    // sTransactionInProgress and the like, for a message box.
    void Notice(const QString &text);
    // The first change sent in this window while more than one user is present: sRightsToolTip.
    void RightsTipWanted();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The rights' captions in the interface language.
    void RetranslateUi();
    void ItemChanged(QListWidgetItem *item);

    TParticipants &FParticipants;
    bool FReloading = false;
    bool FEditable = false;
};
