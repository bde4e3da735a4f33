#pragma once

#include <QByteArray>
#include <QColor>
#include <QRegion>
#include <optional>

class QImage;
class QWidget;

namespace tovalin {

// The union of every pixel row's maximal runs of pixels whose RGB is not
// exactly the key's (alpha is not looked at), with the picture's top-left
// pixel at (0, 0).
QRegion outlineRegion(const QImage& picture, QColor key);

// Gives the window the shape of the picture (encoded image bytes): the key
// colour, white when none is given, counts as outside. A picture that does not
// decode leaves the window rectangular.
void setWindowOutline(QWidget* window, const QByteArray& encodedPicture,
                      std::optional<QColor> key = std::nullopt);

} // namespace tovalin
