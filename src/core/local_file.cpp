/*
 * Reads and replaces whole files through raw descriptors. A replacement goes into a temporary file
 * in the target's folder, gets its mode, is flushed and closed, and only then is renamed over the
 * target, after which the folder is flushed too. If creating the temporary file or renaming it is
 * refused for lack of permission, the target is overwritten in place. Descriptor closes whatever
 * an early return leaves open.
 */
#include "local_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

namespace {

constexpr mode_t kEveryUserMode = 0666;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool valid() const { return fd >= 0; }
    // Closes now and reports the result, since close can still deliver a write error. The field is
    // set to -1 first so that the destructor does not close the same number again.
    bool release() {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }
    int fd;
};

// Opens an existing regular file without following a link and without
// blocking on a pipe or device.
int openRegular(const QByteArray& path, int access) {
    const int fd = ::open(path.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    // The check is made on the open descriptor, not the path, so the file tested is the one used
    // afterwards.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        // One call may write only a part. If 4 of 10 bytes go out, the next call sends the
        // remaining 6 at offset 4.
        const ssize_t n = ::pwrite(fd, content.constData() + done,
                                   static_cast<size_t>(content.size() - done), done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool permissionRefused(int error) {
    return error == EACCES || error == EPERM;
}

// Makes the rename itself durable.
void syncFolder(const QByteArray& folder) {
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.fd);
    }
}

bool rewriteInPlace(const QByteArray& path, const QByteArray& content, FileSharing sharing) {
    Descriptor file(openRegular(path, O_WRONLY));
    if (!file.valid()) {
        return false;
    }
    if (sharing == FileSharing::everyUser) {
        // Only the owner may change the mode; for anyone else it is already open.
        ::fchmod(file.fd, kEveryUserMode);
    }
    // The old tail is cut only after writing: 40 bytes written over 100 leave 60 stale ones until
    // ftruncate.
    return writeAll(file.fd, content) && ::ftruncate(file.fd, content.size()) == 0 &&
           ::fsync(file.fd) == 0 && file.release();
}

// Creates a fresh temporary file beside the target. Returns -1 with errno set.
int createTemporary(const QString& path, QByteArray& temporaryPath) {
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(info.path(), info.fileName())
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        temporaryPath = QFile::encodeName(name);
        const int fd = ::open(temporaryPath.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name that is already taken is worth another try. After 16 of those errno is still
        // EEXIST, which does not lead to the in-place rewrite.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

bool readLocalFile(const QString& path, QByteArray& content) {
    content.clear();
    Descriptor file(openRegular(QFile::encodeName(path), O_RDONLY));
    if (!file.valid()) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            content.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, n);
    }
}

bool replaceLocalFile(const QString& path, const QByteArray& content, FileSharing sharing) {
    const QByteArray target = QFile::encodeName(path);
    struct stat existing;
    // lstat looks at a link itself, so a link's mode is never carried over to the new file.
    const bool keepMode = ::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);

    QByteArray temporaryPath;
    Descriptor temporary(createTemporary(path, temporaryPath));
    if (!temporary.valid()) {
        return permissionRefused(errno) && rewriteInPlace(target, content, sharing);
    }
    // Created with 0666 less the umask; set the final mode before any byte lands.
    bool ok = true;
    if (sharing == FileSharing::everyUser) {
        ok = ::fchmod(temporary.fd, kEveryUserMode) == 0;
    } else if (keepMode) {
        ok = ::fchmod(temporary.fd, existing.st_mode & 07777) == 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && writeAll(temporary.fd, content) && ::fsync(temporary.fd) == 0 && temporary.release();
    if (!ok) {
        ::unlink(temporaryPath.constData());
        return false;
    }
    if (::rename(temporaryPath.constData(), target.constData()) != 0) {
        // Saved because unlink may overwrite errno before it is tested.
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return permissionRefused(error) && rewriteInPlace(target, content, sharing);
    }
    syncFolder(QFile::encodeName(QFileInfo(path).path()));
    return true;
}

} // namespace tovalin
