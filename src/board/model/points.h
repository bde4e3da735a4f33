#pragma once

#include "store/db.h"

#include <QString>

namespace tovalin {

// Entries today's recommended bar holds at most.
constexpr int kRecommendedPlaces = 5;

// The countdown before check-in, from the operator's seconds, as a timer period.
int checkInWaitMilliseconds(const QString& seconds);

enum class CheckInResult { Rewarded, AlreadyCheckedIn, Failed };

struct CheckInOutcome {
    CheckInResult result = CheckInResult::Failed;
    QString reward; // as the operator stored it
};

// Adds the day's reward to the account's balance and marks the day, in one
// transaction that holds the account row from the once-a-day test to the
// commit, so a second client of the same account cannot be paid again.
CheckInOutcome checkInAccount(db::DbConnection* db, const QString& account, const QString& today);

enum class PlaceResult { Placed, BarFull, AlreadyPlaced, TooFewCoins, Failed };

struct PlaceOutcome {
    PlaceResult result = PlaceResult::Failed;
    QString price; // as the operator stored it
};

// Puts the account's entry into today's recommended bar and takes the price,
// in one transaction. The account row, the price row and today's bar stay
// locked from the tests (bar full, already placed, funds) to the commit, so
// neither a concurrent buyer nor a second client of the account gets past them.
PlaceOutcome buyRecommendedPlace(db::DbConnection* db, const QString& account,
                                 const QString& today);

} // namespace tovalin
