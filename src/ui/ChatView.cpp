/*
 * Shows the chat's HTML in a read-only text browser. Bind passes each document that TChat writes
 * to WriteToWebBrowser, which decides whether to scroll to the end. Clicked links go back to the
 * chat instead of being opened. Images are taken from TWebPictures, and one that arrives later is
 * added as a document resource and the view is laid out again.
 */
#include "ui/ChatView.h"

#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include "client/Chat.h"
#include "client/UserPictures.h"

TChatView::TChatView(const QString &proxy, QWidget *parent)
    : QTextBrowser(parent), FPictures(std::make_unique<TWebPictures>(proxy))
{
    connect(FPictures.get(), &TWebPictures::PictureArrived, this, &TChatView::PictureArrived);
    // Links are not followed, so anchorClicked reaches the chat and the page is not replaced.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

TChatView::~TChatView() = default;

void TChatView::Bind(TChat &chat)
{
    connect(&chat, &TChat::WriteChat, this, [this](const QString &document) { WriteToWebBrowser(document); });
    // The context object is chat itself, so the connection and its reference to chat end when chat
    // is destroyed.
    connect(this, &QTextBrowser::anchorClicked, &chat, [&chat](const QUrl &url) { chat.LinkClicked(url); });
    WriteToWebBrowser(chat.Document());
}

bool TChatView::AtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    // With maximum 1000 and value 910 the gap is 90, which is at most 94, so the reader counts as
    // at the bottom.
    return bar->maximum() - bar->value() <= BottomSlack;
}

bool TChatView::WriteToWebBrowser(const QString &html)
{
    QScrollBar *bar = verticalScrollBar();
    // While FUpdates is 0 to 7, the first eight documents, the view always scrolls to the end.
    // After that it follows only when the reader was at the bottom before setHtml.
    const bool follow = FUpdates < AlwaysFollowUpdates || AtBottom();
    // Taken before setHtml, which replaces the content and resets the scroll position.
    const int position = bar->value();
    setHtml(html);
    ++FUpdates;
    if (follow) {
        bar->setValue(bar->maximum());
        // Once more after the layout has settled, as the page's script did 10 ms after loading,
        // unless the reader has scrolled meanwhile.
        QTimer::singleShot(10, this, [this, set = bar->value()] {
            QScrollBar *b = verticalScrollBar();
            // Only when the bar still stands where it was set; a reader who scrolled meanwhile
            // keeps the place.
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
    // Only images are looked up; other resource types get an empty variant and nothing is loaded.
    if (type != QTextDocument::ImageResource)
        return {};
    // An image that is not yet there shows nothing for now; PictureArrived adds it when it comes.
    if (const std::optional<QImage> picture = FPictures->Picture(name))
        return *picture;
    return {};
}

void TChatView::PictureArrived(const QUrl &url, const QImage &image)
{
    // Stored as a resource, so the document finds the image without asking the cache again.
    document()->addResource(QTextDocument::ImageResource, url, image);
    const int position = verticalScrollBar()->value();
    const bool follow = AtBottom();
    // Marking all the content dirty lays it out again, so the new picture's size takes effect; the
    // bottom check was made before that.
    document()->markContentsDirty(0, document()->characterCount());
    verticalScrollBar()->setValue(follow ? verticalScrollBar()->maximum() : position);
}
