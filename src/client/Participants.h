#pragma once

#include <memory>

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "client/Users.h"

class TConference;
class TImgThread;
struct TPictureResult;

// What the session controls of a window may do (SetDefaultButtonState).
struct TSessionControls {
    bool Send = false;         // Send button and chat input
    bool Talk = false;         // Talk and Hands-Free
    bool VoiceLedsGrey = true; // without the Voice right
    bool Record = false;
    bool PushURL = false;
    bool PushURLVisible = false;
    bool AddURL = false;
    bool AddURLVisible = false;
    bool Tools = false; // tools button, mute check box, save-chat button
    bool VideoBroadcast = false;
    bool DocumentDownload = false;
    bool DocumentUpload = false;
    bool RowsCollapsed = true;
};

struct TSessionControlInputs {
    bool VoiceCodecReady = false;
    bool CaptureDevicePresent = false;
    bool InviteUsersVisible = false;
};

// One entry of the participant menu's "Individual Rights".
struct TRightsMenuItem {
    int Index = 0;
    QString Caption; // sDisable or sEnable, a blank and the right's caption
};

// The participants of one conference window: the operator and user lists with their pictures, the
// rights, and the handlers of the participant list, the rights and the presence notices. A private
// conference's object takes the global rights of the main conference's object.
class TParticipants : public QObject {
    Q_OBJECT

public:
    explicit TParticipants(TConference &conference, TParticipants *main = nullptr);
    ~TParticipants() override;

    TConference &Conference() const { return FConference; }
    TParticipants &Main() { return FMain ? *FMain : *this; }
    const TParticipants &Main() const { return FMain ? *FMain : *this; }
    // The client's role in this session.
    bool IsOperator() const;

    TUserList Operators;
    TUserList Users;
    // The client's own record in this window's lists, once a list named it.
    TUserPtr OwnUser() const;
    void SetOwnUser(const TUserPtr &user) { FOwnUser = user; }

    // By id in both lists, users first; by serial (chat links).
    TUserPtr FindByID(int32_t id) const;
    TUserPtr FindBySerial(int serial) const;
    int Count() const { return Operators.Count() + Users.Count(); }

    // ---- Rights
    // The conference's global rights mask, one value for the main window and its private windows;
    // 0 while logged out.
    int32_t GlobalRights() const { return Main().FGlobalRights; }
    // What the rights list shows: the global mask, or an operator's change on its way to the server.
    int32_t ListMask() const { return Main().FListMask; }
    bool RightsChangeWaiting() const { return Main().FRightsWaiting; }
    bool HasRight(int index) const;

    enum class TRightsEdit { Undone, InProgress, Sent, Unchanged };
    // A click in the rights list that leaves the list showing newListMask. Users and a change still
    // waiting reload the list (InProgress: show sTransactionInProgress).
    TRightsEdit EditGlobalRights(int32_t newListMask);
    // "Allow recording of web meeting" changed: the global mask with NoRecordingBit flipped.
    TRightsEdit ToggleRecordingAllowed() { return EditGlobalRights(GlobalRights() ^ NoRecordingBit); }
    // True once per window: the first global change sent while more than one user is present.
    bool TakeRightsTip();
    QList<TRightsMenuItem> IndividualRightsMenu(const TUser &user) const;
    void ToggleIndividualRight(const TUser &user, int index);
    // An operator gives a participant exactly the rights of mask; false for a user.
    bool SetIndividualRights(const TUser &user, int32_t mask);
    // Sends a page to every participant's co-browser; false without the Co-Browser right.
    bool PushURL(const QString &url);
    // Asks (sBanUser for one, "Ban all selected users?" for several) and sends cmdDismiss for each,
    // from the last selected to the first. False when the question was answered No.
    bool DismissUsers(const QList<TUserPtr> &selected);

    TSessionControls SessionControls(bool connected, const TSessionControlInputs &inputs = {}) const;

    // ---- Conference settings from the participant list
    QString StartPage;
    int VoiceQuality = 2;
    int VoiceComplexity = 10;
    int VideoWidth = 320;
    int VideoHeight = 240;
    int VideoQuality = 40; // field 7

    // ---- Pictures
    // Setting "DisplayUserPics".
    bool DisplayUserPics = true;
    // The cache folder; the default is PictureCacheFolder().
    QString PictureFolder;
    // The picture to draw: the downloaded one, else the cached one once it can be loaded.
    QImage PictureFor(TUser &user);
    // The client's own picture, just uploaded: the own record shows it and names it after itself
    // ("<name>.jpg"), and the cache keeps it so that an older cached copy cannot come back. False
    // without an own record or when the bytes are no JPEG picture.
    bool SetOwnPicture(const QByteArray &jpeg);
    // "Delete Cache": every file of the cache folder goes; the pictures are then fetched anew.
    void DeletePictureCache();
    // "Refresh User Pictures": forgets the loaded pictures and the failed downloads and asks again.
    void RefreshPictures();

    // ---- Handlers (registered on the conference; public for the headless driver and tests)
    // Raises EUsers for a list with a field that is not a number where one is required; nothing
    // of such a list is applied.
    void ApplyUserList(QByteArrayView payload);
    void ApplyRights(int32_t ConfID, int32_t UserID, QByteArrayView payload);
    void ApplyPresence(QByteArrayView payload);
    // Lists emptied, rights and start page forgotten: on disconnect and reset.
    void Clear();

signals:
    // After every applied list, with the records that left. Windows update the panel captions and
    // row heights and play the login/logout sound; features re-announce their shared state.
    void UserListApplied(const QList<TUserPtr> &left);
    void OwnRecordChanged(const QString &name, const QString &place);
    void StartPageReceived(const QString &url);
    // createEncoder: the first list of a connection.
    void VoiceSettingsReceived(int quality, int complexity, bool createEncoder);
    // A global mask was applied (tools re-check their rights, the settings window its recording box).
    void RightsReceived(int32_t oldGlobal, int32_t newGlobal);
    void IndividualRightsReceived(int32_t userID, int32_t mask);
    void HelpTipWanted();
    void VoiceTipWanted();
    void PicturesChanged();
    void ListsCleared();
    // A participant list was refused.
    void UserListRejected(const QString &message);

private:
    void RegisterHandlers();
    void QueuePicture(const TUserPtr &user);
    void PictureDownloaded(const TPictureResult &result);

    TConference &FConference;
    TParticipants *FMain;
    TUserPtr FOwnUser;
    int32_t FGlobalRights = 0;
    int32_t FListMask = 0;
    bool FRightsWaiting = false;
    bool FRightsTipShown = false;
    bool FHelpTipDue = true;
    bool FFirstList = true;
    std::unique_ptr<TImgThread> FImgThread;
    // Pictures that failed to arrive this session: not asked for again.
    QSet<QString> FFailedPictures;
    // The own picture was just uploaded: a download of the older one still running must not
    // replace it.
    bool FOwnPictureSet = false;
};

// Fills the two "%s" of a presence pattern; nothing else in the server's text is a placeholder.
QString FillPresence(const QString &pattern, const QString &first, const QString &second);
