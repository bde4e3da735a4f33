#pragma once

#include <QString>

namespace tovalin::admin {

// A value from the database or the command line as the terminal may show it:
// C0 and C1 controls, DEL and bidi controls become escapes (\x1b, \t, \n,
// \u202e), and a backslash is doubled so no escape can be faked. Everything
// else, CJK text and spaces among it, stays as it is.
QString visibleText(const QString& text);

// JSON text with the characters the JSON writer leaves raw (DEL, C1, bidi
// controls) written as \u escapes; they occur only inside strings, so the
// document means the same.
QString visibleJson(const QString& json);

} // namespace tovalin::admin
