#pragma once

#include <QString>
#include <QStringList>

namespace tovalin {

// Where the program's own files are. In the build tree everything sits beside
// the executable. Installed, the data folder (<prefix>/share/tovalin) and the
// private library folder (<prefix>/lib/<multiarch>/tovalin) are found from the
// executable's folder, and deployment.ini is read from /etc/tovalin.
struct ProgramFiles {
    QString dataDir;        // list backgrounds (picture/) and front/, when given
    QString moduleDir;      // tovalin_web.so and tovalin_voice.so
    QString deploymentFile; // deployment.ini
    bool installed = false;
};

ProgramFiles programFiles(const QString& executableDir);

// The three fonts the windows use, display, brush and "微软雅黑" in that
// order, as files in <programDir>/front; empty for a font without one there,
// which then comes from its Debian font package and is already one of the
// system's fonts.
QStringList windowFontFiles(const QString& programDir);

// The per-user settings folder, $XDG_CONFIG_HOME/tovalin (~/.config/tovalin),
// created with mode 0700 when missing.
QString userSettingsDir();

} // namespace tovalin
