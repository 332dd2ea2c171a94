/*
 * Shows one modal QMessageBox whose icon and translated title follow the message type and whose
 * buttons follow the button set, then reduces the answer to a bool.
 */
#include "ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

bool MessageDlg(QWidget *owner, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QMessageBox box(owner);
    switch (type) {
    case TMsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Warning"));
        break;
    case TMsgDlgType::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Error"));
        break;
    case TMsgDlgType::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Information"));
        break;
    case TMsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QCoreApplication::translate("MessageDlg", "Confirm"));
        break;
    }
    // Texts from the message table are plain; a "<" in them must not turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (buttons) {
    case TMsgDlgButtons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMsgDlgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Yes is the default button, so Enter confirms.
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case TMsgDlgButtons::OKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // OK is the default button, so Enter accepts.
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // The selector styles only the push buttons; the message text keeps the box's own font.
    box.setStyleSheet(QStringLiteral("QPushButton { font-family: Verdana; }"));
    const int answer = box.exec();
    // No, Cancel and any other way of closing that yields neither Yes nor OK give false.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}
