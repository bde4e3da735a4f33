// Writes a picture as ready-to-draw pixels: "TVPX", then width, height, bytes
// per line and QImage format as 32-bit little-endian numbers, then the rows.
// The start reads these instead of decoding the first window's large pictures.
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tovalin_pixels PICTURE OUTPUT\n");
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "tovalin_pixels: cannot read %s\n", argv[1]);
        return 1;
    }
    // The formats a raster pixmap keeps as they are.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    QByteArray out("TVPX");
    for (const qint64 value : {qint64(image.width()), qint64(image.height()),
                               qint64(image.bytesPerLine()), qint64(image.format())}) {
        const quint32 le = qToLittleEndian(static_cast<quint32>(value));
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    out.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "tovalin_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
