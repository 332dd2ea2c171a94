/*
 * Keeps the operator and user lists of one conference, their pictures and the rights. The
 * constructor registers handlers for the user-list, rights and presence commands on the conference
 * and clears all state whenever the session is cleared. Each user list marks every record unseen,
 * updates or adds the listed ones, deletes the rest and queues picture downloads. Downloads run on
 * a TImgThread that is created on first use and are remembered by cache file when they fail. The
 * global rights, the list mask and the pending-edit flag live on Main()'s object, so window
 * instances share them with the main one.
 */
#include "client/Participants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Conference.h"
#include "client/UserPictures.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"

static QString TrueFalse(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

TParticipants::TParticipants(TConference &conference, TParticipants *main)
    : QObject(nullptr), FConference(conference), FMain(main)
{
    RegisterHandlers();
    connect(&conference, &TConference::SessionCleared, this, &TParticipants::Clear);
}

TParticipants::~TParticipants()
{
    if (FImgThread)
        FImgThread->Stop();
}

bool TParticipants::IsOperator() const { return FConference.Protocol().IsOperator(); }

TUserPtr TParticipants::OwnUser() const { return FOwnUser; }

TUserPtr TParticipants::FindByID(int32_t id) const
{
    if (TUserPtr u = Users.FindByID(id))
        return u;
    return Operators.FindByID(id);
}

TUserPtr TParticipants::FindBySerial(int serial) const
{
    if (TUserPtr u = Users.FindBySerial(serial))
        return u;
    return Operators.FindBySerial(serial);
}

void TParticipants::RegisterHandlers()
{
    // A malformed list throws EUsers out of the parser. It is logged and reported through
    // UserListRejected.
    FConference.SetHandler(cmdUserList, [this](TConference &, int32_t, int32_t, QByteArrayView p) {
        try {
            ApplyUserList(p);
        } catch (const EUsers &e) {
            LogFmt(QStringLiteral("Exception %s: %s"), QStringLiteral("EUsers"), e.Message());
            emit UserListRejected(e.Message());
        }
    });
    FConference.SetHandler(cmdRights, [this](TConference &, int32_t ConfID, int32_t UserID, QByteArrayView p) {
        ApplyRights(ConfID, UserID, p);
    });
    FConference.SetHandler(cmdUserPresence,
                           [this](TConference &, int32_t, int32_t, QByteArrayView p) { ApplyPresence(p); });
}

// Global rights and the list mask are only reset on the main instance, because window instances
// act on Main()'s copies.
void TParticipants::Clear()
{
    Operators.Clear();
    Users.Clear();
    FOwnUser.reset();
    StartPage.clear();
    FFirstList = true;
    FHelpTipDue = true;
    FRightsWaiting = false;
    FFailedPictures.clear();
    FOwnPictureSet = false;
    if (!FMain) {
        FGlobalRights = 0;
        FListMask = 0;
    }
    FConference.ParticipantCount = 0;
    emit ListsCleared();
}

// ---- Participant list ---------------------------------------------------------------------------

void TParticipants::ApplyUserList(QByteArrayView payload)
{
    LogMsg(QStringLiteral("Begin process user list"));
    TUserListPacket list = ParseUserList(payload);
    TVeskProtocol &protocol = FConference.Protocol();
    const bool op = protocol.IsOperator();
    // The own record's account number must be a number too; checked before anything changes.
    const TUserRecord *own = nullptr;
    int32_t accountID = 0;
    for (qsizetype k = 0; k < list.Records.size(); ++k) {
        const TUserRecord &r = list.Records[k];
        if (r.Name == protocol.UserName() && r.IsOperator == op) {
            // The field index is the record's position in the packet: the conference fields, then
            // k whole records, then offset 9 inside the record.
            accountID = UserListNumber(r.AccountField, int(UserListConferenceFields + k * UserListRecordFields + 9));
            own = &r;
            break;
        }
    }

    // Only the first start page of a session is kept and announced.
    if (StartPage.isEmpty() && !list.StartPage.isEmpty()) {
        StartPage = list.StartPage;
        emit StartPageReceived(StartPage);
    }
    VoiceQuality = list.VoiceQuality;
    VoiceComplexity = list.VoiceComplexity;
    VideoWidth = list.VideoWidth;
    VideoHeight = list.VideoHeight;
    VideoQuality = list.Field7;
    LogFmt(QStringLiteral("Conference audio quality: %d"), VoiceQuality);
    // Audio is always set to mono at 8000 Hz. Only the quality and complexity come from the list.
    protocol.Channels = 1;
    protocol.SampleRate = 8000;
    protocol.Quality = VoiceQuality;
    protocol.Complexity = VoiceComplexity;
    const bool first = std::exchange(FFirstList, false);
    // The last argument is true only for the main instance's first list of the session.
    emit VoiceSettingsReceived(VoiceQuality, VoiceComplexity, first && !FMain);

    // Records that are missing from this list stay unseen and are deleted below. Existing users
    // keep their objects, so their pictures and download state survive.
    Operators.MarkAllUnseen();
    Users.MarkAllUnseen();
    for (qsizetype k = 0; k < list.Records.size(); ++k) {
        const TUserRecord &r = list.Records[k];
        TUserList &target = r.IsOperator ? Operators : Users;
        TUserPtr user = target.FindByID(r.ID);
        if (!user) {
            user = std::make_shared<TUser>();
            user->ID = r.ID;
            target.Add(user);
        }
        user->Seen = true;
        user->IsOperator = r.IsOperator;
        user->Name = r.Name;
        user->City = r.City;
        user->Country = r.Country;
        // An empty picture file name in a record does not erase the known one.
        if (!r.PictureFile.isEmpty())
            user->PictureFile = r.PictureFile;
        user->Field14 = r.Field14;
        user->CachePart1 = r.CachePart1;
        user->CachePart2 = r.CachePart2;
        user->Rights = r.Rights;
        LogFmt(QStringLiteral("User%d %s (ID: %d) Rights: %s (%d)"), int(k), r.Name, r.ID, RightsBinary(r.Rights),
               r.Rights);
        if (&r == own) {
            FOwnUser = user;
            protocol.AccountID = accountID;
            emit OwnRecordChanged(user->Name, user->Place());
        }
        QueuePicture(user);
    }
    QList<TUserPtr> left = Operators.DeleteAllUnseen();
    left += Users.DeleteAllUnseen();
    // When the own record has left, the own user pointer is dropped with it.
    if (FOwnUser && left.contains(FOwnUser))
        FOwnUser.reset();
    FConference.ParticipantCount = Count();
    emit UserListApplied(left);
    LogMsg(QStringLiteral("End process user list"));
}

// ---- Pictures -----------------------------------------------------------------------------------

void TParticipants::QueuePicture(const TUserPtr &user)
{
    // Nothing is queued when pictures are off, when there is no picture file, while a download
    // runs, or once a picture is loaded. A cache file that exists or has already failed is not
    // downloaded again either.
    if (!DisplayUserPics || user->PictureFile.isEmpty() || user->Downloading || !user->Picture.isNull())
        return;
    const QString folder = PictureFolder.isEmpty() ? PictureCacheFolder() : PictureFolder;
    const QString cacheFile = PictureCacheFile(*user, folder);
    if (cacheFile.isEmpty() || QFileInfo::exists(cacheFile) || FFailedPictures.contains(cacheFile))
        return;
    if (!FImgThread) {
        FImgThread = std::make_unique<TImgThread>(FConference.CommandLine().Proxy);
        FImgThread->OnPictureDownloaded = [this](const TPictureResult &r) { PictureDownloaded(r); };
    }
    // Marked as downloading before queueing, so a second list cannot queue the same user twice.
    user->Downloading = true;
    FImgThread->Queue({user->Serial, PictureUrl(Messages().BasicURL(), *user), cacheFile, user->PictureFile});
}

void TParticipants::PictureDownloaded(const TPictureResult &result)
{
    // Results are matched by serial. A user who has left meanwhile is ignored.
    TUserPtr user = FindBySerial(result.Serial);
    if (!user)
        return;
    user->Downloading = false;
    // A picture that this client set itself is not replaced by a downloaded one.
    if (FOwnPictureSet && user == FOwnUser)
        return;
    if (result.Ok) {
        user->Picture = result.Picture;
    } else {
        // After a failure the cache path is remembered and the picture file name is cleared, so
        // QueuePicture and PictureFor do not try again until RefreshPictures.
        const QString folder = PictureFolder.isEmpty() ? PictureCacheFolder() : PictureFolder;
        FFailedPictures.insert(PictureCacheFile(*user, folder));
        user->PictureFile.clear();
    }
    emit PicturesChanged();
}

// Reads the cached file lazily the first time the picture is asked for and keeps the result on the
// user.
QImage TParticipants::PictureFor(TUser &user)
{
    if (user.Picture.isNull() && !user.Downloading && !user.PictureFile.isEmpty()) {
        const QString folder = PictureFolder.isEmpty() ? PictureCacheFolder() : PictureFolder;
        user.Picture = ReadCachedPicture(PictureCacheFile(user, folder), user.PictureFile);
    }
    return user.Picture;
}

// Fails when there is no own record or when the JPEG does not decode. The picture is stored under
// the own name with ".jpg" and written to the cache. It is removed from the failed set so that it
// counts as present again.
bool TParticipants::SetOwnPicture(const QByteArray &jpeg)
{
    if (!FOwnUser)
        return false;
    const QString file = FOwnUser->Name + QStringLiteral(".jpg");
    const QImage picture = DecodePicture(jpeg, file);
    if (picture.isNull())
        return false;
    FOwnUser->Picture = picture;
    FOwnUser->PictureFile = file;
    FOwnPictureSet = true;
    const QString folder = PictureFolder.isEmpty() ? PictureCacheFolder() : PictureFolder;
    const QString cacheFile = PictureCacheFile(*FOwnUser, folder);
    if (!cacheFile.isEmpty()) {
        FFailedPictures.remove(cacheFile);
        WriteCachedPicture(cacheFile, jpeg);
    }
    emit PicturesChanged();
    return true;
}

void TParticipants::DeletePictureCache()
{
    const QDir folder(PictureFolder.isEmpty() ? PictureCacheFolder() : PictureFolder);
    // Links are removed as links, never followed.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::System | QDir::Hidden))
        if (!QFile::remove(entry.absoluteFilePath()))
            LogFmt(QStringLiteral("Could not delete %s"), entry.absoluteFilePath());
    // Every file in the picture folder is removed. All pictures are then reloaded, the own one
    // included.
    FOwnPictureSet = false;
    RefreshPictures();
}

// Pictures of downloads that are still running are kept, because their results are still coming.
void TParticipants::RefreshPictures()
{
    FFailedPictures.clear();
    for (TUserList *list : {&Operators, &Users})
        for (const TUserPtr &user : *list) {
            if (FOwnPictureSet && user == FOwnUser)
                continue;
            if (!user->Downloading)
                user->Picture = QImage();
            QueuePicture(user);
        }
    emit PicturesChanged();
}

// ---- Rights -------------------------------------------------------------------------------------

bool TParticipants::HasRight(int index) const
{
    // Logged-in operators have every right. Other users have those in the list mask.
    return FConference.IsLoggedIn && (IsOperator() || MaskHasRight(ListMask(), index));
}

void TParticipants::ApplyRights(int32_t ConfID, int32_t UserID, QByteArrayView payload)
{
    const QString isPrivate = TrueFalse(!FConference.IsMain());
    // Packets shorter than four bytes are ignored. The mask is the first four bytes,
    // little-endian.
    if (payload.size() < 4) {
        LogFmt(QStringLiteral("Rights packet of %d bytes ignored"), int(payload.size()));
        return;
    }
    LogFmt(QStringLiteral("Begin retrieving rights. Private = %s"), isPrivate);
    TParticipants &main = Main();
    // Any rights packet ends the wait started by EditGlobalRights.
    main.FRightsWaiting = false;
    FConference.WindowConfID = ConfID;
    const int32_t mask = int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(payload.data())));
    const int32_t old = main.FGlobalRights;
    LogFmt(QStringLiteral("Received rights: %s (%d), User: %d, Global Rights: %s (%d)"), RightsBinary(mask), mask,
           UserID, RightsBinary(old), old);
    const bool op = IsOperator();
    if (op && std::exchange(FHelpTipDue, false))
        emit HelpTipWanted();

    // For an operator, a non-zero user ID marks rights for that one user. The global state is left
    // unchanged.
    if (UserID != 0 && op) {
        const TUserPtr user = FindByID(UserID);
        LogFmt(QStringLiteral("Received rights: %s are for User: %d %s"), RightsBinary(mask), UserID,
               user ? user->Name : QString());
        if (user) {
            user->Rights = mask;
            emit IndividualRightsReceived(UserID, mask);
        }
        LogFmt(QStringLiteral("End retrieving rights. Private = %s"), isPrivate);
        return;
    }

    LogFmt(QStringLiteral("Received rights: %s are global"), RightsBinary(mask));
    // Only bits that changed globally are written into each user's rights. Other individual
    // settings stay. Example: old 0110 and new 0011 change bits 0101, so a user's 1110 becomes
    // 1011.
    if (op) {
        const int32_t changed = old ^ mask;
        for (const TUserPtr &u : Users)
            u->Rights = (u->Rights & ~changed) | (mask & changed);
    } else if (!MaskHasRight(old, riVoice) && MaskHasRight(mask, riVoice)) {
        emit VoiceTipWanted();
    }
    main.FGlobalRights = mask;
    main.FListMask = mask;
    emit RightsReceived(old, mask);
    LogFmt(QStringLiteral("End retrieving rights. Private = %s"), isPrivate);
}

// Undone and InProgress put the list mask back to the global rights. Sent waits for the rights
// packet that echoes the change.
TParticipants::TRightsEdit TParticipants::EditGlobalRights(int32_t newListMask)
{
    TParticipants &main = Main();
    if (!IsOperator() || !FConference.IsLoggedIn) {
        main.FListMask = main.FGlobalRights;
        return TRightsEdit::Undone;
    }
    if (main.FRightsWaiting) {
        main.FListMask = main.FGlobalRights;
        return TRightsEdit::InProgress;
    }
    main.FListMask = newListMask;
    if (newListMask == main.FGlobalRights)
        return TRightsEdit::Unchanged;
    main.FRightsWaiting = true;
    FConference.Protocol().SendRights(FConference.WindowConfID, newListMask, 0);
    return TRightsEdit::Sent;
}

// Returns true only once, and only when there is more than one user.
bool TParticipants::TakeRightsTip()
{
    if (FRightsTipShown || Users.Count() <= 1)
        return false;
    FRightsTipShown = true;
    return true;
}

// Each label offers the opposite of the user's current state for that right.
QList<TRightsMenuItem> TParticipants::IndividualRightsMenu(const TUser &user) const
{
    QList<TRightsMenuItem> items;
    for (int i = 0; i < RightsCount; ++i)
        items.append({i, (MaskHasRight(user.Rights, i) ? Msg(TMsg::sDisable) : Msg(TMsg::sEnable)) + QLatin1Char(' ') +
                             QCoreApplication::translate("TRightsList", RightsTable[size_t(i)].Caption)});
    return items;
}

void TParticipants::ToggleIndividualRight(const TUser &user, int index)
{
    if (index < 0 || index >= RightsCount)
        return;
    SetIndividualRights(user, user.Rights ^ RightsTable[size_t(index)].Bit);
}

bool TParticipants::SetIndividualRights(const TUser &user, int32_t mask)
{
    if (!IsOperator())
        return false;
    FConference.Protocol().SendRights(FConference.WindowConfID, mask, user.ID);
    return true;
}

bool TParticipants::PushURL(const QString &url)
{
    if (!HasRight(riCoBrowser))
        return false;
    // An address the code page cannot carry goes percent-encoded, which every peer reads.
    const QString sent = FitsWireEncoding(url, WireEncoding()) ? url : QUrl(url).toString(QUrl::FullyEncoded);
    FConference.Protocol().SendURL(FConference.WindowConfID, ToWireText(sent));
    return true;
}

bool TParticipants::DismissUsers(const QList<TUserPtr> &selected)
{
    if (selected.isEmpty() || !IsOperator())
        return false;
    const QString question = selected.size() == 1 ? MsgFmt(TMsg::sBanUser, selected.first()->Name)
                                                  : QStringLiteral("Ban all selected users?");
    if (!FConference.View().AskYesNo(question))
        return false;
    // Each selected user gets a dismiss command, sent in reverse order after one confirmation.
    for (qsizetype i = selected.size() - 1; i >= 0; --i)
        FConference.Protocol().SendDismiss(FConference.WindowConfID, selected[i]->ID);
    return true;
}

// When not connected, the controls are returned as constructed. For users who are not operators,
// talking needs voice in the global rights as well as in the list mask.
TSessionControls TParticipants::SessionControls(bool connected, const TSessionControlInputs &inputs) const
{
    TSessionControls c;
    if (!connected)
        return c;
    const bool op = IsOperator();
    c.RowsCollapsed = false;
    c.Send = HasRight(riText);
    c.Talk = inputs.VoiceCodecReady && (op || MaskHasRight(GlobalRights(), riVoice)) && HasRight(riVoice);
    c.VoiceLedsGrey = !HasRight(riVoice);
    c.Record = op || !(GlobalRights() & NoRecordingBit);
    c.PushURL = c.AddURL = c.Tools = true;
    c.PushURLVisible = HasRight(riCoBrowser) || inputs.InviteUsersVisible;
    c.AddURLVisible = HasRight(riCoBrowser);
    c.VideoBroadcast = HasRight(riVideo) && inputs.CaptureDevicePresent;
    c.DocumentDownload = HasRight(riDownloadDocs);
    c.DocumentUpload = HasRight(riUploadDocs);
    return c;
}

// ---- Presence -----------------------------------------------------------------------------------

QString FillPresence(const QString &pattern, const QString &first, const QString &second)
{
    QString out;
    int filled = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar n = pattern[i + 1];
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (n == QLatin1Char('s') && filled < 2) {
                out += filled++ == 0 ? first : second;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void TParticipants::ApplyPresence(QByteArrayView payload)
{
    if (payload.isEmpty())
        return;
    // The last byte carries the login state and is not part of the text. 'Y' means logged in, and
    // anything else means logged out.
    const bool loggedIn = payload.back() == 'Y';
    const QString pattern = WireText(payload.chopped(1));
    FConference.View().AddChat(
        FillPresence(pattern, Msg(TMsg::sMemberTxt), Msg(loggedIn ? TMsg::sUserLoggedIn : TMsg::sUserLoggedOut)));
}
