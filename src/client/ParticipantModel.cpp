/*
 * Presents one participant list of TParticipants (operators or users) as rows of a list model. The
 * model copies nothing: rowCount and data read the live list on every call. The participants'
 * UserListApplied and ListsCleared signals reset the whole model, and PicturesChanged refreshes
 * the picture and loading roles of all rows. The row and picture-box sizes scale their 96-DPI
 * sizes to the given resolution.
 */
#include "client/ParticipantModel.h"

#include <cmath>

#include "client/Participants.h"

// Example: text height 16 with a place and a picture at 144 DPI gives 16 * 2 + 8 = 40, plus
// lround(135) = 175.
int ParticipantRowHeight(int textHeight, bool placeShown, bool pictureShown, qreal dpi)
{
    int height = textHeight * (placeShown ? 2 : 1) + 8;
    if (pictureShown)
        height += int(std::lround(90 * dpi / 96));
    return height;
}

QSize ParticipantPictureBox(qreal dpi)
{
    return QSize(int(std::lround(120 * dpi / 96)), int(std::lround(90 * dpi / 96)));
}

TParticipantModel::TParticipantModel(TParticipants &participants, bool operators, QObject *parent)
    : QAbstractListModel(parent), FParticipants(participants), FOperators(operators)
{
    connect(&participants, &TParticipants::UserListApplied, this, &TParticipantModel::Reset);
    connect(&participants, &TParticipants::ListsCleared, this, &TParticipantModel::Reset);
    // A list change always goes through Reset, so a picture change only has to refresh the
    // existing rows.
    connect(&participants, &TParticipants::PicturesChanged, this, [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {PictureRole, LoadingRole});
    });
}

const TUserList &TParticipantModel::List() const { return FOperators ? FParticipants.Operators : FParticipants.Users; }

// Nothing happens between begin and end because the lists have already changed. The reset makes
// views read every row anew.
void TParticipantModel::Reset()
{
    beginResetModel();
    endResetModel();
}

int TParticipantModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : List().Count(); }

// Returns nullptr for rows that are out of range, so data returns an invalid value for them.
TUserPtr TParticipantModel::User(int row) const { return row >= 0 && row < List().Count() ? List().Get(row) : nullptr; }

QVariant TParticipantModel::data(const QModelIndex &index, int role) const
{
    const TUserPtr user = User(index.row());
    if (!user)
        return {};
    const bool own = user == FParticipants.OwnUser();
    switch (role) {
    case NameRole:
        return user->Name;
    case PlaceRole:
        return user->Place();
    // Sources are tried in order: the own operator snapshot, a decodable last video frame, and the
    // stored or cached picture. While a download runs with no frame, a null image is returned and
    // LoadingRole reports true.
    case PictureRole: {
        if (own && user->IsOperator && !FOwnSnapshot.isNull())
            return FOwnSnapshot;
        if (!user->VideoFrame.isEmpty()) {
            const QImage frame = QImage::fromData(user->VideoFrame, "JPEG");
            if (!frame.isNull())
                return frame;
        }
        if (user->Downloading)
            return QImage();
        const QImage picture = FParticipants.PictureFor(*user);
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    case LoadingRole:
        return user->Downloading && user->Picture.isNull() && user->VideoFrame.isEmpty();
    case SerialRole:
        return user->Serial;
    case IDRole:
        return user->ID;
    case IsOwnRole:
        return own;
    default:
        return {};
    }
}

QHash<int, QByteArray> TParticipantModel::roleNames() const
{
    return {{NameRole, "name"},     {PlaceRole, "place"}, {PictureRole, "picture"}, {LoadingRole, "loading"},
            {SerialRole, "serial"}, {IDRole, "id"},       {IsOwnRole, "own"}};
}

// Only PictureRole is refreshed, because the loading state does not depend on the snapshot.
void TParticipantModel::SetOwnSnapshot(const QImage &image)
{
    FOwnSnapshot = image;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {PictureRole});
}
