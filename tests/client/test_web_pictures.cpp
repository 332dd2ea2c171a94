/*
 * Tests TWebPictures against a local HTTP test server. The first Picture call for a web address
 * starts a background fetch and returns empty; PictureArrived later carries that address, and the
 * decoded image is then returned without another request. A fetch that fails or returns no picture
 * is stored as a null image, so the address is never requested again and no signal is sent.
 * Addresses with no web scheme return empty, and so does a picture fetched through a proxy setting
 * that cannot be used; in that case nothing reaches the server.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "client/UserPictures.h"
#include "tests/base/HttpTestServer.h"

TEST(WebPictures, FetchesEachWebPictureOnceAndKeepsIt)
{
    THttpTestServer server;
    TWebPictures pictures({});
    QSignalSpy arrived(&pictures, &TWebPictures::PictureArrived);
    const QUrl url(server.Url(QStringLiteral("/picture.bmp")));

    EXPECT_FALSE(pictures.Picture(url)) << "fetched in the background";
    // The second call starts no second download; the request count of 1 at the end checks this.
    EXPECT_FALSE(pictures.Picture(url)) << "asked for once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() == 1; }, 30000));
    EXPECT_EQ(arrived[0][0].toUrl(), url);
    const std::optional<QImage> picture = pictures.Picture(url);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->size(), QSize(1, 1));
    // The mask drops the alpha byte, so only the red, green and blue of the one pixel are
    // compared.
    EXPECT_EQ(picture->pixel(0, 0) & 0xFFFFFF, THttpTestServer::TestBitmapColour);
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST(WebPictures, APictureThatCannotBeHadStaysEmpty)
{
    THttpTestServer server;
    TWebPictures pictures({});
    QSignalSpy arrived(&pictures, &TWebPictures::PictureArrived);
    struct TCase {
        const char *Name;
        QUrl Url;
    };
    const TCase cases[] = {
        {"missing", QUrl(server.Url(QStringLiteral("/nothing.gif")))},
        {"no picture", QUrl(server.Url(QStringLiteral("/text")))},
    };
    for (const TCase &c : cases) {
        EXPECT_FALSE(pictures.Picture(c.Url)) << c.Name;
        // A failure ends with a stored value, so has_value turns true while the image inside stays
        // null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.Picture(c.Url).has_value(); }, 30000)) << c.Name;
        EXPECT_TRUE(pictures.Picture(c.Url)->isNull()) << c.Name;
    }
    // One request for each of the two cases, even though each address was asked for three times or
    // more.
    EXPECT_EQ(server.Requests().size(), 2) << "never asked for again";
    EXPECT_EQ(arrived.size(), 0);
}

TEST(WebPictures, OnlyWebAddresses)
{
    TWebPictures pictures({});
    // A relative name with no scheme, such as "a.gif", is refused like the non-web schemes.
    for (const char *address : {"file:///etc/hostname", "ftp://127.0.0.1/a.gif", "qrc:/lang/MSG_ENGLISH.txt", "a.gif"})
        EXPECT_FALSE(pictures.Picture(QUrl(QString::fromLatin1(address)))) << address;
}

TEST(WebPictures, ABadProxyFetchesNothing)
{
    THttpTestServer server;
    // The constructor argument is the proxy; an ftp proxy means the picture is never fetched.
    TWebPictures pictures(QStringLiteral("ftp://host"));
    EXPECT_FALSE(pictures.Picture(QUrl(server.Url(QStringLiteral("/picture.bmp")))));
    EXPECT_TRUE(server.Requests().isEmpty());
}
