#pragma once

#include <QString>

namespace tovalin {

// Entries today's recommended bar holds at most.
constexpr int kRecommendedPlaces = 5;

// The countdown before check-in, from the operator's seconds, as a timer period.
int checkInWaitMilliseconds(const QString& seconds);

} // namespace tovalin
