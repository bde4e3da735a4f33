/*
 * Checks that outlineRegion turns a picture into the region of its non-key pixels, and that
 * setWindowOutline gives a widget that region as its mask. Pictures are drawn as rows of
 * characters by pictureFrom, and pixelUnion builds the expected region from the same image, so
 * that sameRegion can compare the two as sets of points. The window tests first pass their picture
 * through encode, because setWindowOutline takes encoded bytes and not a QImage.
 */
#include "shell/skin/window_outline.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tovalin;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGold = qRgb(200, 160, 60);

// '#' is a shape pixel, '.' a key pixel, '~' a pixel one step off the key.
QImage pictureFrom(const QStringList& rows, QRgb key) {
    // The first row sets the width, so there must be at least one row and the others must be no
    // shorter, or the loop below indexes past their end.
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    // One channel differs by one: blue 254 for white, green 1 for black. A key comparison with any
    // tolerance would take such a pixel for the key.
    const QRgb nearKey = key == kWhite ? qRgb(255, 255, 254) : qRgb(0, 1, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QChar c = rows[y][x];
            image.setPixel(x, y, c == u'#' ? kGold : c == u'~' ? nearKey : key);
        }
    }
    return image;
}

// The slow, obviously right answer: one 1x1 rectangle per non-key pixel.
QRegion pixelUnion(const QImage& image, QRgb key) {
    // Both colours lose their alpha byte before they are compared, so only red, green and blue
    // decide.
    QRegion region;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & RGB_MASK) != (key & RGB_MASK))
                region += QRect(x, y, 1, 1);
    return region;
}

// The formats passed in must be lossless, as PNG and BMP are; a lossy one would shift colours and
// the exact key match would fail.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The symmetric difference holds the points that lie in just one region, so it is empty when both
// cover the same pixels, however they are cut into rectangles.
bool sameRegion(const QRegion& a, const QRegion& b) {
    return a.xored(b).isEmpty();
}

struct OutlineCase {
    // Becomes the end of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    QStringList rows;
    QRgb key;
};

class OutlineRegionCases : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineRegionCases, EqualsTheUnionOfItsNonKeyPixels) {
    const OutlineCase& c = GetParam();
    const QImage picture = pictureFrom(c.rows, c.key);
    const QRegion region = outlineRegion(picture, QColor(c.key));
    EXPECT_TRUE(sameRegion(region, pixelUnion(picture, c.key)))
        << "got " << region.rectCount() << " rects, bounding " << region.boundingRect().x() << ","
        << region.boundingRect().y() << " " << region.boundingRect().width() << "x"
        << region.boundingRect().height();
}

// The rows vary how runs start and stop. "#.##..#" for example has runs at x 0, 2 to 3 and 6, the
// last one closed by the picture's edge and not by a key pixel.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OutlineRegionCases,
    ::testing::Values(
        OutlineCase{"OneRunPerRow", {"......", ".####.", ".####.", "......"}, kWhite},
        OutlineCase{"SeveralRunsPerRow", {"#.##..#", "##.#.##", ".......", "#######"}, kWhite},
        OutlineCase{"RunsTouchingBothEdges", {"##..##", "#....#", "######"}, kWhite},
        OutlineCase{"HoleInTheMiddle", {"#####", "#...#", "#...#", "#####"}, kWhite},
        OutlineCase{"BlackKey", {"..##..", ".####.", "..##.."}, kBlack},
        OutlineCase{"NearKeyColourIsShape", {"~~..", "..~~", "#~.#"}, kWhite},
        OutlineCase{"NearBlackIsShapeWithBlackKey", {"~.~", ".~."}, kBlack},
        OutlineCase{"NothingButKey", {"....", "...."}, kWhite},
        OutlineCase{"NoKeyAtAll", {"###", "###"}, kWhite},
        OutlineCase{"SinglePixel", {"#"}, kWhite}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineRegion, HoleIsOutside) {
    const QImage ring = pictureFrom({"#####", "#...#", "#...#", "#####"}, kWhite);
    const QRegion region = outlineRegion(ring, Qt::white);
    EXPECT_TRUE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(4, 2)));
    EXPECT_FALSE(region.contains(QPoint(2, 2)));
    EXPECT_FALSE(region.contains(QPoint(1, 1)));
}

TEST(OutlineRegion, NoisyPictureMatchesThePixelUnion) {
    // The fixed seed gives the same picture on each run. About a third of the pixels are key, so
    // runs are short and neighbouring rows rarely match.
    QRandomGenerator random(1234);
    QImage picture(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random.bounded(3) == 0 ? kBlack : kGold);
    EXPECT_TRUE(sameRegion(outlineRegion(picture, Qt::black), pixelUnion(picture, kBlack)));
}

TEST(OutlineRegion, AlphaIsNotLookedAt) {
    // Pixel 0 is transparent white and pixel 1 opaque white, and both count as key. Pixel 2 is
    // transparent too but has another colour, so it alone is left.
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 255, 255, 0));
    picture.setPixel(1, 0, qRgba(255, 255, 255, 255));
    picture.setPixel(2, 0, qRgba(10, 20, 30, 0));
    EXPECT_TRUE(sameRegion(outlineRegion(picture, Qt::white), QRegion(2, 0, 1, 1)));
}

// Equal rows share one rectangle, so a big plain shape stays cheap to use.
TEST(OutlineRegion, EqualRowsBecomeOneBand) {
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(kBlack);
    for (int y = 20; y < 180; ++y)
        for (int x = 10; x < 290; ++x)
            if (x < 100 || x >= 120)
                picture.setPixel(x, y, kGold);
    const QRegion region = outlineRegion(picture, Qt::black);
    // Columns 100 to 119 stay black and split each of the 160 rows into runs 10 to 99 and 120 to
    // 289. Merged downwards these are 2 rectangles; one per run would be 320.
    EXPECT_EQ(region.rectCount(), 2);
    EXPECT_EQ(region.boundingRect(), QRect(10, 20, 280, 160));
}

TEST(OutlineRegion, NullPictureGivesEmptyRegion) {
    EXPECT_TRUE(outlineRegion(QImage(), Qt::white).isEmpty());
}

class WindowOutlineFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowOutlineFormats, MaskIsThePictureShape) {
    const QImage picture = pictureFrom({"..##..", ".####.", "######", ".####."}, kWhite);
    QWidget window;
    window.resize(6, 4);
    setWindowOutline(&window, encode(picture, GetParam()));
    EXPECT_TRUE(sameRegion(window.mask(), pixelUnion(picture, kWhite)));
}

INSTANTIATE_TEST_SUITE_P(Encodings, WindowOutlineFormats, ::testing::Values("PNG", "BMP"));

TEST(WindowOutline, WithoutKeyWhiteIsOutside) {
    // Black surrounds the shape and white is inside it: only white may be cut.
    QImage picture = pictureFrom({"....", ".##.", "...."}, kBlack);
    picture.setPixel(0, 0, kWhite);
    QWidget window;
    setWindowOutline(&window, encode(picture, "PNG"));
    EXPECT_TRUE(sameRegion(window.mask(), QRegion(0, 0, 4, 3) - QRegion(0, 0, 1, 1)));
}

TEST(WindowOutline, GivenKeyIsOutside) {
    const QImage picture = pictureFrom({"....", ".##.", "...."}, kBlack);
    QWidget window;
    setWindowOutline(&window, encode(picture, "PNG"), QColor(Qt::black));
    // The shape fills x 1 and 2 of row 1, hence a 2 by 1 rectangle at (1, 1).
    EXPECT_TRUE(sameRegion(window.mask(), QRegion(1, 1, 2, 1)));
}

TEST(WindowOutline, UndecodablePictureLeavesTheWindowRectangular) {
    QWidget window;
    // A mask is set first, so an empty one afterwards proves that the failed decode cleared it and
    // did not merely return early.
    window.setMask(QRegion(0, 0, 5, 5, QRegion::Ellipse));
    setWindowOutline(&window, QByteArray("not a picture"));
    EXPECT_TRUE(window.mask().isEmpty());
    setWindowOutline(&window, QByteArray());
    EXPECT_TRUE(window.mask().isEmpty());
}

} // namespace
