#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tovalin {

// Pictures of the first window, decoded on a thread of their own while the
// program starts. Call before the application object exists; the decoding
// runs from then on. A path listed n times is decoded once and handed out n
// times.
void decodePicturesEarly(const QStringList& paths);

// Pictures of a window about to open, decoded on a thread of their own while
// the player waits for something else (a sign-in decodes the board's while it
// asks the database), so that building the window does not stop the others
// for them. Replaces what an earlier call decoded and no window took. GUI
// thread only, once the application object exists.
void decodePicturesAhead(const QStringList& paths);

// The picture at `path`: taken from the early decoding while it has uses left
// (waiting for it if needed), else decoded now. On a screen scaled above 1 it
// is the variant drawn at twice the pixels (NAME@2x.png) where there is one.
// GUI thread only.
QPixmap skinPicture(const QString& path);

// 2 when a screen is scaled above 1, else 1: the pictures to draw with.
int pictureScale();
// The file of a picture drawn for scale: "a/b.png" at 2 is "a/b@2x.png".
QString scaledPicturePath(const QString& path, int scale);

} // namespace tovalin
