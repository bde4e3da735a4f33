#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tovalin {

// Large pictures of the first window, decoded on a thread of their own while
// the program starts (decoding them takes longer than setting up the display).
// Call before the application object exists; the decoding runs from then on.
void decodePicturesEarly(const QStringList& paths);

// The picture at `path`: taken from the early decoding when it was asked for
// there (waiting for it if needed), else decoded now. GUI thread only.
QPixmap skinPicture(const QString& path);

} // namespace tovalin
