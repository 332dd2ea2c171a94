#pragma once

#include <QAbstractListModel>
#include <QImage>

#include "client/Users.h"

class TParticipants;

// Height of a participant row: the text height of "Ig" (twice that with a place) + 8, plus the
// picture box's 90 pixels at 96 pixels per inch when pictures are shown.
int ParticipantRowHeight(int textHeight, bool placeShown, bool pictureShown, qreal dpi);
// The picture box, 120 x 90 at 96 pixels per inch.
QSize ParticipantPictureBox(qreal dpi);

// One of a window's two participant lists as rows for a grid: operators or users.
class TParticipantModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole {
        NameRole = Qt::DisplayRole,
        PlaceRole = Qt::UserRole + 1,
        PictureRole, // QImage: own video snapshot, last video frame, picture, cached picture
        LoadingRole, // bool: a download runs and there is nothing else to show
        SerialRole,
        IDRole,
        IsOwnRole,
    };

    TParticipantModel(TParticipants &participants, bool operators, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    TUserPtr User(int row) const;
    bool Operators() const { return FOperators; }
    TParticipants &Participants() const { return FParticipants; }
    // The client's own video snapshot, shown in its own operator row.
    void SetOwnSnapshot(const QImage &image);

private:
    const TUserList &List() const;
    void Reset();

    TParticipants &FParticipants;
    bool FOperators;
    QImage FOwnSnapshot;
};
