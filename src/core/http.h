#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// One blocking GET. Any failure (unreachable, time-out) gives an
// empty body; certificates are checked.
QByteArray httpGet(const QString& url, int timeoutSeconds);

// Opens the HTTP library on a thread of its own now, so the first httpGet
// finds it ready. Harmless to call more than once.
void preloadHttp();

} // namespace tovalin
