#pragma once

#include <QString>
#include <QStringList>

namespace tovalin::bench {

// Starts a program on an X display and waits until it has drawn its window:
// a viewable top-level window at least 1000 pixels wide whose centre pixel is no longer the black
// of the root (the server must run with a black root, Xvfb -br). The display is polled every
// millisecond. Returns milliseconds from the start of the process to that first drawing, or a
// negative value when nothing was drawn within timeoutMs or the display cannot be opened. The
// program is stopped afterwards. `environment` (NAME=value) overrides the inherited variables; the
// program runs in workDir.
double msUntilFirstDrawn(const QString& display, const QString& program,
                         const QStringList& environment, const QString& workDir,
                         int timeoutMs = 20000);

} // namespace tovalin::bench
