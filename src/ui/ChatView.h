#pragma once

#include <memory>

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class TChat;

// The chat view (ChatBrowser1/ChatBrowser2): shows the chat document that TChat writes, keeps the
// newest line in view during the first updates and afterwards while the reader is at the bottom,
// routes clicked links to the chat, and fetches pictures (emoticons) from the web; nothing is read
// from local files.
class TChatView : public QTextBrowser {
    Q_OBJECT
public:
    // Reader within this many pixels of the end counts as being at the bottom.
    static constexpr int BottomSlack = 94;
    static constexpr int AlwaysFollowUpdates = 8;
    static constexpr int MaxCachedPictures = 256;

    // proxy: the "/proxy:" value.
    explicit TChatView(const QString &proxy = QString(), QWidget *parent = nullptr);
    ~TChatView() override;

    // Shows chat's documents and passes clicked links to it.
    void Bind(TChat &chat);
    // WriteToWebBrowser with an already wrapped document.
    bool WriteToWebBrowser(const QString &html);
    int Updates() const { return FUpdates; }
    bool AtBottom() const;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void PictureArrived(QNetworkReply *reply);

    std::unique_ptr<QNetworkAccessManager> FNetwork;
    QString FProxy;
    QHash<QUrl, QImage> FPictures;
    QSet<QUrl> FPending;
    int FUpdates = 0;
};
