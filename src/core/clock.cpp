/*
 * Turns a date, or the day a Clock reports, into unpadded Chinese text.
 */
#include "clock.h"

namespace tovalin {

QString dayText(const QDate& date) {
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

QString todayText(const Clock& clock) {
    return dayText(clock.now().date());
}

} // namespace tovalin
