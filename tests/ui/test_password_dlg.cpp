/*
 * Tests the login dialog against an ini file in a temporary folder of each test's own. One test
 * checks when the OK button is enabled by the name and password fields. The others write with
 * StoreValues from one dialog, then Restore into a second dialog on the same file and compare the
 * fields.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include "client/Settings.h"
#include "ui/PasswordDlg.h"

namespace {

// Each test gets a fresh folder, so its settings file starts out absent.
class PasswordDlgTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString File() const { return Dir.filePath(QStringLiteral("veltari.ini")); }
};

TEST_F(PasswordDlgTest, OkOnlyWithNameAndPassword)
{
    QSettings settings(File(), QSettings::IniFormat);
    TPasswordDlg dlg(settings);
    struct Case {
        const char *user;
        const char *password;
        bool enabled;
    };
    // The case of a single space with "x" expects OK enabled: a blank name still counts as filled
    // in.
    for (const Case &c : {Case{"", "", false}, Case{"u1", "", false}, Case{"", "pw", false}, Case{"u1", "pw", true},
                          Case{" ", "x", true}}) {
        dlg.UserEdit->setText(QString::fromUtf8(c.user));
        dlg.PassEdit->setText(QString::fromUtf8(c.password));
        // The case's values go into the failure message, so a failing case can be told apart.
        EXPECT_EQ(dlg.BitBtn1->isEnabled(), c.enabled) << c.user << "/" << c.password;
    }
}

// Without a keyring the password is kept nowhere: the name and role are, and the dialog says so.
TEST_F(PasswordDlgTest, StoreInfoWithoutKeyringKeepsNameOnly)
{
    {
        // The inner scope destroys the QSettings, which writes its changes to the file before the
        // file is read below.
        QSettings settings(File(), QSettings::IniFormat);
        TPasswordDlg dlg(settings);
        dlg.Restore();
        // No keyring is expected while the tests run, so the note saying so must be shown.
        EXPECT_FALSE(dlg.KeyringAvailable());
        EXPECT_FALSE(dlg.KeyringNote->isHidden());
        dlg.UserEdit->setText(QStringLiteral("op1"));
        dlg.PassEdit->setText(QStringLiteral("secret-pw-123"));
        dlg.RBOperator->setChecked(true);
        dlg.TeCBSave->setChecked(true);
        dlg.StoreValues();
    }
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file itself is searched, so a password kept in any key would be found.
    EXPECT_FALSE(text.contains("secret-pw-123"));
    EXPECT_TRUE(text.contains("op1"));

    QSettings settings(File(), QSettings::IniFormat);
    TPasswordDlg again(settings);
    again.Restore();
    EXPECT_EQ(again.UserEdit->text(), QStringLiteral("op1"));
    EXPECT_TRUE(again.PassEdit->text().isEmpty());
    EXPECT_TRUE(again.RBOperator->isChecked());
    EXPECT_TRUE(again.TeCBSave->isChecked());
    // With no password restored, OK stays disabled, as in the first test.
    EXPECT_FALSE(again.BitBtn1->isEnabled());
}

TEST_F(PasswordDlgTest, WithoutStoreInfoFieldsStartEmpty)
{
    {
        QSettings settings(File(), QSettings::IniFormat);
        TPasswordDlg dlg(settings);
        dlg.Restore();
        dlg.UserEdit->setText(QStringLiteral("op1"));
        dlg.PassEdit->setText(QStringLiteral("pw"));
        dlg.RBOperator->setChecked(true);
        // With the save box unchecked, nothing entered should come back.
        dlg.TeCBSave->setChecked(false);
        dlg.StoreValues();
    }
    QSettings settings(File(), QSettings::IniFormat);
    TPasswordDlg again(settings);
    again.Restore();
    EXPECT_TRUE(again.UserEdit->text().isEmpty());
    EXPECT_TRUE(again.PassEdit->text().isEmpty());
    // The role falls back to user, and the save box stays unchecked.
    EXPECT_TRUE(again.RBUser->isChecked());
    EXPECT_FALSE(again.TeCBSave->isChecked());
}

} // namespace
