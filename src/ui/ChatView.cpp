#include "ui/ChatView.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include "client/Chat.h"
#include "base/HttpRequests.h"
#include "base/LogFile.h"
#include "client/UserPictures.h"

TChatView::TChatView(const QString &proxy, QWidget *parent) : QTextBrowser(parent), FProxy(proxy)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

TChatView::~TChatView() = default;

void TChatView::Bind(TChat &chat)
{
    connect(&chat, &TChat::WriteChat, this, [this](const QString &document) { WriteToWebBrowser(document); });
    connect(this, &QTextBrowser::anchorClicked, &chat, [&chat](const QUrl &url) { chat.LinkClicked(url); });
    WriteToWebBrowser(chat.Document());
}

bool TChatView::AtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->maximum() - bar->value() <= BottomSlack;
}

bool TChatView::WriteToWebBrowser(const QString &html)
{
    QScrollBar *bar = verticalScrollBar();
    const bool follow = FUpdates < AlwaysFollowUpdates || AtBottom();
    const int position = bar->value();
    setHtml(html);
    ++FUpdates;
    if (follow) {
        bar->setValue(bar->maximum());
        // Once more after the layout has settled, as the page's script did 10 ms after loading,
        // unless the reader has scrolled meanwhile.
        QTimer::singleShot(10, this, [this, set = bar->value()] {
            QScrollBar *b = verticalScrollBar();
            if (b->value() == set)
                b->setValue(b->maximum());
        });
    } else {
        bar->setValue(position);
    }
    return true;
}

QVariant TChatView::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return {};
    if (name.scheme() != QLatin1String("http") && name.scheme() != QLatin1String("https"))
        return {};
    const auto cached = FPictures.constFind(name);
    if (cached != FPictures.constEnd())
        return cached.value();
    if (FPending.contains(name) || FPictures.size() + FPending.size() >= MaxCachedPictures)
        return {};
    if (!FNetwork) {
        try {
            FNetwork = CreateHttpClient(FProxy);
        } catch (const EVeltari &e) {
            LogFmt(QStringLiteral("Chat pictures: %s"), e.Message());
            return {};
        }
    }
    FPending.insert(name);
    QNetworkReply *reply = FNetwork->get(QNetworkRequest(name));
    reply->setReadBufferSize(MaxPictureBytes + 1);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { PictureArrived(reply); });
    return {};
}

void TChatView::PictureArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl url = reply->request().url();
    FPending.remove(url);
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray bytes = reply->read(MaxPictureBytes + 1);
        image = DecodePicture(bytes, url.fileName(), true);
    }
    // A picture that cannot be had stays empty rather than being asked for again.
    FPictures.insert(url, image);
    if (image.isNull())
        return;
    document()->addResource(QTextDocument::ImageResource, url, image);
    const int position = verticalScrollBar()->value();
    const bool follow = AtBottom();
    document()->markContentsDirty(0, document()->characterCount());
    verticalScrollBar()->setValue(follow ? verticalScrollBar()->maximum() : position);
}
