#pragma once

#include <QString>

namespace tovalin {

// Families the window designs name.
inline const QString kBrushFamily = QStringLiteral("LXGW WenKai");
inline const QString kDisplayFamily = QStringLiteral("Smiley Sans");
inline const QString kYaHeiFamily = QStringLiteral("微软雅黑");

// Registers the font files of <programDir>/front, or of the Debian font
// packages where front/ has none, for this process (once) and maps the
// design's family names onto them. Missing files are silent.
void registerWindowFonts(const QString& programDir);
// Drops the display and brush fonts again (the sign-in window's destruction).
void unregisterWindowFonts();

} // namespace tovalin
