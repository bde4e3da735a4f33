#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// One blocking GET. Any failure (unreachable, time-out) gives an
// empty body; certificates are checked.
QByteArray httpGet(const QString& url, int timeoutSeconds);

} // namespace tovalin
