/*
 * Turns a picture into a window shape in which pixels of the key colour fall outside. rowRuns
 * finds the stretches of other pixels in one row, outlineRegion merges equal neighbouring rows
 * into rectangles, and setWindowOutline applies the region as the window's mask. Pixel and key are
 * both stripped of their alpha byte before they are compared.
 */
#include "shell/skin/window_outline.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

namespace tovalin {

namespace {

struct Run {
    int left;
    int right; // one past the last pixel
    bool operator==(const Run&) const = default;
};

// In a row of 8 pixels with the key at 0, 1 and 5 the runs are {2, 5} and {6, 8}. A row of key
// pixels alone gives none.
void rowRuns(const QRgb* line, int width, QRgb key, QList<Run>& runs) {
    runs.clear();
    int x = 0;
    while (x < width) {
        while (x < width && (line[x] & RGB_MASK) == key)
            ++x;
        if (x == width)
            break;
        const int left = x;
        while (x < width && (line[x] & RGB_MASK) != key)
            ++x;
        runs.append({left, x});
    }
}

} // namespace

QRegion outlineRegion(const QImage& picture, QColor key) {
    if (picture.isNull())
        return {};
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb keyRgb = key.rgb() & RGB_MASK;
    const int width = image.width();
    const int height = image.height();

    // Rows with the same runs as the row above extend its band, which gives
    // the banded, coalesced rectangle list setRects expects and keeps plain
    // shapes down to a few rectangles.
    QList<QRect> rects;
    QList<Run> band;
    QList<Run> row;
    int bandTop = 0;
    // bottom is one past the band's last row: rows 0 to 3 with the run {0, 10} become QRect(0, 0,
    // 10, 4).
    auto closeBand = [&](int bottom) {
        for (const Run& run : band)
            rects.append(QRect(run.left, bandTop, run.right - run.left, bottom - bandTop));
    };
    for (int y = 0; y < height; ++y) {
        rowRuns(reinterpret_cast<const QRgb*>(image.constScanLine(y)), width, keyRgb, row);
        if (y > 0 && row == band)
            continue;
        closeBand(y);
        band.swap(row);
        bandTop = y;
    }
    // The last band has no differing row after it to close it.
    closeBand(height);

    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), int(rects.size()));
    return region;
}

void setWindowOutline(QWidget* window, const QByteArray& encodedPicture,
                      std::optional<QColor> key) {
    if (!window)
        return;
    QImage picture;
    if (!picture.loadFromData(encodedPicture)) {
        window->clearMask();
        return;
    }
    window->setMask(outlineRegion(picture, key.value_or(QColor(Qt::white))));
}

} // namespace tovalin
