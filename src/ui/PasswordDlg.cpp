/*
 * Builds and runs the "Account Login" dialog. The constructor lays out the fields and ties the OK
 * button to the two text fields, Restore fills the fields from the settings and the keyring, and
 * StoreValues writes them back after OK. FStoredUser and FStoredPassword remember what the keyring
 * holds, so StoreValues can remove an entry that is no longer wanted and skip writing one that has
 * not changed. Every keyring failure goes through KeyringFailed, which clears KeyringAvailable and
 * shows the red note for the rest of the dialog's life.
 */
#include "ui/PasswordDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/PasswordStore.h"
#include "ui/Retranslate.h"

TPasswordDlg::TPasswordDlg(QSettings &settings, QWidget *parent) : QDialog(parent), FSettings(settings)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(tr("Account Login"));
    setModal(true);

    UserEdit = new QLineEdit(this);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    UserEdit->setMaxLength(64);
    PassEdit = new QLineEdit(this);
    PassEdit->setObjectName(QStringLiteral("PassEdit"));
    PassEdit->setEchoMode(QLineEdit::Password);
    PassEdit->setMaxLength(64);

    RBUser = TrText<TPasswordDlg>(new QRadioButton(this), QT_TR_NOOP("User"));
    RBUser->setObjectName(QStringLiteral("RBUser"));
    RBOperator = TrText<TPasswordDlg>(new QRadioButton(this), QT_TR_NOOP("Operator"));
    RBOperator->setObjectName(QStringLiteral("RBOperator"));
    // The ids 0 and 1 match the Role values that Restore reads and StoreValues writes: 1 is
    // operator, anything else is user.
    auto *roles = new QButtonGroup(this);
    roles->addButton(RBUser, 0);
    roles->addButton(RBOperator, 1);
    RBUser->setChecked(true);
    auto *roleRow = new QHBoxLayout;
    roleRow->addWidget(RBUser);
    roleRow->addWidget(RBOperator);
    roleRow->addStretch();

    TeCBSave = TrText<TPasswordDlg>(new QCheckBox(this), QT_TR_NOOP("Store Info"));
    TeCBSave->setObjectName(QStringLiteral("TeCBSave"));

    KeyringNote = TrText<TPasswordDlg>(
        new QLabel(this),
        QT_TR_NOOP("The password cannot be stored: no keyring service is available. Only the user name is kept."));
    KeyringNote->setObjectName(QStringLiteral("KeyringNote"));
    KeyringNote->setWordWrap(true);
    KeyringNote->setStyleSheet(QStringLiteral("color: #A00000;"));
    // Hidden until KeyringFailed shows it; nothing hides it again.
    KeyringNote->hide();

    auto *buttons = new QDialogButtonBox(this);
    BitBtn1 = buttons->addButton(QDialogButtonBox::Ok);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BtnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(TrText<TPasswordDlg>(new QLabel(this), QT_TR_NOOP("User name:")), UserEdit);
    form->addRow(TrText<TPasswordDlg>(new QLabel(this), QT_TR_NOOP("Password:")), PassEdit);
    form->addRow(TrText<TPasswordDlg>(new QLabel(this), QT_TR_NOOP("Login as:")), roleRow);
    form->addRow(QString(), TeCBSave);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(KeyringNote);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    connect(UserEdit, &QLineEdit::textChanged, this, &TPasswordDlg::UpdateOkButton);
    connect(PassEdit, &QLineEdit::textChanged, this, &TPasswordDlg::UpdateOkButton);
    // Run once here so that OK starts disabled while both fields are empty.
    UpdateOkButton();
}

// OK needs both a user name and a password; if either field is empty, OK is disabled.
void TPasswordDlg::UpdateOkButton() { BitBtn1->setEnabled(!UserEdit->text().isEmpty() && !PassEdit->text().isEmpty()); }

void TPasswordDlg::KeyringFailed()
{
    FKeyringAvailable = false;
    KeyringNote->show();
}

void TPasswordDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void TPasswordDlg::RetranslateUi()
{
    // The title is set with tr() directly, so it is redone here as well as the texts that
    // Retranslate handles.
    setWindowTitle(tr("Account Login"));
    Retranslate(*this);
}

void TPasswordDlg::Restore()
{
    const TPasswordDlgSettings stored = TPasswordDlgSettings::Read(FSettings);
    TeCBSave->setChecked(stored.StoreInfo);
    // Kept even when "Store Info" is off, so that a later StoreValues with the box still off
    // removes this user's keyring entry.
    FStoredUser = stored.UserName;
    // Asked even when nothing is stored, so that the note is there before "Store Info" is chosen.
    QString password;
    const PasswordStore::TResult read =
        PasswordStore::Read(stored.UserName.isEmpty() ? QStringLiteral("-") : stored.UserName, password);
    // The read result is still used below for the note, but its password is dropped unless a user
    // name was stored with "Store Info".
    if (!stored.StoreInfo || stored.UserName.isEmpty())
        password.clear();
    if (!stored.StoreInfo) {
        SetCredentials({});
        if (read == PasswordStore::TResult::Failed)
            KeyringFailed();
        return;
    }
    UserEdit->setText(stored.UserName);
    (stored.Role == 1 ? RBOperator : RBUser)->setChecked(true);
    switch (read) {
    case PasswordStore::TResult::Ok:
        FStoredPassword = password;
        PassEdit->setText(password);
        break;
    // With no entry for this user, the password field stays empty and the keyring still counts as
    // usable.
    case PasswordStore::TResult::NotFound:
        break;
    case PasswordStore::TResult::Failed:
        KeyringFailed();
        break;
    }
}

void TPasswordDlg::SetCredentials(const TLoginCredentials &credentials)
{
    UserEdit->setText(credentials.UserName);
    PassEdit->setText(credentials.Password);
    (credentials.IsOperator ? RBOperator : RBUser)->setChecked(true);
}

TLoginCredentials TPasswordDlg::Credentials() const
{
    return {UserEdit->text(), PassEdit->text(), RBOperator->isChecked()};
}

void TPasswordDlg::StoreValues()
{
    TPasswordDlgSettings values;
    values.StoreInfo = TeCBSave->isChecked();
    values.Role = RBOperator->isChecked() ? 1 : 0;
    values.UserName = UserEdit->text();
    values.Write(FSettings);
    // Settings are written and flushed before any keyring call, so the user name and choices are
    // kept even when the keyring fails.
    FSettings.sync();

    const TLoginCredentials c = Credentials();
    if (!values.StoreInfo) {
        // The user no longer wants it kept: the keyring must not hold it either.
        if (!FStoredUser.isEmpty())
            PasswordStore::Remove(FStoredUser);
        return;
    }
    // Example: the keyring holds "old" and the user now logs in as "new". The "old" entry is
    // removed and "new" is written, after which FStoredUser is "new".
    if (!FStoredUser.isEmpty() && FStoredUser != c.UserName)
        PasswordStore::Remove(FStoredUser);
    // When the user and password are the same as the keyring already holds, no write is needed.
    if (c.UserName == FStoredUser && c.Password == FStoredPassword)
        return;
    if (PasswordStore::Write(c.UserName, c.Password) != PasswordStore::TResult::Ok)
        KeyringFailed();
    else {
        FStoredUser = c.UserName;
        FStoredPassword = c.Password;
    }
}
