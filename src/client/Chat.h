#pragma once

#include <functional>

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include "base/VeltariError.h"

class QTextDocument;
class TConference;
class TParticipants;

VELTARI_DECLARE_ERROR(EChat);

// The text chat of one conference window: the bounded chat text shown in the chat view and the
// full history, the refresh of the view at most once per second, sending and receiving messages,
// private messages, the buzz, chat links and Save Chat.
class TChat : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype ChatTextLimit = 102400;
    static constexpr qsizetype ChatTextKept = 76800;
    static constexpr qsizetype LineBreakSearch = 1023;
    static constexpr int WriteIntervalMs = 1000;

    // Takes the conference's text event; status lines reach AddChat through the window's view.
    TChat(TConference &conference, TParticipants &participants, QObject *parent = nullptr);

    // Appends Html + "<BR>" to the chat text and the history; with replace the chat text becomes
    // Html + "<BR>" and the history is left alone. Then schedules a refresh of the view.
    void AddChat(const QString &html, bool replace = false);
    void AddChatFmt(const QString &format, const QVariantList &args, bool replace = false);
    // The reconnection countdown: the chat text as it stood at the first tick, then the line.
    void ShowCountdown(const QString &html, bool firstTick);

    const QString &ChatText() const { return FChatText; }
    const QString &ChatHistory() const { return FHistory; }
    // What the chat view shows: header, chat text, footer.
    QString Document() const;
    static const QString &ChatHeader();
    static const QString &ChatFooter();
    bool WritePending() const { return FWritePending; }
    // Tests shorten the refresh interval.
    void SetWriteIntervalMs(int ms);

    // ---- Private messages: the serial of the participant they go to, or 0.
    int PrivateTarget() const { return FPrivateTarget; }
    // "Private Text Message" on a participant, or a private-message link.
    void SetPrivateTarget(int serial);
    void ClearPrivateTarget();

    // ---- Sending
    // Refused: the text was too large to convert; the chat says why.
    enum class TSendResult { Sent, Empty, NotAllowed, Refused };
    // The chat input: empty text sends nothing; else its RTF is converted and sent.
    TSendResult SendDocument(const QTextDocument &input);
    TSendResult SendRtf(QByteArrayView rtf);
    // Prefixes the client's name and sends, privately while the target is still present.
    TSendResult SendHtml(const QString &html);

    // ---- Receiving (the conference's text event after routing)
    void TextReceived(int32_t ConfID, int32_t SenderID, int32_t DestinationID, QByteArrayView text);
    // The line the chat shows for a received text: private prefix, buzz replaced, emoticons;
    // empty when there is nothing to show. buzz tells whether the text asked for the buzz.
    QString ReceivedLine(int32_t SenderID, int32_t DestinationID, QByteArrayView text, bool *buzz = nullptr) const;
    // Emoticon codes to pictures, when the emoticons are loaded.
    std::function<QString(const QString &html)> ReplaceEmoticons;

    // A link clicked in the chat view; true only when the view may follow it ("about:blank").
    // Private-message links choose the target; http, https and mailto go to OpenUrl; anything
    // else is logged and ignored.
    bool LinkClicked(const QUrl &url);

    // Writes header, history and footer; raises EChat when the file cannot be written.
    void SaveChat(const QString &fileName) const;
    // The file Save Chat writes for the name chosen in its dialog: ".html" added when it has no extension.
    static QString SaveChatFileName(const QString &chosen);

    // The translation toolbar's languages, and the targets a source language offers.
    static QStringList TranslateLanguages();
    static QStringList TranslateTargets(const QString &source);

signals:
    // The refresh of the chat view: at most once per interval, with everything added meanwhile.
    void WriteChat(const QString &document);
    // "///" in a received message: play the buzz sound and shake the window.
    void Buzz();
    // caption: sPrivateMessageTo with the participant's name; empty when the target was cleared.
    void PrivateTargetChanged(int serial, const QString &caption);
    // A link to open in the system's web browser.
    void OpenUrl(const QUrl &url);

private:
    void ScheduleWrite();
    void PostWrite();
    void WriteNow();

    TConference &FConference;
    TParticipants &FParticipants;
    QString FChatText;
    QString FHistory;
    QString FCountdownBase;
    bool FWritePending = false;
    qint64 FNextWriteMs = 0;
    int FIntervalMs = WriteIntervalMs;
    QTimer FWriteChatTimer;
    int FPrivateTarget = 0;
};
