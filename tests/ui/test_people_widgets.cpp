/*
 * Exercises the chat, participant, rights, tool-tip and address-book widgets, mostly against an
 * offline conference and, where a reply is needed, a started server process. TOffline builds the
 * conference, participant list and chat with no connection, and Context packages those objects
 * into the menu context that BuildParticipantMenu reads. Each test drives its widget through Qt
 * signals, simulated keys and clicks, then checks the widget state and the client objects it
 * changed. WaitUntil polls the event loop wherever a result arrives from a timer, a background
 * fetch or the server.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/CommandLine.h"
#include "client/ParticipantModel.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"
#include "ui/AddressBookDlg.h"
#include "ui/ChatInput.h"
#include "ui/ChatView.h"
#include "ui/ParticipantGrid.h"
#include "ui/RightsList.h"
#include "ui/ToolTipDlg.h"

namespace {

// Builds the context passed to BuildParticipantMenu; a false loginEnabled is how the grid test
// gets a participant menu that refuses to open.
TParticipantMenuContext Context(TParticipants &p, TChat &chat, bool loginEnabled = true)
{
    TParticipantMenuContext c;
    c.Participants = &p;
    c.Chat = &chat;
    c.LoginEnabled = loginEnabled;
    return c;
}

// Members are built in declaration order, and each is constructed from the ones above it, so
// reordering them hands a constructor an object that does not exist yet; the conference gets an
// empty command line and no server.
struct TOffline {
    TRecordingView View;
    TConference Conf{View, ParseCommandLine({})};
    TParticipants People{Conf};
    TChat Chat{Conf, People};
};

// Re-exports the protected loadResource so the tests can ask for a resource directly instead of
// rendering HTML that refers to it.
class TOpenChatView : public TChatView {
public:
    using TChatView::loadResource;
    using TChatView::TChatView;
};

} // namespace

TEST(ChatViewWidget, FollowsTheNewestLineOnlyWhileTheReaderIsAtTheBottom)
{
    TOffline t;
    // A one-millisecond write interval makes queued chat lines reach the view almost at once,
    // which keeps each WaitUntil short.
    t.Chat.SetWriteIntervalMs(1);
    TChatView view;
    view.resize(300, 200);
    view.show();
    view.Bind(t.Chat);
    QScrollBar *bar = view.verticalScrollBar();
    // Waits until the view has counted a new update and the chat has no write left pending, so the
    // scroll position is read only after every added line has landed.
    auto addLines = [&](int n) {
        const int before = view.Updates();
        for (int i = 0; i < n; ++i)
            t.Chat.AddChat(QStringLiteral("line %1").arg(i));
        ASSERT_TRUE(WaitUntil([&] { return view.Updates() > before && !t.Chat.WritePending(); }));
    };
    // Batches of 30 lines are added until the update count passes TChatView::AlwaysFollowUpdates,
    // so the scrolling checks below run only after that many updates.
    while (view.Updates() < TChatView::AlwaysFollowUpdates + 1)
        addLines(30);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The reader scrolls up: new lines leave the position alone.
    bar->setValue(0);
    addLines(5);
    EXPECT_EQ(bar->value(), 0);
    // Back at the bottom (within the slack) the view follows again.
    bar->setValue(bar->maximum() - TChatView::BottomSlack);
    // Set to exactly BottomSlack above the maximum, which is the edge of the range where following
    // starts again.
    addLines(5);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.toHtml().contains(QStringLiteral("line 4")));
}

TEST(ChatViewWidget, LinksGoToTheChatAndPicturesOnlyFromTheWeb)
{
    // The server supplies the web port from which the emoticon picture below is fetched.
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TOffline t;
    t.People.ApplyUserList(MakeUserList({MakeRecord(7, "mia", false)}));
    const TUserPtr mia = t.People.FindByID(7);
    TOpenChatView view;
    view.Bind(t.Chat);
    emit view.anchorClicked(QUrl(QStringLiteral("http://private/%1/").arg(mia->Serial)));
    EXPECT_EQ(t.Chat.PrivateTarget(), mia->Serial);
    // The anchor is handled without loading a page, so the view's source stays empty.
    EXPECT_TRUE(view.source().isEmpty()) << "the view does not navigate";

    // Local file URLs are refused for both images and style sheets.
    EXPECT_FALSE(
        view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
    EXPECT_FALSE(
        view.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
    const QUrl picture(QStringLiteral("http://127.0.0.1:%1/ghosts/emoticons/01.gif").arg(server.WebPort));
    // The first request for a web picture returns nothing and starts a fetch, so the test then
    // polls until loadResource returns a value.
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, picture).isValid()) << "fetched in the background";
    ASSERT_TRUE(WaitUntil([&] { return view.loadResource(QTextDocument::ImageResource, picture).isValid(); }));
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, picture).value<QImage>().isNull());
    // Once fetched, the picture is also stored among the document's own resources.
    EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource, picture).isNull());
}

TEST(ChatInputWidget, KeysOfTheInput)
{
    TChatInput input;
    input.show();
    QSignalSpy send(&input, &TChatInput::SendRequested);
    QSignalSpy toolbar(&input, &TChatInput::FormattingToolbarToggled);
    QTest::keyClicks(&input, QStringLiteral("abc"));
    const Qt::Alignment before = input.alignment();
    QTest::keyClick(&input, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(&input, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(input.alignment(), before);
    EXPECT_EQ(input.toPlainText(), QStringLiteral("abc"));
    // Ctrl+R and Ctrl+L change neither the alignment nor the text, but the key still shows up in
    // the log with Qt::Key_R as its WParam.
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("Hook Text Memo: WParam: %1, LParam: ").arg(int(Qt::Key_R))));
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_EQ(send.size(), 1);
    // Return sends a message, while Shift+Return only inserts a line break: "abc" plus one break
    // gives the plain-text length of 4 checked below.
    QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(send.size(), 1);
    EXPECT_EQ(input.toPlainText().size(), 4) << "a line break, not a message";
    // Alt+T emits FormattingToolbarToggled once.
    QTest::keyClick(&input, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(toolbar.size(), 1);
    EXPECT_EQ(input.placeholderText(), QString::fromLatin1(TChatInput::HintText));
}

TEST(ChatInputWidget, ControlBIAndUFormatWhatIsTypedNextOrTheSelection)
{
    TChatInput input;
    input.show();
    QTest::keyClicks(&input, QStringLiteral("a"));
    // With nothing selected, the first Ctrl+B turns bold on for the text typed after it and the
    // second turns it off, so only "bc" comes out bold.
    QTest::keyClick(&input, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(&input, QStringLiteral("bc"));
    QTest::keyClick(&input, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(&input, QStringLiteral("d"));
    EXPECT_EQ(input.toPlainText(), QStringLiteral("abcd")) << "the keys type nothing";
    QStringList bold;
    // Walks the fragments of the first block and collects the text of those at bold weight or
    // heavier.
    for (auto it = input.document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
            bold << it.fragment().text();
    EXPECT_EQ(bold, QStringList{QStringLiteral("bc")});

    input.selectAll();
    QTest::keyClick(&input, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(&input, Qt::Key_U, Qt::ControlModifier);
    for (auto it = input.document()->begin().begin(); !it.atEnd(); ++it) {
        EXPECT_TRUE(it.fragment().charFormat().fontItalic()) << it.fragment().text().toStdString();
        EXPECT_TRUE(it.fragment().charFormat().fontUnderline()) << it.fragment().text().toStdString();
    }
}

TEST(ChatInputWidget, FormattingAppliesToTheSelectionOrTheWholeText)
{
    TChatInput input;
    // The toolbar is bound to the input and works on that input's cursor.
    TFormattingToolbar bar(input);
    input.setPlainText(QStringLiteral("hello world"));
    // With no selection, checking Bold formats the whole text, as the loop checks.
    bar.Bold->setChecked(true);
    for (QTextBlock b = input.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            EXPECT_GE(it.fragment().charFormat().fontWeight(), QFont::Bold) << "nothing selected: all of it";
    bar.Bold->setChecked(false);

    // Selects positions 0 to 5, the word "hello", then makes it red and italic.
    QTextCursor c = input.textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    input.setTextCursor(c);
    bar.Color->setCurrentIndex(bar.Color->findText(QStringLiteral("clRed")));
    bar.Italic->setChecked(true);
    // Caret at 2 lies inside "hello", so the buttons show italic and red; caret at 9 lies inside
    // the plain "world", so Italic is shown unchecked.
    c.setPosition(2);
    input.setTextCursor(c);
    EXPECT_TRUE(bar.Italic->isChecked()) << "the buttons follow the caret";
    EXPECT_EQ(bar.Color->currentText(), QStringLiteral("clRed"));
    c.setPosition(9);
    input.setTextCursor(c);
    EXPECT_FALSE(bar.Italic->isChecked());
    // ColorList holds 16 named colours, in a fixed order.
    EXPECT_EQ(TFormattingToolbar::ColorList().size(), 16);
    EXPECT_EQ(TFormattingToolbar::ColorList().at(1).second, QColor(0x80, 0, 0)) << "clMaroon";
}

TEST(ParticipantGridWidget, RowsHeightsButtonsAndMenu)
{
    TOffline t;
    // Own ID 5 matches the first record below, which has an empty name.
    t.Conf.Protocol().SetOwnUserID(5);
    QList<QList<QByteArray>> records = {MakeRecord(5, "", false)};
    for (int i = 0; i < 20; ++i)
        records << MakeRecord(100 + i, "user" + QByteArray::number(i), false);
    // records[3] is the user with ID 102; the check below finds "Berlin" in the model at row 3.
    records[3][3] = "Berlin";
    records << MakeRecord(9, "boss", true);
    t.People.ApplyUserList(MakeUserList(records));
    t.People.SetOwnUser(t.People.FindByID(5));

    // The false and true arguments split the same list into users (the own record plus 20 others,
    // 21 rows) and operators (only "boss").
    TParticipantModel users(t.People, false);
    TParticipantModel operators(t.People, true);
    EXPECT_EQ(users.rowCount(), 21);
    EXPECT_EQ(operators.rowCount(), 1);
    EXPECT_EQ(users.data(users.index(3), TParticipantModel::PlaceRole).toString(), QStringLiteral("Berlin"));

    QWidget panel;
    TParticipantGrid grid(users, &panel);
    grid.resize(200, 150);
    panel.show();
    const QFontMetrics fm(grid.font());
    const int textHeight = fm.boundingRect(QStringLiteral("Ig")).height();
    const qreal dpi = grid.logicalDpiY();
    // Row 3 has a place and row 4 has none, and their expected heights differ only in the second
    // argument of ParticipantRowHeight.
    EXPECT_EQ(grid.sizeHintForIndex(users.index(3)).height(), ParticipantRowHeight(textHeight, true, true, dpi));
    EXPECT_EQ(grid.sizeHintForIndex(users.index(4)).height(), ParticipantRowHeight(textHeight, false, true, dpi));
    // With pictures off, a row is one text line high plus 8.
    grid.SetShowPictures(false);
    EXPECT_EQ(grid.sizeHintForIndex(users.index(4)).height(), textHeight + 8);
    // Worked value: with a text height of 14 at 192 dpi, the expected height is 14 × 2 + 8 + 180 =
    // 216.
    EXPECT_EQ(ParticipantRowHeight(14, true, true, 192), 14 * 2 + 8 + 180);
    // At 144 dpi the picture box is expected to be 180 by 135.
    EXPECT_EQ(ParticipantPictureBox(144), QSize(180, 135));

    // The buttons move the selection and are enabled only where the grid can scroll.
    EXPECT_FALSE(grid.UpButton->isEnabled());
    // At the top of the list only Down is enabled; two clicks on it leave row 1 current.
    EXPECT_TRUE(grid.DownButton->isEnabled());
    grid.DownButton->click();
    grid.DownButton->click();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(grid.UpButton->autoRepeatDelay(), 500);
    EXPECT_EQ(grid.UpButton->autoRepeatInterval(), 150);

    // The menu: none on the own row; a user sees two items on another's row.
    QMenu none;
    // No menu is built for the own row.
    EXPECT_FALSE(BuildParticipantMenu(none, t.People.FindByID(5), Context(t.People, t.Chat)));
    QMenu menu;
    // Another user's row yields one item only, and triggering it makes that user the private chat
    // target.
    ASSERT_TRUE(BuildParticipantMenu(menu, t.People.FindByID(100), Context(t.People, t.Chat)));
    QStringList items;
    for (QAction *a : menu.actions())
        items << a->text();
    EXPECT_EQ(items, QStringList{QStringLiteral("Private Text Message")}) << "no rooms in this window, no dismissing";
    menu.actions().first()->trigger();
    EXPECT_EQ(t.Chat.PrivateTarget(), t.People.FindByID(100)->Serial);
    QMenu disabled;
    // With login disabled, no menu is built even for another user's row.
    EXPECT_FALSE(BuildParticipantMenu(disabled, t.People.FindByID(100), Context(t.People, t.Chat, false)));
    QMenu opMenu;
    // An operator's row adds an action named "AllowOperatorVideo", which is found by object name
    // rather than by caption.
    ASSERT_TRUE(BuildParticipantMenu(opMenu, t.People.FindByID(9), Context(t.People, t.Chat)));
    EXPECT_NE(opMenu.findChild<QAction *>(QStringLiteral("AllowOperatorVideo")), nullptr);

    // The rows leave with the participants.
    t.People.ApplyUserList(MakeUserList({MakeRecord(5, "", false)}));
    // A user list that holds only the own record removes every other row from both models.
    EXPECT_EQ(users.rowCount(), 1);
    EXPECT_EQ(operators.rowCount(), 0);
}

// Runs against a real server with one operator and two users logged in, so rights changes travel
// over the protocol.
TEST(RightsListWidget, OperatorsChangeTheGlobalRightsUsersCannot)
{
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TPeopleClient op(server.Port, QStringLiteral("op1"), true);
    TPeopleClient user(server.Port, QStringLiteral("u1"), false);
    TPeopleClient other(server.Port, QStringLiteral("u2"), false);
    ASSERT_TRUE(op.Login());
    ASSERT_TRUE(user.Login());
    ASSERT_TRUE(other.Login());
    // Waits until the operator's list holds both users, since the tip below depends on two users
    // being present.
    ASSERT_TRUE(WaitUntil([&] { return op.People->Users.Count() == 2; }));

    TRightsList opList(*op.People);
    opList.SetEditable(true);
    TRightsList userList(*user.People);
    // The list reflects the global rights with NoRecordingBit masked off.
    EXPECT_EQ(opList.RightsFromList(), op.People->GlobalRights() & ~NoRecordingBit);
    QSignalSpy tip(&opList, &TRightsList::RightsTipWanted);
    QSignalSpy notice(&opList, &TRightsList::Notice);

    // Unchecking an item on the editable operator list starts a rights change and shows the tip
    // once.
    opList.item(riVoice)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(op.People->RightsChangeWaiting());
    EXPECT_EQ(tip.size(), 1) << "first change with two users present";
    // A second change while the first is still waiting is reverted at once and reported through
    // Notice with the transaction-in-progress message.
    opList.item(riText)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(notice.size(), 1);
    EXPECT_EQ(notice.first().first().toString(), Msg(TMsg::sTransactionInProgress));
    EXPECT_EQ(opList.item(riText)->checkState(), Qt::Checked) << "undone while waiting";
    // The user's list follows the server: voice is turned off and text stays on.
    ASSERT_TRUE(WaitUntil([&] { return !user.People->HasRight(riVoice); }));
    EXPECT_EQ(userList.item(riVoice)->checkState(), Qt::Unchecked);
    EXPECT_EQ(userList.item(riText)->checkState(), Qt::Checked);

    // A user's click is undone at once and sends nothing.
    userList.item(riVoice)->setCheckState(Qt::Checked);
    EXPECT_EQ(userList.item(riVoice)->checkState(), Qt::Unchecked);
    // After the Barrier round trip, the user still lacks the voice right, so the reverted click
    // sent nothing.
    ASSERT_TRUE(Barrier(user, op, user));
    EXPECT_FALSE(user.People->HasRight(riVoice));
    // A later change on the same list does not raise the tip a second time.
    opList.item(riPointer)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(tip.size(), 1) << "the tip shows once per window";
}

TEST(ToolTipWidget, ClosesItselfAndIsPlacedBesideItsControl)
{
    QWidget list;
    list.setGeometry(400, 300, 100, 200);
    list.show();
    // The QPointer becomes null when the tip deletes itself, which is what the WaitUntil further
    // down waits for.
    QPointer<TToolTipDlg> tip = new TToolTipDlg(QStringLiteral("Tick a right"), 100);
    tip->show();
    tip->PlaceLeftOf(list);
    const QPoint listTopLeft = list.mapToGlobal(QPoint(0, 0));
    // PlaceLeftOf leaves a 10-pixel gap between the tip's right edge and the list, and centres the
    // tip vertically on the list's 200-pixel height.
    EXPECT_EQ(tip->geometry().right() + 1, listTopLeft.x() - 10);
    EXPECT_EQ(tip->y(), listTopLeft.y() + (200 - tip->height()) / 2);
    // PlaceAbove a rectangle whose top is 500 puts the tip's bottom edge at 480, 20 pixels above
    // it.
    tip->PlaceAbove(QRect(100, 500, 200, 30));
    EXPECT_EQ(tip->geometry().bottom() + 1, 480);
    // The tip closes and frees itself within three seconds.
    EXPECT_TRUE(WaitUntil([&] { return tip.isNull(); }, 3000)) << "closed and freed after its time";

    QPointer<TToolTipDlg> clicked = new TToolTipDlg(QStringLiteral("x"));
    clicked->show();
    // A left click closes and frees a tip as well.
    QTest::mouseClick(clicked, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return clicked.isNull(); }, 3000));
}

TEST(AddressBookWidgets, InvitationDialogAndAddressBookDialogAgainstTheSite)
{
    TServerProcess server;
    // The server is started with an AddressBookPass setting, and the address-book dialogs below
    // pass that same value to it.
    ASSERT_TRUE(StartServer(server, {{"AddressBookPass", "vltabk"}}));
    TPeopleClient op(server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Login());

    // Typed characters other than letters, digits and "_" are refused; pasting is not filtered.
    TInvitationDlg invitation;
    QStringList messages;
    // Messages are collected through this hook instead of being shown in a box.
    invitation.ShowMessage = [&](const QString &text) { messages << text; };
    invitation.show();
    // Typed "a b-c_1" loses its space and hyphen and leaves "abc_1".
    QTest::keyClicks(invitation.TeEdit1, QStringLiteral("a b-c_1"));
    EXPECT_EQ(invitation.TeEdit1->text(), QStringLiteral("abc_1"));
    // insert bypasses the key filter, so " x" keeps its space.
    invitation.TeEdit1->insert(QStringLiteral(" x"));
    EXPECT_EQ(invitation.TeEdit1->text(), QStringLiteral("abc_1 x"));
    // A name without an e-mail address is refused with a message, and the invitation text is left
    // unedited.
    invitation.TeEdit1->setText(QStringLiteral("carla"));
    invitation.SendButton->click();
    EXPECT_EQ(messages, QStringList{Msg(TMsg::sInviteNotEnoughInfo)}) << "no e-mail address";
    EXPECT_FALSE(invitation.Invitation().MessageEdited);

    // Two invitations in a row, then No.
    int round = 0;
    // op.View.Answer is the reply given to each question the view asks; it becomes false before
    // the second send, so the invitation loop stops after two rounds.
    op.View.Answer = true;
    // Reschedules itself every 10 ms until the dialog is visible, fills in one invitation and
    // sends it; after the first round it queues itself again for the next showing.
    std::function<void()> fill = [&] {
        if (!invitation.isVisible()) {
            QTimer::singleShot(10, fill);
            return;
        }
        ++round;
        invitation.TeEdit1->setText(round == 1 ? QStringLiteral("carla") : QStringLiteral("dirk"));
        invitation.TeEdit2->setText(round == 1 ? QStringLiteral("carla@example.org")
                                               : QStringLiteral("dirk@example.org"));
        if (round == 2)
            op.View.Answer = false;
        invitation.SendButton->click();
        if (round == 1)
            QTimer::singleShot(10, fill);
    };
    // The dialog must be hidden so that fill waits for InviteUsersByMail to show it.
    invitation.hide();
    QTimer::singleShot(0, fill);
    // Does not return until the invitation loop ends, so fill has to be queued on a timer before
    // this call.
    InviteUsersByMail(*op.Conf, invitation);
    EXPECT_EQ(round, 2);
    // Each send asked one question, and the first question joins the sent and new-invitation
    // messages.
    ASSERT_EQ(op.View.Questions.size(), 2);
    EXPECT_EQ(op.View.Questions.first(), Msg(TMsg::sInvitationSent) + QLatin1Char('\n') + Msg(TMsg::sInvitationNew));

    // Both invitations are in the site's book before it is loaded.
    ASSERT_TRUE(WaitUntil(
        [&] { return QDir(server.DataFolder() + QStringLiteral("/mail")).entryList(QDir::Files).size() == 2; }));
    // The dialog talks to the server's web port, and the invitations appear in its data folder's
    // mail directory before the dialog loads.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.WebPort);
    const int32_t opID = op.Conf->Protocol().AccountID;
    // The empty third argument is passed as shown; the last argument is the address-book password
    // configured on the server.
    auto dialog = std::make_unique<TAddressBookDlg>(opID, base, QString(), QStringLiteral("vltabk"));
    QStringList shown;
    dialog->ShowMessage = [&](const QString &text) { shown << text; };
    dialog->Ask = [](const QString &) { return true; };
    dialog->show();
    // Send stays disabled until the first load finishes, after which both invitations are listed
    // and the download indicator is hidden.
    EXPECT_FALSE(dialog->SendButton->isEnabled()) << "while the first request runs";
    ASSERT_TRUE(WaitUntil([&] { return dialog->List->topLevelItemCount() == 2 && dialog->SendButton->isEnabled(); }));
    EXPECT_FALSE(dialog->Downloading->isVisible());
    // Sorting by e-mail fixes the order: carla@ sorts before dirk@, so carla is row 0.
    dialog->List->sortItems(TAddressBookDlg::ColEmail, Qt::AscendingOrder);
    EXPECT_EQ(dialog->List->topLevelItem(0)->text(TAddressBookDlg::ColUserName), QStringLiteral("carla"));

    // With nothing checked, Send shows no message; Select All then checks both rows and its
    // caption becomes "Unselect All".
    dialog->SendButton->click();
    EXPECT_TRUE(shown.isEmpty()) << "nothing checked: nothing happens";
    dialog->SelectAll->click();
    EXPECT_EQ(dialog->SelectAll->text(), Msg(TMsg::sUnselectAll));
    EXPECT_EQ(dialog->CheckedIDs().size(), 2);
    dialog->SendButton->click();
    EXPECT_EQ(shown, QStringList{Msg(TMsg::sSubjectRequired)});
    dialog->Subject->setText(QStringLiteral("Hello"));
    dialog->SendButton->click();
    ASSERT_TRUE(WaitUntil([&] { return shown.contains(Msg(TMsg::sEmailsSent)); }));
    // The second Select All click unchecks everything, so only row 1, dirk, is checked when Delete
    // is pressed, and one row remains.
    dialog->SelectAll->click();
    dialog->List->topLevelItem(1)->setCheckState(TAddressBookDlg::ColSelect, Qt::Checked);
    dialog->DeleteButton->click();
    ASSERT_TRUE(WaitUntil([&] { return shown.contains(Msg(TMsg::sUsersDeleted)); }));
    EXPECT_EQ(dialog->List->topLevelItemCount(), 1);

    // A refused load closes the dialog after its message.
    TAddressBookDlg refused(opID, base, QString(), QStringLiteral("wrong"));
    QStringList refusal;
    // A password that differs from the server's is refused on load.
    refused.ShowMessage = [&](const QString &text) { refusal << text; };
    refused.show();
    // The dialog closes itself as Rejected after showing exactly one message, which begins with
    // the request-failed text formatted with an empty argument.
    ASSERT_TRUE(WaitUntil([&] { return !refused.isVisible(); }));
    EXPECT_EQ(refused.result(), QDialog::Rejected);
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_TRUE(refusal.first().startsWith(MsgFmt(TMsg::sRequestFailed, QString())));
}
