/*
 * Reads skin pictures on a thread of its own before they are wanted and hands them out as pixmaps.
 * The two decode calls enter each path in a map with a future, and the thread fulfils the promises
 * in list order. skinPicture waits for the one it needs, and loads the file directly when the path
 * was not announced, could not be read or was read for another scale. The map has no lock, so the
 * functions using it must be called from one thread; the decoder works only on its own path list
 * and promises.
 */
#include "shell/skin/early_pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QResource>
#include <QThread>
#include <QtEndian>
#include <cstdlib>
#include <future>
#include <map>
#include <png.h>
#include <thread>

namespace tovalin {

namespace {

struct EarlyPicture {
    std::shared_future<QImage> image;
    // Times the path was announced and not yet fetched; skinPicture drops the entry when this
    // reaches 0. A path announced once but fetched twice is loaded from its file the second time.
    int uses = 0;
    int scale = 1;
    // Set for entries of decodePicturesAhead, whose next call drops those still left.
    bool ahead = false;
};

std::map<QString, EarlyPicture>& earlyPictures() {
    static std::map<QString, EarlyPicture> pictures;
    return pictures;
}

// Pixels stored ready to draw beside a picture (its path plus ".pixels", kept
// uncompressed) are used in place; null when there are none.
QImage storedPixels(const QString& path) {
    const QResource stored(path + QStringLiteral(".pixels"));
    // A 4-byte mark and four little-endian 32-bit numbers: width, height, bytes per line and image
    // format. number(2), for example, reads at byte 12.
    constexpr qint64 kHeader = 20;
    if (!stored.isValid() || stored.compressionAlgorithm() != QResource::NoCompression ||
        stored.size() < kHeader) {
        return {};
    }
    const uchar* data = stored.data();
    if (QByteArray::fromRawData(reinterpret_cast<const char*>(data), 4) != "TVPX") {
        return {};
    }
    const auto number = [data](int at) { return qFromLittleEndian<quint32>(data + 4 + 4 * at); };
    const quint32 width = number(0);
    const quint32 height = number(1);
    const quint32 bytesPerLine = number(2);
    const auto format = static_cast<QImage::Format>(number(3));
    // The size has to match exactly: 100 by 50 pixels at 400 bytes per line need 20000 bytes after
    // the header, 20020 in all.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
        bytesPerLine < 4 * width || stored.size() - kHeader != qint64(bytesPerLine) * height) {
        return {};
    }
    // The image points into the resource and does not own the bytes, so the resource has to stay
    // registered as long as the image or a shared copy is in use.
    return QImage(data + kHeader, static_cast<int>(width), static_cast<int>(height),
                  static_cast<qsizetype>(bytesPerLine), format);
}

// Decoded with libpng itself: Qt's image reader consults its plugin loader,
// which may not be used while the application object is being built.
QImage decodePng(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    png_image png{};
    // libpng refuses to read unless the version is filled in first.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(),
                                          static_cast<size_t>(bytes.size()))) {
        return {};
    }
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are ARGB32 words here");
    png.format = PNG_FORMAT_BGRA;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        !png_image_finish_read(&png, nullptr, image.bits(),
                               static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
        // If the image could not be allocated, the finishing call never ran and libpng still holds
        // its read state.
        png_image_free(&png);
        return {};
    }
    return image;
}

QImage readPicture(const QString& path) {
    QImage ready = storedPixels(path);
    return ready.isNull() ? decodePng(path) : ready;
}

// Before the application object exists only a scale asked for by the
// environment is known; a desktop's own scale shows later, in skinPicture.
int scaleAskedFor() {
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    // Pictures come at scale 1 or 2 only: a factor of 1.5 asks for 2, while an unset, unreadable
    // or smaller one gives 1.
    return ok && factor > 1.0 ? 2 : 1;
}

QPixmap loadScaled(const QString& path, int scale) {
    if (scale > 1) {
        QPixmap sharp(scaledPicturePath(path, scale));
        if (!sharp.isNull()) {
            // Keeps the size on screen: a picture 200 pixels wide at ratio 2 takes up 100 units,
            // like the plain one. Without a sharp file the plain picture is used.
            sharp.setDevicePixelRatio(scale);
            return sharp;
        }
    }
    return QPixmap(path);
}

} // namespace

QString scaledPicturePath(const QString& path, int scale) {
    if (scale <= 1) {
        return path;
    }
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot > path.lastIndexOf(QLatin1Char('/')) ? dot : path.size();
    return path.left(cut) + QStringLiteral("@%1x").arg(scale) + path.mid(cut);
}

int pictureScale() {
    // Without an application object the scale is 1.
    return qGuiApp && qGuiApp->devicePixelRatio() > 1.0 ? 2 : 1;
}

namespace {

void decode(const QStringList& paths, int scale, bool ahead) {
    // One thread in order of use: the first picture is ready soonest.
    QStringList distinct;
    for (const QString& path : paths) {
        EarlyPicture& early = earlyPictures()[path];
        // Zero uses means the entry was just made. For a, b, a the list to read is a, b and a ends
        // with two uses; a path still in the map from an earlier call is counted again but not
        // read again.
        if (early.uses++ == 0) {
            early.scale = scale;
            early.ahead = ahead;
            distinct << scaledPicturePath(path, scale);
        }
    }
    auto all = std::make_shared<std::vector<std::promise<QImage>>>(distinct.size());
    qsizetype next = 0;
    for (const QString& path : paths) {
        EarlyPicture& early = earlyPictures()[path];
        // New entries are the ones without a future, met in the same order as in the first pass,
        // so promise n belongs to path n of the list.
        if (!early.image.valid()) {
            early.image = (*all)[static_cast<size_t>(next++)].get_future().share();
        }
    }
    static std::thread decoder;
    if (decoder.joinable()) {
        // Waits for the batch before this one; assigning to a thread that is still joinable would
        // end the program.
        decoder.join();
    }
    // The thread shares ownership of the promises, so they outlive this call even when entries are
    // erased from the map meanwhile.
    decoder = std::thread([distinct, all] {
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            (*all)[static_cast<size_t>(i)].set_value(readPicture(distinct[i]));
        }
    });
    // The static makes this register once. Registered after the thread object was set up, the
    // handler runs before its destructor, which must not find it joinable.
    static const bool joinedAtExit = std::atexit([] { decoder.join(); }) == 0;
    Q_UNUSED(joinedAtExit);
}

} // namespace

void decodePicturesEarly(const QStringList& paths) {
    // Qt takes the first thread that uses it for the main thread; make sure
    // that is this one and not the decoder.
    QThread::currentThread();
    decode(paths, scaleAskedFor(), false);
}

void decodePicturesAhead(const QStringList& paths) {
    auto& pictures = earlyPictures();
    for (auto it = pictures.begin(); it != pictures.end();) {
        it = it->second.ahead ? pictures.erase(it) : std::next(it);
    }
    decode(paths, pictureScale(), true);
}

QPixmap skinPicture(const QString& path) {
    const int scale = pictureScale();
    const auto found = earlyPictures().find(path);
    if (found == earlyPictures().end()) {
        return loadScaled(path, scale);
    }
    // Blocks until the decoder has come to this picture. Image and scale are copied out here
    // because the entry may be erased just below.
    const QImage image = found->second.image.get();
    const int decodedAt = found->second.scale;
    if (--found->second.uses == 0) {
        earlyPictures().erase(found);
    }
    // Pictures read at scale 1 before the application existed end up here on a desktop that turns
    // out to use 2.
    if (image.isNull() || decodedAt != scale) {
        return loadScaled(path, scale);
    }
    // The thread makes only QImages; a QPixmap needs the application object and is made here.
    QPixmap picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(scale);
    return picture;
}

} // namespace tovalin
