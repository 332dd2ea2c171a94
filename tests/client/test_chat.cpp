#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/CommandLine.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"
#include "tests/support/TestMain.h"

namespace {

// A window's chat without a connection: what it shows and what it would send.
struct TOfflineChat {
    TRecordingView View;
    TConference Conf{View, ParseCommandLine({})};
    TParticipants People{Conf};
    TChat Chat{Conf, People};
    TOfflineChat()
    {
        View.ChatSink = [this](const QString &html) { Chat.AddChat(html); };
    }
};

struct TChatClient {
    TChatClient(quint16 port, const QString &name, bool op) : Client(port, name, op), Chat(Client.Session->Chat())
    {
        Client.View.ChatSink = [this](const QString &html) { Chat.AddChat(html); };
    }
    bool Received(const QString &line) const { return Chat.ChatText().contains(line + QStringLiteral("<BR>")); }
    TPeopleClient Client;
    TChat &Chat;
};

QTextDocument *BoldInput(const QString &plain, const QString &bold)
{
    auto *doc = new QTextDocument;
    QTextCursor c(doc);
    c.insertText(plain);
    QTextCharFormat b;
    b.setFontWeight(QFont::Bold);
    c.insertText(bold, b);
    return doc;
}

} // namespace

TEST(ChatText, BoundedToItsLastPartWithoutABrokenTagAtTheStart)
{
    // The chat text is 102,401 characters when the next line comes; the cut leaves the last 76,800,
    // and a "<BR>" that begins within the first 1023 of them goes with everything before it.
    struct Case {
        qsizetype brAt; // where the first "<BR>" begins within the kept part
        bool removed;
    } cases[] = {{500, true}, {0, true}, {1022, true}, {1023, false}, {5000, false}};
    for (const Case &c : cases) {
        TOfflineChat t;
        const qsizetype cutAt = 102401 - TChat::ChatTextKept;
        const QString first(cutAt + c.brAt, QLatin1Char('a'));
        const QString second(102401 - first.size() - 8, QLatin1Char('b'));
        t.Chat.AddChat(first);
        t.Chat.AddChat(second);
        ASSERT_EQ(t.Chat.ChatText().size(), 102401);
        t.Chat.AddChat(QStringLiteral("next"));
        const QString kept =
            (first + QStringLiteral("<BR>") + second + QStringLiteral("<BR>")).right(TChat::ChatTextKept);
        const QString expected = c.removed ? kept.mid(c.brAt + 4) : kept;
        EXPECT_EQ(t.Chat.ChatText(), expected + QStringLiteral("next<BR>")) << c.brAt;
        EXPECT_EQ(t.Chat.ChatHistory().size(), 102401 + 8) << "the history is never cut";
    }

    // Up to the limit nothing is cut, and short chats keep their first line.
    TOfflineChat t;
    t.Chat.AddChat(QString(TChat::ChatTextLimit - 4, QLatin1Char('c')));
    t.Chat.AddChat(QStringLiteral("x"));
    EXPECT_EQ(t.Chat.ChatText().size(), TChat::ChatTextLimit + 5);
    TOfflineChat s;
    s.Chat.AddChat(QStringLiteral("one"));
    s.Chat.AddChat(QStringLiteral("two"));
    EXPECT_EQ(s.Chat.ChatText(), QStringLiteral("one<BR>two<BR>"));
}

TEST(ChatText, ReplacingAndTheCountdownLeaveTheHistoryAlone)
{
    TOfflineChat t;
    t.Chat.AddChat(QStringLiteral("lost"));
    t.Chat.ShowCountdown(QStringLiteral("5"), true);
    t.Chat.ShowCountdown(QStringLiteral("4"), false);
    EXPECT_EQ(t.Chat.ChatText(), QStringLiteral("lost<BR>4<BR>"));
    t.Chat.AddChat(QStringLiteral("back"), true);
    EXPECT_EQ(t.Chat.ChatText(), QStringLiteral("back<BR>"));
    EXPECT_EQ(t.Chat.ChatHistory(), QStringLiteral("lost<BR>"));
    t.Chat.AddChatFmt(QStringLiteral("<B>%s</B> %d"), {QStringLiteral("n"), 3});
    EXPECT_EQ(t.Chat.ChatHistory(), QStringLiteral("lost<BR><B>n</B> 3<BR>"));
}

TEST(ChatText, LinesWithinTheIntervalShareOneWrite)
{
    TOfflineChat t;
    t.Chat.SetWriteIntervalMs(300);
    QSignalSpy writes(&t.Chat, &TChat::WriteChat);
    t.Chat.AddChat(QStringLiteral("first"));
    ASSERT_TRUE(writes.wait(2000));
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().first().toString(),
              TChat::ChatHeader() + QStringLiteral("first<BR>") + TChat::ChatFooter());

    // Three lines at once: nothing is written before the interval has passed, then one write.
    t.Chat.AddChat(QStringLiteral("a"));
    t.Chat.AddChat(QStringLiteral("b"));
    t.Chat.AddChat(QStringLiteral("c"));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.size(), 1);
    ASSERT_TRUE(writes.wait(2000));
    ASSERT_EQ(writes.size(), 2);
    EXPECT_TRUE(writes.last().first().toString().contains(QStringLiteral("first<BR>a<BR>b<BR>c<BR>")));
    EXPECT_FALSE(writes.wait(700)) << "nothing more to write";
    EXPECT_FALSE(t.Chat.WritePending());

    // A closing window writes nothing more.
    t.Conf.DispatchState = TConference::dsClosing;
    t.Chat.AddChat(QStringLiteral("late"));
    EXPECT_FALSE(writes.wait(700));
}

TEST(ChatReceive, PatternsBuzzAndEmptyTexts)
{
    TOfflineChat t;
    t.Conf.Protocol().SetOwnUserID(5);
    t.People.ApplyUserList(MakeUserList({MakeRecord(5, "me", false), MakeRecord(7, "mia", false)}));
    const TUserPtr mia = t.People.FindByID(7);
    ASSERT_NE(mia, nullptr);
    QSignalSpy buzz(&t.Chat, &TChat::Buzz);

    struct Case {
        int32_t sender, destination;
        QByteArray text;
        QString line;
    } cases[] = {
        {7, 0, QByteArray("hello\0\0", 7), QStringLiteral("hello")},
        {5, 7, "psst",
         QStringLiteral("<FONT COLOR=GREEN><B>[%1] </B></FONT>psst").arg(MsgFmt(TMsg::sPrivateTo, "mia"))},
        {7, 5, "hi",
         QStringLiteral(
             "<FONT COLOR=GREEN><B>[</B></FONT><a href=\"http://private/%1/\"><FONT COLOR=GREEN><B>%2</B></FONT></a>"
             "<FONT COLOR=GREEN><B>] </B></FONT>hi")
             .arg(mia->Serial)
             .arg(MsgFmt(TMsg::sPrivateFrom, "mia"))},
        {99, 5, "who",
         QStringLiteral("<FONT COLOR=GREEN><B>[</B></FONT><FONT COLOR=GREEN><B>%1</B></FONT></a>"
                        "<FONT COLOR=GREEN><B>] </B></FONT>who")
             .arg(MsgFmt(TMsg::sPrivateFrom, "99"))},
        {7, 0, "wake /// up ///", QStringLiteral("wake \u00ABBuzz...\u00BB up ///")},
        // Windows-1252 unless the settings choose UTF-8: no guessing from the bytes.
        {7, 0, "\xe4 \x80 &#9731;", QStringLiteral("\u00e4 \u20ac &#9731;")},
        {7, 0, "\xc3\xa4", QStringLiteral("\u00c3\u00a4")},
    };
    for (const Case &c : cases) {
        // The headless client reports the same line without a chat view.
        EXPECT_EQ(t.Chat.ReceivedLine(c.sender, c.destination, c.text), c.line) << c.text.toStdString();
        t.Chat.TextReceived(1001, c.sender, c.destination, c.text);
        EXPECT_TRUE(t.Chat.ChatText().endsWith(c.line + QStringLiteral("<BR>"))) << c.text.toStdString();
    }
    EXPECT_TRUE(t.Chat.ReceivedLine(7, 0, QByteArray("\0\0", 2)).isEmpty());
    EXPECT_EQ(buzz.size(), 1);
    EXPECT_EQ(t.View.Flashes, int(std::size(cases)));

    const QString before = t.Chat.ChatText();
    t.Chat.TextReceived(1001, 7, 0, QByteArray("\0\0", 2));
    EXPECT_EQ(t.Chat.ChatText(), before) << "an empty text adds nothing";

    t.Chat.ReplaceEmoticons = [](const QString &html) { return QString(html).replace(QLatin1String(":)"), "<IMG>"); };
    t.Chat.TextReceived(1001, 7, 0, ":)");
    EXPECT_TRUE(t.Chat.ChatText().endsWith(QStringLiteral("<IMG><BR>")));
}

TEST(ChatLinks, PrivateLinksSelectTheTargetOthersOpenOutside)
{
    TOfflineChat t;
    t.People.ApplyUserList(MakeUserList({MakeRecord(7, "mia", false)}));
    const TUserPtr mia = t.People.FindByID(7);
    QSignalSpy target(&t.Chat, &TChat::PrivateTargetChanged);
    QSignalSpy open(&t.Chat, &TChat::OpenUrl);

    EXPECT_TRUE(t.Chat.LinkClicked(QUrl(QStringLiteral("about:blank"))));
    EXPECT_FALSE(t.Chat.LinkClicked(QUrl(QStringLiteral("http://private/%1/").arg(mia->Serial))));
    EXPECT_EQ(t.Chat.PrivateTarget(), mia->Serial);
    ASSERT_EQ(target.size(), 1);
    EXPECT_EQ(target.first().at(1).toString(), MsgFmt(TMsg::sPrivateMessageTo, "mia"));
    EXPECT_FALSE(t.Chat.LinkClicked(QUrl(QStringLiteral("http://private/999999/"))));
    EXPECT_EQ(t.Chat.PrivateTarget(), mia->Serial) << "no such participant";
    EXPECT_TRUE(open.isEmpty());
    // Links come from other participants: only web and mail addresses leave the program.
    const struct {
        const char *url;
        bool opened;
    } links[] = {
        {"http://example.org/x", true},   {"https://example.org/a?b=c#d", true}, {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:mia@example.org", true}, {"file:///etc/passwd", false},         {"smb://host/share", false},
        {"javascript:alert(1)", false},   {"ftp://example.org/f", false},        {"data:text/html,<b>x</b>", false},
        {"vbscript:msgbox", false},       {"relative/path.html", false},
    };
    for (const auto &link : links) {
        open.clear();
        EXPECT_FALSE(t.Chat.LinkClicked(QUrl(QString::fromLatin1(link.url)))) << link.url;
        EXPECT_EQ(open.size(), link.opened ? 1 : 0) << link.url;
        if (link.opened && open.size() == 1)
            EXPECT_EQ(open.first().at(0).toUrl(), QUrl(QString::fromLatin1(link.url)));
        else
            EXPECT_TRUE(TestLogText().contains(QUrl(QString::fromLatin1(link.url)).toString())) << link.url;
    }
    EXPECT_EQ(t.Chat.PrivateTarget(), mia->Serial);

    // The target leaves: the panel closes.
    t.People.ApplyUserList(MakeUserList({}));
    EXPECT_EQ(t.Chat.PrivateTarget(), 0);
    EXPECT_EQ(target.last().at(0).toInt(), 0);
}

TEST(ChatFiles, SaveChatWritesHeaderHistoryFooter)
{
    TOfflineChat t;
    t.Chat.AddChat(QStringLiteral("<B>one</B>"));
    t.Chat.AddChat(QStringLiteral("\u00e4"));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/chat.html");
    t.Chat.SaveChat(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              TChat::ChatHeader() + QStringLiteral("<B>one</B><BR>\u00e4<BR>") + TChat::ChatFooter());
    EXPECT_THROW(t.Chat.SaveChat(dir.path() + QStringLiteral("/missing/folder/chat.html")), EChat);

    // The name chosen in the dialog gets ".html" only when it has no extension.
    const struct {
        const char *chosen, *written;
    } names[] = {
        {"/tmp/chat", "/tmp/chat.html"},    {"/tmp/chat.html", "/tmp/chat.html"},    {"/tmp/chat.htm", "/tmp/chat.htm"},
        {"/tmp/chat.txt", "/tmp/chat.txt"}, {"/tmp/a.b/chat", "/tmp/a.b/chat.html"}, {"", ""},
    };
    for (const auto &n : names)
        EXPECT_EQ(TChat::SaveChatFileName(QString::fromLatin1(n.chosen)), QString::fromLatin1(n.written)) << n.chosen;

    EXPECT_EQ(TChat::TranslateTargets(QStringLiteral("English")), TChat::TranslateLanguages().mid(1));
    EXPECT_EQ(TChat::TranslateTargets(QStringLiteral("Dutch")), QStringList{QStringLiteral("English")});
}

namespace {

class ChatServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    TServerProcess server;
};

} // namespace

TEST_F(ChatServerTest, MessagesToEverybodyAndPrivately)
{
    TChatClient op(server.Port, QStringLiteral("op1"), true);
    TChatClient a(server.Port, QStringLiteral("u1"), false);
    TChatClient b(server.Port, QStringLiteral("u2"), false);
    TChatClient c(server.Port, QStringLiteral("u3"), false);
    for (TChatClient *x : {&op, &a, &b, &c})
        ASSERT_TRUE(x->Client.Login());
    ASSERT_TRUE(
        WaitUntil([&] { return a.Client.People->Users.Count() == 3 && a.Client.People->Operators.Count() == 1; }));

    std::unique_ptr<QTextDocument> input(BoldInput(QStringLiteral("Hello "), QStringLiteral("world")));
    EXPECT_EQ(a.Chat.SendDocument(*input), TChat::TSendResult::Sent);
    const QString line = QStringLiteral("<FONT COLOR=BLACK><B>u1: </B>Hello <B>world</B></FONT>");
    for (TChatClient *x : {&op, &a, &b, &c})
        EXPECT_TRUE(WaitUntil([&] { return x->Received(line); })) << x->Client.Name.toStdString();

    QTextDocument blank;
    blank.setPlainText(QStringLiteral(" \t\n\n "));
    EXPECT_EQ(a.Chat.SendDocument(blank), TChat::TSendResult::Empty);
    EXPECT_EQ(op.Chat.SendHtml(QStringLiteral("hi")), TChat::TSendResult::Sent);
    EXPECT_TRUE(WaitUntil([&] { return c.Received(QStringLiteral("<B>op1: </B>hi")); }));

    // Privately from u1 to u2: the server returns it to its sender.
    const TUserPtr u2 = a.Client.People->Users.FindByID(b.Client.Conf->Protocol().OwnUserID());
    ASSERT_NE(u2, nullptr);
    a.Chat.SetPrivateTarget(u2->Serial);
    EXPECT_EQ(a.Chat.SendHtml(QStringLiteral("secret")), TChat::TSendResult::Sent);
    const QString body = QStringLiteral("<FONT COLOR=BLACK><B>u1: </B>secret</FONT>");
    EXPECT_TRUE(
        WaitUntil([&] { return a.Chat.ChatText().contains(MsgFmt(TMsg::sPrivateTo, "u2") + "] </B></FONT>" + body); }));
    EXPECT_TRUE(WaitUntil([&] {
        return b.Chat.ChatText().contains(MsgFmt(TMsg::sPrivateFrom, "u1")) && b.Chat.ChatText().contains(body);
    }));
    // Its link leads back to u1.
    const TUserPtr u1AtB = b.Client.People->Users.FindByID(a.Client.Conf->Protocol().OwnUserID());
    EXPECT_TRUE(b.Chat.ChatText().contains(QStringLiteral("http://private/%1/").arg(u1AtB->Serial)));
    ASSERT_TRUE(Barrier(a.Client, c.Client));
    EXPECT_FALSE(c.Chat.ChatText().contains(body)) << "nobody else reads it";

    // The addressee leaves: the target is cleared and the next message goes to everybody.
    QSignalSpy target(&a.Chat, &TChat::PrivateTargetChanged);
    ASSERT_TRUE(b.Client.LogoutAndWait());
    ASSERT_TRUE(WaitUntil([&] { return a.Chat.PrivateTarget() == 0; }));
    EXPECT_EQ(target.last().at(1).toString(), QString());
    EXPECT_EQ(a.Chat.SendHtml(QStringLiteral("all again")), TChat::TSendResult::Sent);
    EXPECT_TRUE(WaitUntil([&] { return c.Received(QStringLiteral("<FONT COLOR=BLACK><B>u1: </B>all again</FONT>")); }));

    // Without the Text right a user sends nothing.
    EXPECT_EQ(op.Client.People->EditGlobalRights(0x0004), TParticipants::TRightsEdit::Sent);
    ASSERT_TRUE(WaitUntil([&] { return !a.Client.People->HasRight(riText); }));
    EXPECT_EQ(a.Chat.SendHtml(QStringLiteral("muted")), TChat::TSendResult::NotAllowed);
    EXPECT_FALSE(a.Client.People->SessionControls(true).Send);
}

TEST_F(ChatServerTest, TheServersNoticesReachTheChat)
{
    TChatClient a(server.Port, QStringLiteral("u1"), false);
    TChatClient b(server.Port, QStringLiteral("u2"), false);
    for (TChatClient *x : {&a, &b})
        ASSERT_TRUE(x->Client.Login());

    ASSERT_FALSE(server.OperatorCommand(QStringLiteral("stop 1001")).startsWith(QLatin1String("error")));
    for (TChatClient *x : {&a, &b})
        EXPECT_TRUE(WaitUntil([&] { return x->Received(ChatError(Msg(TMsg::sErrorConfStopped))); }));

    ASSERT_FALSE(server.OperatorCommand(QStringLiteral("expire u1")).startsWith(QLatin1String("error")));
    EXPECT_TRUE(WaitUntil([&] { return a.Received(ChatError(Msg(TMsg::sErrorAccountExpired))); }));

    ASSERT_FALSE(server.OperatorCommand(QStringLiteral("stop-disconnect 1001")).startsWith(QLatin1String("error")));
    EXPECT_TRUE(WaitUntil([&] { return b.Received(ChatError(Msg(TMsg::sErrorConfStoppedDisconnect))); }));
}
