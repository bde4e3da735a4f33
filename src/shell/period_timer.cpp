/*
 * Wraps a repeating QTimer so that setting a period is the one way to start or stop it, with
 * timeouts passed on as fired().
 */
#include "period_timer.h"

namespace tovalin {

PeriodTimer::PeriodTimer(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
    connect(&timer_, &QTimer::timeout, this, &PeriodTimer::fired);
}

void PeriodTimer::setPeriod(int milliseconds) {
    period_ = milliseconds;
    // A negative period stops the timer as 0 does, though period() still reports the value given.
    if (milliseconds <= 0) {
        timer_.stop();
    } else {
        timer_.start(milliseconds);
    }
}

} // namespace tovalin
