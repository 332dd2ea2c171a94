#pragma once

#include <memory>

#include <QImage>
#include <QTextBrowser>
#include <QUrl>

class TChat;
class TWebPictures;

// The chat view (ChatBrowser1/ChatBrowser2): shows the chat document that TChat writes, keeps the
// newest line in view during the first updates and afterwards while the reader is at the bottom,
// routes clicked links to the chat, and shows pictures (emoticons) from the web that the core's
// web picture cache fetches; nothing is read from local files.
class TChatView : public QTextBrowser {
    Q_OBJECT
public:
    // Reader within this many pixels of the end counts as being at the bottom.
    static constexpr int BottomSlack = 94;
    static constexpr int AlwaysFollowUpdates = 8;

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
    void PictureArrived(const QUrl &url, const QImage &image);

    std::unique_ptr<TWebPictures> FPictures;
    int FUpdates = 0;
};
