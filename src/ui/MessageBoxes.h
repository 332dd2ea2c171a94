#pragma once

#include <QString>

class QWidget;

// The program's message boxes: centred on their owner, buttons in "Verdana".
enum class TMsgDlgType { Warning, Error, Information, Confirmation };
enum class TMsgDlgButtons { OK, YesNo, OKCancel };

// True for Yes or OK.
bool MessageDlg(QWidget *owner, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons = TMsgDlgButtons::OK);
inline bool AskYesNoDlg(QWidget *owner, const QString &text)
{
    return MessageDlg(owner, text, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo);
}
inline void ShowErrorDlg(QWidget *owner, const QString &text) { MessageDlg(owner, text, TMsgDlgType::Error); }
