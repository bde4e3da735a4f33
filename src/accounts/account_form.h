#pragma once

#include "shell/text_validator.h"

#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

namespace tovalin {

class TransparentLabel;

// The look the registration and recovery forms share: gold captions on the
// panel, and boxes that sit in the picture's dark wells.
TransparentLabel* accountFormLabel(QWidget* parent, const QString& text);
// Each box holds at most maxBytes of GBK text, what its column keeps.
QLineEdit* accountFormEdit(QWidget* parent, qsizetype maxBytes, bool masked = false);
QComboBox* accountFormCombo(QWidget* parent, qsizetype maxBytes);
// Dims a box's text while it only shows a hint.
void showAsHint(QLineEdit* edit, bool hint);

} // namespace tovalin
