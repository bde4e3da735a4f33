#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// Who may write a file once it exists: the user whose umask decides, or every
// user of the machine (mode 0666 whatever the umask).
enum class FileSharing { ownUser, everyUser };

// Reads a whole regular file. A symbolic link is never followed and anything
// but a regular file counts as missing (a planted pipe cannot block us).
bool readLocalFile(const QString& path, QByteArray& content);

// Replaces a file's content through a temporary file in the same folder and a
// rename, so a full disk or a crash leaves the old content whole. The rename
// replaces a symbolic link itself, never the file it points to. Where the
// folder does not allow replacing (a file of another user in a shared sticky
// folder), the regular file is rewritten in place instead, again without
// following a link. An existing file keeps its mode.
bool replaceLocalFile(const QString& path, const QByteArray& content, FileSharing sharing);

} // namespace tovalin
