/*
 * Holds the rights table with conversions between rights masks, checkbox states and binary text.
 * It also keeps participant records with process-wide serials and lists of them, and parses the
 * participant-list payload. TUserList and its mark-and-sweep pair MarkAllUnseen/DeleteAllUnseen
 * work on shared pointers, so removed records stay valid for whoever still holds them.
 * ParseUserList splits the whole payload into fields and builds a TUserListPacket before any
 * caller applies it. A bad required number raises EUsers.
 */
#include "client/Users.h"

#include <algorithm>
#include <atomic>

#include "base/ExClasses.h"
#include "base/LogFile.h"
#include "base/WireText.h"
#include "protocol/Commands.h"

// The captions are shown in the interface language (context "TRightsList").
const std::array<TRightEntry, RightsCount> RightsTable = {{
    {QT_TRANSLATE_NOOP("TRightsList", "Text"), 0x00001},
    {QT_TRANSLATE_NOOP("TRightsList", "Voice"), 0x00004},
    {QT_TRANSLATE_NOOP("TRightsList", "Private Room Text"), 0x00100},
    {QT_TRANSLATE_NOOP("TRightsList", "Private Room Voice"), 0x00400},
    {QT_TRANSLATE_NOOP("TRightsList", "White Board"), 0x02000},
    {QT_TRANSLATE_NOOP("TRightsList", "Panoview"), 0x04000},
    {QT_TRANSLATE_NOOP("TRightsList", "Video Conferencing"), 0x00008},
    {QT_TRANSLATE_NOOP("TRightsList", "Co-Browser Control"), 0x00010},
    {QT_TRANSLATE_NOOP("TRightsList", "Annotation Tool"), 0x10000},
    {QT_TRANSLATE_NOOP("TRightsList", "Screen Pointer"), 0x20000},
    {QT_TRANSLATE_NOOP("TRightsList", "Synchronize Tools"), 0x40000},
    {QT_TRANSLATE_NOOP("TRightsList", "Download Documents"), 0x80000},
    {QT_TRANSLATE_NOOP("TRightsList", "Upload Documents"), 0x100000},
}};

// An out-of-range index is never a right. An entry counts only when all of its bits are set: mask
// 0x2001 has index 4 (0x2000) and index 0 (0x1).
bool MaskHasRight(int32_t mask, int index)
{
    if (index < 0 || index >= RightsCount)
        return false;
    const int32_t bit = RightsTable[size_t(index)].Bit;
    return (mask & bit) == bit;
}

// Adding is the same as OR here because the table's bits are all distinct: Text and White Board
// give 0x1 + 0x2000 = 0x2001.
int32_t RightsFromChecks(const std::array<bool, RightsCount> &checked)
{
    int32_t mask = 0;
    for (int i = 0; i < RightsCount; ++i)
        if (checked[size_t(i)])
            mask += RightsTable[size_t(i)].Bit;
    return mask;
}

std::array<bool, RightsCount> ChecksFromRights(int32_t mask)
{
    std::array<bool, RightsCount> checked{};
    for (int i = 0; i < RightsCount; ++i)
        checked[size_t(i)] = MaskHasRight(mask, i);
    return checked;
}

// Cast to unsigned so a negative mask prints its bit pattern; the result is zero-padded to 32
// digits.
QString RightsBinary(int32_t mask) { return QStringLiteral("%1").arg(quint32(mask), 32, 2, QLatin1Char('0')); }

// ---- TUser -------------------------------------------------------------------------------------

static std::atomic<int> UserSerialCounter{0};

// The atomic counter gives each record a serial unique in the process, starting at 1, even when
// records are made from several threads.
TUser::TUser() : Serial(++UserSerialCounter) {}

void TUser::Assign(const TUser &source)
{
    Seen = source.Seen;
    City = source.City;
    Country = source.Country;
    ID = source.ID;
    Name = source.Name;
    Picture = source.Picture;
    VideoFrame = source.VideoFrame;
    Rights = source.Rights;
    CachePart2 = source.CachePart2;
    Field14 = source.Field14;
    PictureFile = source.PictureFile;
    CachePart1 = source.CachePart1;
    IsOperator = source.IsOperator;
    // The copied picture state is taken as final, so the copy neither asks for a picture nor
    // counts as downloading.
    NeedsPicture = false;
    Downloading = false;
}

QString TUser::Place() const
{
    if (!City.isEmpty() && !Country.isEmpty())
        return City + QStringLiteral(", ") + Country;
    return City.isEmpty() ? Country : City;
}

// ---- TUserList ---------------------------------------------------------------------------------

TUserPtr TUserList::FindByID(int32_t id) const
{
    for (const TUserPtr &u : FItems)
        if (u->ID == id)
            return u;
    return nullptr;
}

TUserPtr TUserList::FindBySerial(int serial) const
{
    for (const TUserPtr &u : FItems)
        if (u->Serial == serial)
            return u;
    return nullptr;
}

int TUserList::IndexOf(int32_t id) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ID == id)
            return int(i);
    return -1;
}

TUserPtr TUserList::Get(int index) const
{
    CheckListIndex(index, qsizetype(FItems.size()));
    return FItems[size_t(index)];
}

void TUserList::MarkAllUnseen()
{
    for (const TUserPtr &u : FItems)
        u->Seen = false;
}

QList<TUserPtr> TUserList::DeleteAllUnseen()
{
    QList<TUserPtr> removed;
    // The stable partition moves seen records to the front in their old order. The unseen tail is
    // returned to the caller before it is erased, so those records outlive the list.
    auto keep = std::stable_partition(FItems.begin(), FItems.end(), [](const TUserPtr &u) { return u->Seen; });
    for (auto it = keep; it != FItems.end(); ++it)
        removed.append(*it);
    FItems.erase(keep, FItems.end());
    return removed;
}

// ---- Participant list payload ------------------------------------------------------------------

int32_t UserListNumber(QByteArrayView field, int fieldIndex)
{
    bool ok = false;
    // Surrounding whitespace is allowed; an empty or non-numeric field fails and raises EUsers
    // with the field's index.
    const int32_t value = QByteArrayView(field).trimmed().toInt(&ok, 10);
    if (!ok)
        throw EUsers(FormatText(QStringLiteral("Invalid number in field %d of the participant list"), {fieldIndex}));
    return value;
}

static int NumberOr(QByteArrayView field, int fallback)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

// Missing conference fields are padded as empty views, so a short payload still reaches every
// index. Required numbers among them then raise EUsers.
TUserListPacket ParseUserList(QByteArrayView payload)
{
    QList<QByteArrayView> f;
    qsizetype start = 0;
    for (qsizetype i = 0; i < payload.size(); ++i)
        if (payload[i] == FieldSeparator) {
            f.append(payload.sliced(start, i - start));
            start = i + 1;
        }
    f.append(payload.sliced(start));
    while (f.size() < UserListConferenceFields)
        f.append(QByteArrayView());

    TUserListPacket list;
    list.StartPage = WireText(f[1]);
    // Voice settings fall back to 2 and 10 when unreadable; the video size and field 7 must be
    // numbers and are clamped into range, e.g. a width of 1000 becomes 720.
    list.VoiceQuality = NumberOr(f[2], 2);
    list.VoiceComplexity = NumberOr(f[3], 10);
    list.VideoWidth = std::clamp(UserListNumber(f[4], 4), 160, 720);
    list.VideoHeight = std::clamp(UserListNumber(f[5], 5), 120, 540);
    list.Field6 = UserListNumber(f[6], 6);
    list.Field7 = std::clamp(UserListNumber(f[7], 7), 10, 75);

    // Integer division drops an incomplete trailing record: 9 + 2*11 + 5 = 36 fields give 2
    // records.
    const qsizetype count = (f.size() - UserListConferenceFields) / UserListRecordFields;
    list.Records.reserve(count);
    for (qsizetype k = 0; k < count; ++k) {
        const int base = int(UserListConferenceFields + k * UserListRecordFields);
        TUserRecord r;
        r.ID = UserListNumber(f[base], base);
        r.Name = WireText(f[base + 1]);
        r.IsOperator = f[base + 2] == "1";
        r.City = WireText(f[base + 3]);
        if (r.City == QLatin1String("no city entered"))
            r.City.clear();
        r.Country = WireText(f[base + 4]);
        if (r.Country == QLatin1String("no country entered"))
            r.Country.clear();
        r.Field14 = WireText(f[base + 5]);
        r.PictureFile = WireText(f[base + 6]);
        r.CachePart1 = WireText(f[base + 7]);
        r.CachePart2 = WireText(f[base + 8]);
        r.AccountField = f[base + 9].toByteArray();
        // The mask is four raw bytes; a shorter field reads as if padded with zero bytes.
        const QByteArrayView mask = f[base + 10];
        uint32_t rights = 0;
        // Little-endian: bytes 0x01, 0x20 give 0x2001; a single byte 0x05 gives 0x5.
        for (qsizetype b = 0; b < std::min<qsizetype>(4, mask.size()); ++b)
            rights |= uint32_t(uint8_t(mask[b])) << (8 * b);
        r.Rights = int32_t(rights);
        list.Records.append(std::move(r));
    }
    return list;
}
