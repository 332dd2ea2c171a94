// Two main windows in one room: participant grids, public and private chat, and the Text right.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/ParticipantModel.h"
#include "client/Participants.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ChatInput.h"
#include "ui/ChatView.h"
#include "ui/FMain.h"
#include "ui/ParticipantGrid.h"

namespace {

class PeopleWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()); }
    void TearDown() override
    {
        for (auto &w : Windows)
            if (w->Conference().IsLoggedIn)
                w->Conference().Logout();
        Windows.clear();
    }

    TfmMain &Open(const QString &name, bool asOperator)
    {
        const QString file = Dir.filePath(name + QStringLiteral(".ini"));
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("TfmMain/ShowTips"), 0);
        }
        const QStringList arguments{(asOperator ? QStringLiteral("/o:") : QStringLiteral("/u:")) + name,
                                    QStringLiteral("/p:") + name + QStringLiteral("-pw"),
                                    QStringLiteral("/server:127.0.0.1:%1").arg(Server.Port),
                                    QStringLiteral("/web:http://127.0.0.1:%1").arg(Server.WebPort)};
        Windows.push_back(std::make_unique<TfmMain>(ParseCommandLine(arguments), file));
        TfmMain &w = *Windows.back();
        w.Chat().SetWriteIntervalMs(50);
        w.show();
        return w;
    }

    static QStringList Names(const TParticipantGrid &grid)
    {
        QStringList names;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            names << grid.model()->index(row, 0).data(TParticipantModel::NameRole).toString();
        return names;
    }
    static bool Shows(const TfmMain &w, const QString &text) { return w.ChatView->toPlainText().contains(text); }
    static void Type(TfmMain &w, const QString &text)
    {
        w.ChatInput->setPlainText(text);
        QTest::keyClick(w.ChatInput, Qt::Key_Return);
    }

    TServerProcess Server;
    QTemporaryDir Dir;
    TModalResponder Modal;
    std::vector<std::unique_ptr<TfmMain>> Windows;
};

TEST_F(PeopleWindowsTest, WindowsSeeEachOtherChatAndObeyTheTextRight)
{
    TfmMain &op = Open(QStringLiteral("op1"), true);
    TfmMain &user = Open(QStringLiteral("u1"), false);
    ASSERT_TRUE(WaitUntil([&] { return op.Conference().IsLoggedIn && user.Conference().IsLoggedIn; }, 30000));

    ASSERT_TRUE(WaitUntil([&] { return Names(*op.TeSGUsers).contains(QStringLiteral("u1")); }));
    ASSERT_TRUE(WaitUntil([&] { return Names(*user.TeSGOperators).contains(QStringLiteral("op1")); }));
    EXPECT_EQ(Names(*op.TeSGOperators), QStringList{QStringLiteral("op1")});
    EXPECT_EQ(Names(*user.TeSGUsers), QStringList{QStringLiteral("u1")});
    ASSERT_TRUE(WaitUntil([&] { return user.TeBtnSend->isEnabled() && op.TeBtnSend->isEnabled(); }));

    // Public: both ways, each line in the other window's view; the input empties once sent.
    Type(op, QStringLiteral("hello from the operator"));
    EXPECT_TRUE(op.ChatInput->toPlainText().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Shows(user, QStringLiteral("hello from the operator")); }));
    user.ChatInput->setPlainText(QStringLiteral("hello from the user"));
    user.TeBtnSend->click();
    EXPECT_TRUE(WaitUntil([&] { return Shows(op, QStringLiteral("hello from the user")); }));

    // Private: the panel names the target while it is set.
    const TUserPtr u1 = op.People().Users.Get(0);
    op.Chat().SetPrivateTarget(u1->Serial);
    EXPECT_TRUE(op.PrivatePanel->isVisibleTo(&op));
    Type(op, QStringLiteral("just for u1"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(user, QStringLiteral("just for u1")); }));
    op.Chat().ClearPrivateTarget();
    EXPECT_FALSE(op.PrivatePanel->isVisibleTo(&op));

    // The operator withdraws the user's Text right: the user's Send button greys out and typing is refused.
    op.People().ToggleIndividualRight(*u1, riText);
    ASSERT_TRUE(WaitUntil([&] { return !user.TeBtnSend->isEnabled(); }));
    EXPECT_TRUE(op.TeBtnSend->isEnabled());
    Type(user, QStringLiteral("not allowed"));
    EXPECT_TRUE(Modal.BoxTexts.contains(Msg(TMsg::sNotAllowedToType)));
    EXPECT_EQ(user.ChatInput->toPlainText(), QStringLiteral("not allowed"));
}

} // namespace
