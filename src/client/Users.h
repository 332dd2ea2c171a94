#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QString>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EUsers);

// ---- Rights ------------------------------------------------------------------------------------

// The entries of the rights list, by the index HasRight takes.
enum TRightIndex : int {
    riText = 0,
    riVoice = 1,
    riPrivateText = 2,
    riPrivateVoice = 3,
    riWhiteBoard = 4,
    riPanoview = 5,
    riVideo = 6,
    riCoBrowser = 7,
    riAnnotation = 8,
    riPointer = 9,
    riSyncTools = 10,
    riDownloadDocs = 11,
    riUploadDocs = 12,
};
inline constexpr int RightsCount = 13;

struct TRightEntry {
    const char *Caption;
    int32_t Bit;
};
extern const std::array<TRightEntry, RightsCount> RightsTable;

// Set in the global mask when the meeting may not be recorded.
inline constexpr int32_t NoRecordingBit = 0x8000;

// Entry index is checked for the mask: every bit of the entry is set.
bool MaskHasRight(int32_t mask, int index);
// GetRightsFromListBox: the sum of the bits of the checked entries.
int32_t RightsFromChecks(const std::array<bool, RightsCount> &checked);
// ReloadRightsInListBox: the checks that show the mask.
std::array<bool, RightsCount> ChecksFromRights(int32_t mask);
// 32 binary digits, most significant first, as the log lines show masks.
QString RightsBinary(int32_t mask);

// ---- Participants ------------------------------------------------------------------------------

// One participant as the lists keep it. Records live in shared pointers so that a picture
// download still finds a valid record after the participant left the list.
class TUser {
public:
    TUser();
    // A copy is a new object with its own serial; it does not ask for a picture again.
    void Assign(const TUser &source);

    // "Berlin, Germany", or whichever of the two is present.
    QString Place() const;

    bool Seen = false;
    const int Serial;
    QString City;
    QString Country;
    int32_t ID = 0;
    QString Name;
    QImage Picture;
    QByteArray VideoFrame; // last JPEG frame of an operator
    int32_t Rights = 0;
    QString CachePart2; // field 17
    QString Field14;
    QString PictureFile; // field 15
    QString CachePart1;  // field 16
    bool NeedsPicture = true;
    bool IsOperator = false;
    bool Downloading = false;
};

using TUserPtr = std::shared_ptr<TUser>;

// An owning list of participants.
class TUserList {
public:
    TUserPtr FindByID(int32_t id) const;
    TUserPtr FindBySerial(int serial) const;
    int IndexOf(int32_t id) const;
    TUserPtr Get(int index) const; // raises EListError for an index out of range
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    void Add(TUserPtr user) { FItems.push_back(std::move(user)); }
    void MarkAllUnseen();
    // Returns the records that were removed.
    QList<TUserPtr> DeleteAllUnseen();
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TUserPtr> FItems;
};

// ---- Participant list payload ------------------------------------------------------------------

// One participant record of command 14, as read from the wire.
struct TUserRecord {
    int32_t ID = 0;
    QString Name;
    bool IsOperator = false;
    QString City;    // empty for "no city entered"
    QString Country; // empty for "no country entered"
    QString Field14;
    QString PictureFile;
    QString CachePart1;      // field 16
    QString CachePart2;      // field 17
    QByteArray AccountField; // field 18, a number only the own record must hold
    int32_t Rights = 0;
};

struct TUserListPacket {
    QString StartPage;
    int VoiceQuality = 2;
    int VoiceComplexity = 10;
    int VideoWidth = 320;
    int VideoHeight = 240;
    int Field6 = 0;
    int Field7 = 10;
    QList<TUserRecord> Records;
};

inline constexpr int UserListConferenceFields = 9;
inline constexpr int UserListRecordFields = 11;

// Splits and checks a whole list before anything is applied: a field that must be a decimal
// number and is not raises EUsers naming the field.
TUserListPacket ParseUserList(QByteArrayView payload);
// Decimal number of a field; raises EUsers "Invalid number in field %d of the participant list".
int32_t UserListNumber(QByteArrayView field, int fieldIndex);
