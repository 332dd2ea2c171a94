/*
 * Tests the participant side of the client: rights masks and their menu entries, parsing of the
 * user list payload, presence notices, the picture cache, and TParticipants against a reference
 * server started per test with preset users. The server tests log clients in through
 * TPeopleClient. Its TParticipants holds the Users and Operators lists, the global rights and the
 * own record, and the tests wait with WaitUntil for lists and rights that arrive asynchronously.
 * Several tests call ApplyUserList or ApplyRights directly with payloads built by MakeUserList and
 * MakeRecord, to reach cases the server does not send. They check that a refused list changes
 * nothing.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "base/Messages.h"
#include "client/UserPictures.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"

namespace {
// Returns a copy of the record with one field replaced, for building broken records out of
// MakeRecord.
QList<QByteArray> With(QList<QByteArray> record, int field, const QByteArray &value)
{
    record[field] = value;
    return record;
}
} // namespace

// ---- Rights arithmetic --------------------------------------------------------------------------

TEST(Rights, EntriesAreCheckedOnlyWhenAllTheirBitsAreSet)
{
    EXPECT_TRUE(ChecksFromRights(0x0001)[riText]);
    EXPECT_FALSE(ChecksFromRights(0x0000)[riText]);
    // Every entry names its own bit; the list round-trips the meaningful bits of any mask.
    int32_t all = 0;
    for (int i = 0; i < RightsCount; ++i) {
        // No two entries share a bit: each entry's bit must still be absent from the running
        // union.
        EXPECT_EQ(all & RightsTable[size_t(i)].Bit, 0) << i;
        all |= RightsTable[size_t(i)].Bit;
        // The right holds when the mask has the entry's bit, and not in the complement, which
        // lacks it.
        EXPECT_TRUE(MaskHasRight(RightsTable[size_t(i)].Bit, i));
        EXPECT_FALSE(MaskHasRight(~RightsTable[size_t(i)].Bit, i));
    }
    // Bits outside the table are lost on the way through the check list, so the round trip gives
    // mask & all, for an all-ones mask as well.
    for (int32_t mask : {0, 0x1, 0x5, 0x2001, 0x1FFFFF, int32_t(0xFFFFFFFF), 0x8000})
        EXPECT_EQ(RightsFromChecks(ChecksFromRights(mask)), mask & all) << mask;
    EXPECT_FALSE(MaskHasRight(-1, RightsCount)) << "no entry beyond the list";
    // RightsBinary writes all 32 bits, most significant first and padded with zeros, so the sign
    // bit shows as the leading 1.
    EXPECT_EQ(RightsBinary(5), QString(29, QLatin1Char('0')) + QStringLiteral("101"));
    EXPECT_EQ(RightsBinary(int32_t(0x80000000)), QStringLiteral("1") + QString(31, QLatin1Char('0')));
}

// ---- Participant list payload -------------------------------------------------------------------

TEST(UserListPayload, EveryFieldOfARecord)
{
    // Eleven fields in record order: ID, name, operator flag, city, country, Field14, picture
    // file, the two cache parts, the account field, and the rights mask as raw bytes.
    QList<QByteArray> rec = {"17",
                             "Anna",
                             "1",
                             "Berlin",
                             "Germany",
                             "f14",
                             "anna.png",
                             "p16",
                             "p17",
                             "4242",
                             QByteArray("\x01\x20\x10\x00", 4)};
    const TUserListPacket list = ParseUserList(
        MakeUserList({rec, MakeRecord(18, "Bob", false)}, {"", "http://s/", "3", "7", "1000", "50", "5", "99", "x"}));
    EXPECT_EQ(list.StartPage, QStringLiteral("http://s/"));
    EXPECT_EQ(list.VoiceQuality, 3);
    EXPECT_EQ(list.VoiceComplexity, 7);
    EXPECT_EQ(list.VideoWidth, 720) << "clamped to 160..720";
    EXPECT_EQ(list.VideoHeight, 120) << "clamped to 120..540";
    EXPECT_EQ(list.Field7, 75) << "clamped to 10..75";
    ASSERT_EQ(list.Records.size(), 2);
    const TUserRecord &a = list.Records[0];
    EXPECT_EQ(a.ID, 17);
    EXPECT_EQ(a.Name, QStringLiteral("Anna"));
    EXPECT_TRUE(a.IsOperator);
    EXPECT_EQ(a.City, QStringLiteral("Berlin"));
    EXPECT_EQ(a.Country, QStringLiteral("Germany"));
    EXPECT_EQ(a.Field14, QStringLiteral("f14"));
    EXPECT_EQ(a.PictureFile, QStringLiteral("anna.png"));
    EXPECT_EQ(a.CachePart1, QStringLiteral("p16"));
    EXPECT_EQ(a.CachePart2, QStringLiteral("p17"));
    EXPECT_EQ(a.AccountField, QByteArray("4242"));
    // The four mask bytes are read least significant first, so 01 20 10 00 gives 0x00102001.
    EXPECT_EQ(a.Rights, 0x00102001);
    const TUserRecord &b = list.Records[1];
    EXPECT_FALSE(b.IsOperator);
    EXPECT_TRUE(b.City.isEmpty()) << "\"no city entered\" is no city";
    EXPECT_TRUE(b.Country.isEmpty());
    EXPECT_EQ(b.Rights, 0x1);
}

TEST(UserListPayload, LenientAndStrictNumbers)
{
    // Voice quality and complexity fall back; the other numbers must be numbers.
    const TUserListPacket lenient = ParseUserList(MakeUserList({}, {"", "", "high", "", "320", "240", "1", "40", ""}));
    EXPECT_EQ(lenient.VoiceQuality, 2);
    EXPECT_EQ(lenient.VoiceComplexity, 10);
    EXPECT_TRUE(lenient.Records.isEmpty());

    const QList<QByteArray> good = {"", "", "2", "10", "320", "240", "1", "40", ""};
    // Trailing letters in any of conference fields 4 to 7 throw EUsers.
    for (int field : {4, 5, 6, 7}) {
        QList<QByteArray> conf = good;
        conf[field] = "12a";
        EXPECT_THROW(ParseUserList(MakeUserList({}, conf)), EUsers) << field;
    }
    // An empty ID, one with letters, or one too large for 32 bits throws EUsers even when it is in
    // a later record.
    for (const QByteArray &id : {QByteArray(""), QByteArray("x1"), QByteArray("99999999999")})
        EXPECT_THROW(ParseUserList(MakeUserList({MakeRecord(1, "a", false), With(MakeRecord(2, "b", false), 0, id)})),
                     EUsers)
            << id.toStdString();
    // A broken account number is only a fault in the own record, which ParseUserList does not know.
    EXPECT_NO_THROW(ParseUserList(MakeUserList({MakeRecord(1, "a", false, 1, {}, "n/a")})));
}

TEST(UserListPayload, IncompleteTailAndShortMask)
{
    QByteArray payload = MakeUserList({MakeRecord(1, "a", false)});
    // Three fields of a started record follow the last complete one; they are dropped without an
    // error.
    payload += "\xFF"
               "2\xFF"
               "b\xFF"
               "0"; // a record cut short is not a record
    EXPECT_EQ(ParseUserList(payload).Records.size(), 1);

    QList<QByteArray> rec = MakeRecord(3, "c", false);
    // A one-byte rights mask still counts, so the byte 5 gives 5.
    rec[10] = QByteArray("\x05", 1);
    EXPECT_EQ(ParseUserList(MakeUserList({rec})).Records[0].Rights, 5);
    EXPECT_THROW(ParseUserList(QByteArray()), EUsers) << "the video size is missing";
}

TEST(Presence, OnlyTheFirstTwoPlainPlaceholdersAreFilled)
{
    struct Case {
        const char *pattern;
        const char *expected;
    } cases[] = {
        {"%s <B>ann</B> %s", "A <B>ann</B> B"},
        {"%s <B>50%% off</B> %s", "A <B>50% off</B> B"},
        {"%s %d %x %999999999s %s %s", "A %d %x %999999999s B %s"},
        {"no places", "no places"},
        {"%", "%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FillPresence(QString::fromLatin1(c.pattern), QStringLiteral("A"), QStringLiteral("B")),
                  QString::fromLatin1(c.expected))
            << c.pattern;
}

// ---- Pictures -----------------------------------------------------------------------------------

TEST(PictureCache, NamesStayInTheFolderAndAddressesStayInTheirPath)
{
    TUser u;
    u.PictureFile = QStringLiteral("anna.png");
    u.CachePart1 = QStringLiteral("1001");
    u.CachePart2 = QStringLiteral("7");
    // The cache name is CachePart1, a dash, CachePart2 and the picture file name, inside the given
    // folder.
    EXPECT_EQ(PictureCacheFile(u, QStringLiteral("/c")), QStringLiteral("/c/1001-7anna.png"));
    // A picture name holding a slash, a backslash or .. gives an empty path instead of one outside
    // the folder.
    for (const char *bad : {"../x.png", "a/b.png", "..", "a\\b.png"}) {
        TUser v = TUser();
        v.Assign(u);
        v.PictureFile = QString::fromLatin1(bad);
        EXPECT_TRUE(PictureCacheFile(v, QStringLiteral("/c")).isEmpty()) << bad;
    }
    TUser w;
    w.Assign(u);
    // The cache parts are checked the same way.
    w.CachePart2 = QStringLiteral("/../../etc/");
    EXPECT_TRUE(PictureCacheFile(w, QStringLiteral("/c")).isEmpty());

    u.PictureFile = QStringLiteral("../a b?.png");
    u.IsOperator = true;
    // Operators' pictures lie under uploads/operators and users' under uploads/users. The name is
    // percent-encoded, so ../ becomes ..%2F and stays one path segment.
    EXPECT_EQ(PictureUrl(QStringLiteral("http://h"), u),
              QStringLiteral("http://h/uploads/operators/..%2Fa%20b%3F.png"));
    u.IsOperator = false;
    u.PictureFile = QStringLiteral("u.gif");
    EXPECT_EQ(PictureUrl(QStringLiteral("http://h"), u), QStringLiteral("http://h/uploads/users/u.gif"));
}

TEST(PictureCache, ScramblingIsReversibleAndKeyedBySize)
{
    const QByteArray plain("\x89PNG\r\n\x1a\n some picture bytes", 27);
    // ScramblePicture is its own inverse: applying it twice returns the input.
    const QByteArray once = ScramblePicture(plain);
    EXPECT_NE(once, plain);
    EXPECT_EQ(ScramblePicture(once), plain);
    EXPECT_NE(ScramblePicture(plain + 'x').left(plain.size()), once) << "the key depends on the size";

    QTemporaryDir dir;
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
    }
    // The sub folder does not exist yet, so WriteCachedPicture has to create it.
    const QString file = dir.path() + QStringLiteral("/sub/1-2p.png");
    ASSERT_TRUE(WriteCachedPicture(file, png));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_NE(raw.readAll(), png) << "stored scrambled";
    // Reading unscrambles the file and decodes it by the format of the name given, not by the
    // file's own name.
    EXPECT_EQ(ReadCachedPicture(file, QStringLiteral("p.png")).size(), QSize(12, 9));
    EXPECT_TRUE(ReadCachedPicture(file, QStringLiteral("p.gif")).isNull()) << "decoded by the name's format";
    EXPECT_TRUE(DecodePicture("not a picture", QStringLiteral("x.png")).isNull());
}

// ---- Against the reference server ---------------------------------------------------------------

namespace {

class ParticipantsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTestConfig config;
        config.Server["GeneratePictures"] = "true";
        ASSERT_TRUE(StartServer(
            server, config,
            {{"u1", {{"City", "Berlin"}, {"Country", "Germany"}, {"Picture", "u1.png"}, {"AccountNumber", "501"}}},
             {"op1", {{"City", "Madrid"}, {"AccountNumber", "77"}}}}));
        Messages().SetBasicURL(QStringLiteral("http://127.0.0.1:%1").arg(server.WebPort));
        ASSERT_TRUE(cache.isValid());
    }
    void TearDown() override { Messages().SetBasicURL(QString()); }

    std::unique_ptr<TPeopleClient> Client(const QString &name, bool op)
    {
        auto c = std::make_unique<TPeopleClient>(server.Port, name, op);
        // Each client's pictures are cached in this test's temporary folder.
        c->People->PictureFolder = cache.path();
        return c;
    }

    TServerProcess server;
    QTemporaryDir cache;
};

} // namespace

TEST_F(ParticipantsTest, ListsFromTheServerFillBothGridsAndTheOwnRecord)
{
    auto op = Client(QStringLiteral("op1"), true);
    QSignalSpy own(op->People, &TParticipants::OwnRecordChanged);
    QSignalSpy start(op->People, &TParticipants::StartPageReceived);
    QSignalSpy voice(op->People, &TParticipants::VoiceSettingsReceived);
    ASSERT_TRUE(op->Login());
    auto user = Client(QStringLiteral("u1"), false);
    ASSERT_TRUE(user->Login());
    // The lists arrive after login, so wait until the operator's list shows the user.
    ASSERT_TRUE(WaitUntil([&] { return op->People->Users.Count() == 1; }));

    TParticipants &p = *op->People;
    ASSERT_EQ(p.Operators.Count(), 1);
    const TUserPtr me = p.Operators.Get(0);
    // The own record of an operator is its entry in Operators.
    EXPECT_EQ(p.OwnUser(), me);
    EXPECT_EQ(me->Name, QStringLiteral("op1"));
    EXPECT_EQ(me->Place(), QStringLiteral("Madrid"));
    // AccountID comes from the own record's account field, 77 as configured for op1.
    EXPECT_EQ(op->Conf->Protocol().AccountID, 77);
    ASSERT_GE(own.size(), 1);
    EXPECT_EQ(own.last().at(1).toString(), QStringLiteral("Madrid"));
    EXPECT_EQ(start.size(), 1) << "the start page is taken once";
    ASSERT_GE(voice.size(), 2);
    EXPECT_TRUE(voice.first().at(2).toBool()) << "the first list creates the encoder";
    EXPECT_FALSE(voice.last().at(2).toBool());
    // The voice settings also set the protocol to 8000 Hz with one channel.
    EXPECT_EQ(op->Conf->Protocol().SampleRate, 8000);
    EXPECT_EQ(op->Conf->Protocol().Channels, 1);

    const TUserPtr u1 = p.Users.Get(0);
    EXPECT_EQ(u1->Name, QStringLiteral("u1"));
    // Place joins city and country with a comma; op1 has no country, so only its city shows.
    EXPECT_EQ(u1->Place(), QStringLiteral("Berlin, Germany"));
    EXPECT_FALSE(u1->IsOperator);
    EXPECT_EQ(u1->PictureFile, QStringLiteral("u1.png"));
    EXPECT_EQ(u1->CachePart1, QStringLiteral("1001"));
    EXPECT_EQ(p.FindByID(u1->ID), u1);
    EXPECT_EQ(p.FindBySerial(u1->Serial), u1);
    // ParticipantCount counts both lists, here the operator and the user.
    EXPECT_EQ(op->Conf->ParticipantCount, 2);
    EXPECT_EQ(user->Conf->Protocol().AccountID, 501);

    // The log must hold the list processing markers and, for each user, a rights line with the
    // mask in binary and decimal.
    const QString log = TestLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Begin process user list")));
    EXPECT_TRUE(log.contains(QStringLiteral("End process user list")));
    EXPECT_TRUE(log.contains(QStringLiteral("Conference audio quality: ")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("(ID: %1) Rights: %2 (%3)").arg(u1->ID).arg(RightsBinary(u1->Rights)).arg(u1->Rights)));

    // The user's picture arrives, is cached scrambled, and is not fetched again.
    ASSERT_TRUE(WaitUntil([&] { return !u1->Picture.isNull(); }));
    EXPECT_FALSE(u1->Downloading);
    const QString cached = PictureCacheFile(*u1, cache.path());
    EXPECT_TRUE(QFile::exists(cached));
    EXPECT_FALSE(ReadCachedPicture(cached, u1->PictureFile).isNull());

    // The one who leaves is removed from the list.
    QSignalSpy applied(op->People, &TParticipants::UserListApplied);
    ASSERT_TRUE(user->LogoutAndWait());
    ASSERT_TRUE(WaitUntil([&] { return p.Users.IsEmpty(); }));
    ASSERT_FALSE(applied.isEmpty());
    // UserListApplied carries the records a list removed, here only u1.
    const auto left = applied.last().at(0).value<QList<TUserPtr>>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first(), u1);
    EXPECT_EQ(op->Conf->ParticipantCount, 1);
    // The presence notice of the one who left.
    EXPECT_TRUE(WaitUntil([&] {
        // The notice is sMemberTxt, the name in bold, then sUserLoggedOut.
        return op->View.Chat.contains(
            QStringLiteral("%1 <B>u1</B> %2").arg(Msg(TMsg::sMemberTxt), Msg(TMsg::sUserLoggedOut)));
    }));

    // Logging out empties the lists and forgets the rights.
    ASSERT_TRUE(op->LogoutAndWait());
    // The lists and the rights clear once the logout has been handled, so this is polled.
    EXPECT_TRUE(WaitUntil([&] { return p.Operators.IsEmpty() && p.GlobalRights() == 0; }));
    EXPECT_EQ(p.OwnUser(), nullptr);
    EXPECT_FALSE(p.HasRight(riText));
}

TEST_F(ParticipantsTest, PresenceNoticeOfAJoiningParticipant)
{
    auto a = Client(QStringLiteral("u2"), false);
    ASSERT_TRUE(a->Login());
    auto b = Client(QStringLiteral("u3"), false);
    ASSERT_TRUE(b->Login());
    EXPECT_TRUE(WaitUntil([&] {
        return a->View.Chat.contains(
            QStringLiteral("%1 <B>u3</B> %2").arg(Msg(TMsg::sMemberTxt), Msg(TMsg::sUserLoggedIn)));
    }));
    EXPECT_FALSE(b->View.Chat.join('\n').contains(QStringLiteral("<B>u3</B>"))) << "not to the one who joins";
}

TEST_F(ParticipantsTest, RightsFromTheServerAndTheOperatorsArithmetic)
{
    auto op = Client(QStringLiteral("op1"), true);
    ASSERT_TRUE(op->Login());
    auto user = Client(QStringLiteral("u1"), false);
    ASSERT_TRUE(user->Login());
    ASSERT_TRUE(WaitUntil([&] { return op->People->Users.Count() == 1; }));
    TParticipants &p = *op->People;
    TParticipants &u = *user->People;

    // An operator never has a right withheld.
    for (int i = 0; i < RightsCount; ++i)
        EXPECT_TRUE(p.HasRight(i)) << i;

    // Global 0x0001 (from "all"), then the user's own mask 0x2001, then global 0x0005.
    auto setGlobal = [&](int32_t mask) {
        // Waits for the operator's global mask and for a rise in the user client's Rights counter,
        // so each change has reached the user before the next one is sent.
        const int before = user->Rights;
        EXPECT_EQ(p.EditGlobalRights(mask), TParticipants::TRightsEdit::Sent);
        ASSERT_TRUE(WaitUntil([&] { return p.GlobalRights() == mask && user->Rights > before; }));
    };
    setGlobal(0x0001);
    EXPECT_EQ(u.GlobalRights(), 0x0001);
    EXPECT_TRUE(u.HasRight(riText));
    EXPECT_FALSE(u.HasRight(riVoice));
    // Without the Voice right, Talk stays off whatever the three flags say.
    EXPECT_FALSE(u.SessionControls(true, {true, true, false}).Talk);
    EXPECT_TRUE(u.SessionControls(true).Send);

    QSignalSpy individual(op->People, &TParticipants::IndividualRightsReceived);
    // The menu has one entry per right, and each caption offers the opposite of the user's current
    // state: Text is on, so it offers Disable; White Board is off, so it offers Enable.
    const auto menu = p.IndividualRightsMenu(*p.Users.Get(0));
    ASSERT_EQ(menu.size(), RightsCount);
    EXPECT_EQ(menu[riText].Caption, Msg(TMsg::sDisable) + QStringLiteral(" Text"));
    EXPECT_EQ(menu[riWhiteBoard].Caption, Msg(TMsg::sEnable) + QStringLiteral(" White Board"));
    // Toggling White Board gives the user the mask 0x2001, which that user's client then shows as
    // its global rights.
    p.ToggleIndividualRight(*p.Users.Get(0), riWhiteBoard);
    ASSERT_TRUE(WaitUntil([&] { return p.Users.Get(0)->Rights == 0x2001 && u.GlobalRights() == 0x2001; }));
    EXPECT_GE(individual.size(), 1);
    EXPECT_EQ(p.GlobalRights(), 0x0001) << "an individual mask leaves the global one alone";

    QSignalSpy voiceTip(user->People, &TParticipants::VoiceTipWanted);
    setGlobal(0x0005);
    // Going from 0x0001 to 0x0005 sets bit 0x0004, which is added to the user's 0x2001 to give
    // 0x2005.
    EXPECT_EQ(p.Users.Get(0)->Rights, 0x2005) << "the changed bit goes into every user's mask";
    ASSERT_TRUE(WaitUntil([&] { return u.GlobalRights() == 0x2005; }));
    EXPECT_EQ(voiceTip.size(), 1) << "the user just received the Voice right";
    EXPECT_TRUE(u.HasRight(riVoice));
    EXPECT_TRUE(u.SessionControls(true, {true, false, false}).Talk);
    EXPECT_FALSE(u.SessionControls(false).Send);

    // Taking the recording permission away concerns users only.
    setGlobal(0x0005 | NoRecordingBit);
    // The operator keeps Record; only the user loses it.
    EXPECT_TRUE(p.SessionControls(true).Record);
    ASSERT_TRUE(WaitUntil([&] { return u.GlobalRights() & NoRecordingBit; }));
    EXPECT_FALSE(u.SessionControls(true).Record);

    // A user's click in the rights list is undone.
    EXPECT_EQ(u.EditGlobalRights(0x1FFFFF), TParticipants::TRightsEdit::Undone);
    // The user's list mask is put back to the rights that user currently has.
    EXPECT_EQ(u.ListMask(), u.GlobalRights());
    EXPECT_EQ(u.GlobalRights() & ~NoRecordingBit, 0x2005);

    // While a change waits for the server a second one is refused.
    EXPECT_EQ(p.EditGlobalRights(0x0001), TParticipants::TRightsEdit::Sent);
    EXPECT_TRUE(p.RightsChangeWaiting());
    // The second request is refused, and the operator's list mask is put back as well.
    EXPECT_EQ(p.EditGlobalRights(0x0000), TParticipants::TRightsEdit::InProgress);
    EXPECT_EQ(p.ListMask(), p.GlobalRights());
    ASSERT_TRUE(WaitUntil([&] { return !p.RightsChangeWaiting(); }));
    EXPECT_EQ(p.GlobalRights(), 0x0001);
    // Asking for the mask already in force sends nothing.
    EXPECT_EQ(p.EditGlobalRights(0x0001), TParticipants::TRightsEdit::Unchanged);
}

TEST_F(ParticipantsTest, MalformedRightsAndListsChangeNothing)
{
    auto user = Client(QStringLiteral("u2"), false);
    ASSERT_TRUE(user->Login());
    TParticipants &p = *user->People;
    const int32_t conf = user->Conf->WindowConfID;
    const int32_t before = p.GlobalRights();
    // Three bytes are too short for a rights mask, so the packet is logged and ignored.
    p.ApplyRights(conf, 0, QByteArray("\x00\x00\x00", 3));
    EXPECT_EQ(p.GlobalRights(), before);
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Rights packet of 3 bytes ignored")));

    // Crafted lists: the client is u2 (a user).
    const int32_t ownID = user->Conf->Protocol().OwnUserID();
    // The own record's account field 12 sets AccountID; record 900 is a user and 901 an operator.
    const QByteArray first = MakeUserList(
        {MakeRecord(ownID, "u2", false, 1, {}, "12"), MakeRecord(900, "mia", false), MakeRecord(901, "max", true)});
    p.ApplyUserList(first);
    ASSERT_EQ(p.Users.Count(), 2);
    ASSERT_EQ(p.Operators.Count(), 1);
    const TUserPtr mia = p.Users.FindByID(900);
    const TUserPtr max = p.Operators.FindByID(901);
    EXPECT_EQ(user->Conf->Protocol().AccountID, 12);

    QSignalSpy rejected(user->People, &TParticipants::UserListRejected);
    // In the first list a later record has a bad ID; in the second the own account field is not a
    // number. Either fault refuses the whole list, including the new record 902.
    const QList<QList<QByteArray>> broken[] = {
        {MakeRecord(ownID, "u2", false), MakeRecord(902, "new", false), With(MakeRecord(0, "x", false), 0, "9x")},
        {MakeRecord(ownID, "u2", false, 1, {}, "twelve"), MakeRecord(902, "new", false)},
    };
    for (const auto &records : broken) {
        EXPECT_THROW(p.ApplyUserList(MakeUserList(records)), EUsers);
        EXPECT_EQ(p.Users.Count(), 2);
        EXPECT_EQ(p.Users.FindByID(902), nullptr) << "nothing of a refused list is applied";
        EXPECT_EQ(p.Users.FindByID(900), mia);
        EXPECT_EQ(user->Conf->Protocol().AccountID, 12);
    }
    // Through the dispatch the refusal is reported, not thrown into the event loop.
    QList<QList<QByteArray>> bad = {MakeRecord(ownID, "u2", false), MakeRecord(1, "x", false)};
    bad[1][0] = "one";
    // Calls the command handler directly, as if a packet had arrived, with a list whose second ID
    // is not a number.
    user->Conf->JxVeskClient1CommandReceived(conf, cmdUserList, MakeUserList(bad), ownID);
    EXPECT_EQ(rejected.size(), 1);

    // Someone else's broken account number is no fault; mia changed only her role.
    p.ApplyUserList(MakeUserList({MakeRecord(ownID, "u2", false, 1, {}, "12"), MakeRecord(900, "mia", true, 1, {}, "?"),
                                  MakeRecord(901, "max", true)}));
    EXPECT_EQ(p.Users.FindByID(900), nullptr);
    const TUserPtr miaOp = p.Operators.FindByID(900);
    ASSERT_NE(miaOp, nullptr);
    EXPECT_NE(miaOp, mia) << "created anew in the operator list";
    EXPECT_EQ(p.Operators.FindByID(901), max) << "the others keep their records";
    EXPECT_EQ(p.Operators.Count(), 2);
    EXPECT_EQ(p.Users.Count(), 1);
}

TEST_F(ParticipantsTest, PicturesThatFailOrMayNotBeFetched)
{
    auto user = Client(QStringLiteral("u3"), false);
    ASSERT_TRUE(user->Login());
    TParticipants &p = *user->People;
    const int32_t ownID = user->Conf->Protocol().OwnUserID();
    QSignalSpy pictures(user->People, &TParticipants::PicturesChanged);
    // Builds a list of the own record and record 950 with the given picture name.
    auto list = [&](const QByteArray &picture) {
        return MakeUserList({MakeRecord(ownID, "u3", false), MakeRecord(950, "gone", false, 1, picture)});
    };
    p.ApplyUserList(list("missing.png"));
    const TUserPtr gone = p.Users.FindByID(950);
    ASSERT_NE(gone, nullptr);
    // ApplyUserList starts the download at once; the server has no such picture, so it fails and
    // PicturesChanged is emitted.
    EXPECT_TRUE(gone->Downloading);
    ASSERT_TRUE(pictures.wait(10000));
    EXPECT_FALSE(gone->Downloading);
    EXPECT_TRUE(gone->PictureFile.isEmpty()) << "a failed download clears the name";
    EXPECT_TRUE(gone->Picture.isNull());

    // The next list names the picture again; it is not fetched again in this session.
    p.ApplyUserList(list("missing.png"));
    // The failed name is remembered, so the same list does not start another download.
    EXPECT_FALSE(gone->Downloading);
    // Names that would leave the cache folder are never fetched.
    p.ApplyUserList(list("../../escape.png"));
    EXPECT_FALSE(gone->Downloading);
    // No name, no download.
    p.ApplyUserList(list({}));
    EXPECT_FALSE(gone->Downloading);
    // Without "DisplayUserPics" nothing is fetched.
    p.DisplayUserPics = false;
    p.ApplyUserList(MakeUserList({MakeRecord(ownID, "u3", false), MakeRecord(951, "other", false, 1, "u1.png")}));
    EXPECT_FALSE(p.Users.FindByID(951)->Downloading);
    // The cache folder stays empty, since the failed download left no file either.
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::Files).size(), 0);
}

TEST_F(ParticipantsTest, OperatorDismissesAUser)
{
    auto op = Client(QStringLiteral("op2"), true);
    ASSERT_TRUE(op->Login());
    auto user = Client(QStringLiteral("u1"), false);
    ASSERT_TRUE(user->Login());
    ASSERT_TRUE(WaitUntil([&] { return op->People->Users.Count() == 1; }));
    const TUserPtr u1 = op->People->Users.Get(0);

    // Answer is what the confirmation question returns; on no, DismissUsers returns false.
    op->View.Answer = false;
    EXPECT_FALSE(op->People->DismissUsers({u1}));
    ASSERT_EQ(op->View.Questions.size(), 1);
    EXPECT_EQ(op->View.Questions.first(), MsgFmt(TMsg::sBanUser, QStringLiteral("u1")));
    EXPECT_FALSE(user->People->DismissUsers({u1})) << "users dismiss nobody";

    op->View.Answer = true;
    EXPECT_TRUE(op->People->DismissUsers({u1}));
    // The dismissed user's client receives cmdDismiss as a refusal, and the user then leaves the
    // operator's list.
    ASSERT_TRUE(WaitUntil([&] { return user->View.Refusals.contains(cmdDismiss); }));
    EXPECT_TRUE(WaitUntil([&] { return op->People->Users.IsEmpty(); }));
}
