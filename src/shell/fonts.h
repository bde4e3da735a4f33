#pragma once

#include <QString>

namespace tovalin {

// Families the window designs name.
inline const QString kBrushFamily = QStringLiteral("LXGW WenKai");
inline const QString kDisplayFamily = QStringLiteral("Smiley Sans");
inline const QString kYaHeiFamily = QStringLiteral("微软雅黑");

// Reads the system's font configuration on a thread of its own (Qt would read
// it on the GUI thread at the first text) and maps the design's family names,
// so the first window finds its fonts sooner. Call before the application
// object exists.
void prepareFontsEarly();

// Registers the font files of <programDir>/front for this process (once; the
// fonts without a file there come from the Debian font packages) and maps the
// design's family names onto them. Missing files are silent.
void registerWindowFonts(const QString& programDir);
// Drops the display and brush fonts again (the sign-in window's destruction).
void unregisterWindowFonts();

} // namespace tovalin
