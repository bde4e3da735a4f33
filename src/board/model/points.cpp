/*
 * Turns a wait in seconds, given as text, into a timer period, where 0 means no wait.
 */
#include "points.h"

#include "core/number.h"

#include <algorithm>
#include <climits>

namespace tovalin {

int checkInWaitMilliseconds(const QString& seconds) {
    const double ms = textToNumber(seconds) * 1000.0;
    // Negated so that NaN gives 0 too.
    if (!(ms > 0)) {
        return 0;
    }
    // Limited before the cast, as an int cannot hold more; 0.0005 seconds becomes 1, not 0.
    return ms >= double(INT_MAX) ? INT_MAX : std::max(1, int(ms));
}

} // namespace tovalin
