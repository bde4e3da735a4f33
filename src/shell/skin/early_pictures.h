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

// The picture at `path`: taken from the early decoding while it has uses left
// (waiting for it if needed), else decoded now. GUI thread only.
QPixmap skinPicture(const QString& path);

} // namespace tovalin
