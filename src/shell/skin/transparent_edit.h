#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QRect>

class QImage;
class QWidget;

namespace tovalin {

// Border styles of an edit box, kept on the edit as the int property
// "borderStyle" (absent means None). They only decide where the edit's
// client area starts; the edit draws whatever frame it has itself.
enum class EditBorderStyle {
    None = 0,
    Sunken = 1,
    Raised = 2,
    ThinSunken = 3,
    PictureFrame = 4,
    SingleLine = 5
};

inline constexpr char kEditBorderStyleProperty[] = "borderStyle";

void setEditBorderStyle(QWidget* edit, EditBorderStyle style);
int editBorderStyle(const QWidget* edit);
// None 0, Sunken 2, Raised 3, ThinSunken 1, PictureFrame 5, SingleLine 1;
// any other value 0.
int editBorderThickness(int borderStyle);

// The picture behind an edit placed at editGeometry (in the picture's
// coordinates): with k the border thickness, the (w + k) x (h + k) area of the
// picture from (left + k, top + k). Whatever lies past the picture stays
// buttonFace.
QPixmap transparentEditBackground(const QImage& picture, QRect editGeometry, int borderStyle,
                                  QColor buttonFace);

// Makes the edit (QLineEdit, QTextEdit, QPlainTextEdit) show behind its text
// the part of the parent's picture it covers, starting at its client area.
// The background is built here, once per call, from the edit's current
// geometry in the parent and its "borderStyle"; the application palette's
// Button colour fills whatever lies past the picture.
//
// readOnly: typed characters, pastes (keys, context menu, middle click),
// drops and input-method text change nothing, while the edit keeps its normal
// look and can still be browsed, selected and copied from. Only the first
// call on an edit decides this; later calls only rebuild the background.
void makeTransparentEdit(QWidget* parent, QWidget* edit, const QByteArray& parentPicture,
                         bool readOnly);

// False for edits makeTransparentEdit has not touched.
bool isTransparentEditReadOnly(const QWidget* edit);

} // namespace tovalin
