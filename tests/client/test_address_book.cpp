/*
 * Covers the mail invitation and address book client code. The pure tests check the invitation
 * payload, the user-name characters, the request bodies, reply parsing and where the pass is read
 * from. The server test sends invitations through a logged-in operator, which fills the operator's
 * address book. It then runs TAddressBookRequests against the server's web port: it loads, refuses
 * bad input, sends a mail, deletes an entry, and fails with a wrong pass and with an unreachable
 * site.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "base/Messages.h"
#include "client/AddressBook.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"

TEST(MailInvitation, PayloadAndUserNames)
{
    TMailInvitation inv{QStringLiteral(" anna_1 "),     QStringLiteral("anna@example.org "),
                        QStringLiteral("Berlin, BE"),   QString(),
                        QStringLiteral("Hi & welcome"), false};
    // The name and email are trimmed and the city is percent-encoded (comma %2C, space %20). A
    // trailing zero byte ends the payload, which makes 41 bytes.
    EXPECT_EQ(MailInvitationPayload(inv), QByteArray("anna_1\xFF"
                                                     "anna@example.org\xFF"
                                                     "Berlin%2C%20BE\xFF\xFF\0",
                                                     41))
        << "an empty country is empty text between its separators; an untouched memo sends nothing";
    inv.MessageEdited = true;
    // Once edited, the memo is percent-encoded into the last field.
    EXPECT_TRUE(MailInvitationPayload(inv).endsWith(QByteArray("\xFFHi%20%26%20welcome\0", 20)));
    // Only ASCII letters, digits and underscore are name characters.
    for (QChar c : QStringLiteral("aZ09_"))
        EXPECT_TRUE(IsUserNameCharacter(c)) << QString(c).toStdString();
    for (QChar c : QStringLiteral(" -.@\u00e4"))
        EXPECT_FALSE(IsUserNameCharacter(c)) << QString(c).toStdString();
}

TEST(AddressBookPayloads, BodiesRepliesAndThePass)
{
    // Flag is 1, 2 or 3 for Load, Delete and Send, and language is the last argument plus one (0
    // gives 1, 2 gives 3, 4 gives 5). Each list ID is followed by "|". Content stays empty unless
    // the fifth argument is true.
    EXPECT_EQ(AddressBookBody(TAddressBookRequest::Load, {}, {}, {}, false, 77, "vltabk", 0),
              QByteArray("OpID=77&Pass=vltabk&Flag=1&language=1"));
    EXPECT_EQ(AddressBookBody(TAddressBookRequest::Delete, {1, 22}, {}, {}, false, 77, "vltabk", 2),
              QByteArray("List=1|22|&OpID=77&Pass=vltabk&Flag=2&language=3"));
    EXPECT_EQ(AddressBookBody(TAddressBookRequest::Send, {5}, "Hi there", "ignored", false, 7, "vltabk", 4),
              QByteArray("List=5|&Subject=Hi%20there&Content=&OpID=7&Pass=vltabk&Flag=3&language=5"));
    EXPECT_EQ(AddressBookBody(TAddressBookRequest::Send, {5}, "S", "a&b=c", true, 7, "vltabk", 0),
              QByteArray("List=5|&Subject=S&Content=a%26b%3Dc&OpID=7&Pass=vltabk&Flag=3&language=1"));

    const QList<TAddressBookEntry> expected = {{1, "a", "a@x"}, {2, "b", "b@y"}};
    // A reply must start with OK. The first record may share its line after "OK|", CRLF endings
    // work, and empty or unparsable lines are skipped.
    EXPECT_EQ(ParseAddressBook("OK\n1|a|a@x\n2|b|b@y\n"), expected);
    EXPECT_EQ(ParseAddressBook("OK|1|a|a@x\r\n2|b|b@y\r\n"), expected);
    EXPECT_EQ(ParseAddressBook("OK\nx|bad\n1|a|a@x\n\n2|b|b@y\n"), expected) << "broken lines are skipped";
    EXPECT_TRUE(ParseAddressBook("ERROR: not allowed").isEmpty());
    EXPECT_TRUE(ParseAddressBook("OK").isEmpty());

    QTemporaryDir dir;
    QSettings settings(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat);
    // A missing key and a null settings object both fall back to the same default pass.
    EXPECT_EQ(AddressBookPass(&settings), QStringLiteral("vltabk"));
    EXPECT_EQ(AddressBookPass(nullptr), QStringLiteral("vltabk"));
    settings.setValue(QStringLiteral("TAddressBookDlg/AddressBookPass"), QStringLiteral("qwerty"));
    EXPECT_EQ(AddressBookPass(&settings), QStringLiteral("qwerty"));
}

TEST(AddressBookServer, InvitationsFillTheBookThatLoadsSendsAndDeletes)
{
    TServerProcess server;
    // The server's pass matches the one the requests below send, so they are accepted.
    ASSERT_TRUE(StartServer(server, {{"AddressBookPass", "vltabk"}}));
    TPeopleClient op(server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Login());
    const int32_t opID = op.Conf->Protocol().AccountID;
    ASSERT_NE(opID, 0);
    // A blank email makes the invitation fail without being sent.
    EXPECT_FALSE(SendMailInvitation(*op.Conf, {QStringLiteral("x"), QStringLiteral(" "), {}, {}, {}, false}));
    ASSERT_TRUE(SendMailInvitation(*op.Conf, {QStringLiteral("anna"), QStringLiteral("anna@example.org"),
                                              QStringLiteral("Berlin"), QString(), QString(), false}));
    ASSERT_TRUE(SendMailInvitation(
        *op.Conf,
        {QStringLiteral("bert"), QStringLiteral("bert@example.org"), {}, {}, QStringLiteral("Come along"), true}));

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.WebPort);
    TAddressBookRequests book(opID, base, QString(), QStringLiteral("vltabk"));
    QSignalSpy loaded(&book, &TAddressBookRequests::Loaded);
    QSignalSpy failed(&book, &TAddressBookRequests::Failed);
    // Load is repeated after each finished attempt until both invitations show up, because nothing
    // here signals when the server has stored them.
    ASSERT_TRUE(WaitUntil([&] {
        if (!book.Busy() && book.Entries.size() < 2)
            book.Load();
        return book.Entries.size() == 2;
    }));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(book.Entries[0].UserName, QStringLiteral("anna"));
    EXPECT_EQ(book.Entries[1].Email, QStringLiteral("bert@example.org"));
    const QString log = TestLogText();
    // The request is logged with its pass masked.
    EXPECT_TRUE(log.contains(QStringLiteral("Address Book Request: OpID=%1&Pass=***&Flag=1").arg(opID)));
    EXPECT_FALSE(log.contains(QStringLiteral("vltabk"))) << "the pass is not logged";
    EXPECT_TRUE(log.contains(QStringLiteral("Address Book Response: OK")));

    // Nothing selected, no subject, or another request running: nothing is sent.
    EXPECT_EQ(book.Send({}, QStringLiteral("s"), {}, false), TAddressBookRequests::TStart::NothingSelected);
    // A subject of spaces counts as no subject.
    EXPECT_EQ(book.Send({book.Entries[1].ID}, QStringLiteral(" "), {}, false),
              TAddressBookRequests::TStart::SubjectRequired);
    EXPECT_EQ(book.Delete({}), TAddressBookRequests::TStart::NothingSelected);

    QSignalSpy sent(&book, &TAddressBookRequests::Sent);
    ASSERT_EQ(book.Send({book.Entries[1].ID}, QStringLiteral("Meeting at ten"), QStringLiteral("See you"), true),
              TAddressBookRequests::TStart::Started);
    EXPECT_TRUE(book.Busy());
    // Only one request runs at a time: Load is refused while Send is in flight.
    EXPECT_EQ(book.Load(), TAddressBookRequests::TStart::Busy);
    ASSERT_TRUE(sent.wait(10000));
    bool mailed = false;
    // The server writes each mail as a file under its data folder; one with the subject header
    // proves the send.
    for (const QFileInfo &f : QDir(server.DataFolder() + QStringLiteral("/mail")).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Subject: Meeting at ten"))
            mailed = true;
    }
    EXPECT_TRUE(mailed);

    QSignalSpy deleted(&book, &TAddressBookRequests::Deleted);
    ASSERT_EQ(book.Delete({book.Entries[0].ID}), TAddressBookRequests::TStart::Started);
    ASSERT_TRUE(deleted.wait(10000));
    ASSERT_EQ(book.Entries.size(), 1);
    EXPECT_EQ(book.Entries[0].UserName, QStringLiteral("bert"));
    // Clearing the local list before reloading shows the remaining entry comes from the server.
    book.Entries.clear();
    book.Load();
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(book.Entries.size(), 1) << "deleted on the server too";

    // A refused request and an unreachable site: the message, and the dialog closes.
    TAddressBookRequests wrong(opID, base, QString(), QStringLiteral("nopass"));
    QSignalSpy refused(&wrong, &TAddressBookRequests::Failed);
    wrong.Load();
    ASSERT_TRUE(refused.wait(10000));
    EXPECT_TRUE(refused.first().at(0).toString().startsWith(MsgFmt(TMsg::sRequestFailed, QString())));
    // The second signal argument is true for this refused request.
    EXPECT_TRUE(refused.first().at(1).toBool());
    // Port 1 on loopback is taken to be closed, and the longer wait allows for the connection
    // failure.
    TAddressBookRequests away(opID, QStringLiteral("http://127.0.0.1:1"), QString(), QStringLiteral("vltabk"));
    QSignalSpy unreachable(&away, &TAddressBookRequests::Failed);
    away.Load();
    ASSERT_TRUE(unreachable.wait(35000));
    EXPECT_TRUE(unreachable.first().at(0).toString().startsWith(MsgFmt(TMsg::sCannotExecRequest, QString())));
}
