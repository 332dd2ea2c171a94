#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace server {

// Pictures the web site serves without shipping any: the emoticon set and participant avatars,
// drawn at start-up.
struct TEmoticon {
    QString Code;
    QString FileName; // "01.gif", ...
    QByteArray Gif;
};

// The emoticons in the order of the code list, then the raise-hand picture "hand.gif" (no code).
QList<TEmoticon> MakeEmoticons();

// A GIF file of the picture (up to 256 colours after conversion). Empty on failure.
QByteArray EncodeGif(const QImage &image);

// A simple head-and-shoulders avatar whose colours follow from the name.
QImage MakeAvatar(const QString &name, int width = 120, int height = 90);

// Writes the picture in the format its file name's extension names (".gif", ".png", ".jpg").
bool SavePicture(const QImage &image, const QString &fileName);

} // namespace server
