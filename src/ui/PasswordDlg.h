#pragma once

#include <QDialog>

#include "client/Conference.h"
#include "client/Settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;

// "Account Login": user name, password, role and "Store Info". The user name and the choices live
// in the settings file; the password only in the system keyring.
class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    TPasswordDlg(QSettings &settings, QWidget *parent = nullptr);

    // The stored values when "Store Info" was checked, else empty fields and role "User".
    void Restore();
    void SetCredentials(const TLoginCredentials &credentials);
    TLoginCredentials Credentials() const;
    // After OK: the user name and choices always, the password only with "Store Info" and a keyring.
    void StoreValues();
    // False once the keyring turned out to be unusable; the note line says so.
    bool KeyringAvailable() const { return FKeyringAvailable; }

    QLineEdit *UserEdit;
    QLineEdit *PassEdit;
    QRadioButton *RBUser;
    QRadioButton *RBOperator;
    QCheckBox *TeCBSave;
    QPushButton *BitBtn1;
    QPushButton *BtnCancel;
    QLabel *KeyringNote;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
    void UpdateOkButton();
    void KeyringFailed();

    QSettings &FSettings;
    QString FStoredUser;
    QString FStoredPassword;
    bool FKeyringAvailable = true;
};
