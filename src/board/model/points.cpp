#include "points.h"

#include "core/coins.h"
#include "core/number.h"
#include "store/schema.h"
#include "store/transaction.h"

#include <algorithm>
#include <climits>

namespace tovalin {

namespace {

const QString kUser = QStringLiteral("user");
const QString kFuwu = QStringLiteral("fuwu");

QString operatorSetting(db::DbConnection* db, const QString& name) {
    QString value;
    if (db::execute(db, QStringLiteral("select * from Jifen"))) {
        auto rs = db::storeResult(db);
        db::readField(rs.get(), name, value);
    }
    return value;
}

} // namespace

int checkInWaitMilliseconds(const QString& seconds) {
    const double ms = textToNumber(seconds) * 1000.0;
    if (!(ms > 0)) {
        return 0;
    }
    return ms >= double(INT_MAX) ? INT_MAX : std::max(1, int(ms));
}

CheckInOutcome checkInAccount(db::DbConnection* db, const QString& account, const QString& today) {
    CheckInOutcome out;
    db::Transaction t(db);
    if (!t.isOpen()) {
        return out;
    }
    const QString condition = accountCondition(db, account);
    auto user =
        db::findRecordsForUpdate(db, kUser, QStringLiteral("User_id,User_jifen,User_qiandao"),
                                 condition, QStringLiteral("User_id ASC"));
    if (db::recordCount(user.get()) == 0) {
        return out;
    }
    if (db::fieldText(user.get(), "User_qiandao") == today) {
        out.result = CheckInResult::AlreadyCheckedIn;
        return out;
    }
    out.reward = operatorSetting(db, QStringLiteral("qiandao"));
    const double balance = coinValue(db::fieldText(user.get(), "User_jifen"));
    const QString assignments = QStringLiteral("User_jifen=") +
                                db::quoteValue(db, coinText(balance + coinValue(out.reward))) +
                                QStringLiteral(",User_qiandao=") + db::quoteValue(db, today);
    if (db::updateRecords(db, kUser, assignments, condition) && t.commit()) {
        out.result = CheckInResult::Rewarded;
    }
    return out;
}

PlaceOutcome buyRecommendedPlace(db::DbConnection* db, const QString& account,
                                 const QString& today) {
    PlaceOutcome out;
    db::Transaction t(db);
    if (!t.isOpen()) {
        return out;
    }
    // The account row first, as every coin change takes it, then the bar.
    const QString condition = accountCondition(db, account);
    auto user = db::findRecordsForUpdate(db, kUser,
                                         QStringLiteral("User_id,User_name,User_fuwuqi,User_jifen"),
                                         condition, QStringLiteral("User_id ASC"));
    if (db::recordCount(user.get()) == 0) {
        return out;
    }
    // Every buyer locks the one price row, so buyers of the bar take turns.
    auto jifen = db::findRecordsForUpdate(db, QStringLiteral("Jifen"), QStringLiteral("*"),
                                          QString(), QString());
    if (!jifen) {
        return out;
    }
    auto bar =
        db::findRecordsForUpdate(db, kFuwu, QStringLiteral("id"),
                                 QStringLiteral("tuijian=") + db::quoteValue(db, today), QString());
    if (!bar) {
        return out;
    }
    if (db::recordCount(bar.get()) >= kRecommendedPlaces) {
        out.result = PlaceResult::BarFull;
        return out;
    }
    db::readField(jifen.get(), QStringLiteral("zhituijian"), out.price);

    const QString name = db::fieldText(user.get(), "User_name");
    const QString entry = QStringLiteral("weixin=") + db::quoteValue(db, name) +
                          QStringLiteral(" and fuwuqi=") +
                          db::quoteValue(db, db::fieldText(user.get(), "User_fuwuqi"));
    auto own = db::findRecordsForUpdate(
        db, kFuwu, QStringLiteral("fuwuqi,fenduan,weizhi,qq,weixin,geyan,tuijian"), entry,
        QStringLiteral("fuwuqi ASC"));
    if (!own) {
        return out;
    }
    const bool hasEntry = !name.isEmpty() && db::recordCount(own.get()) > 0;
    if (hasEntry && db::fieldText(own.get(), "tuijian") == today) {
        out.result = PlaceResult::AlreadyPlaced;
        return out;
    }
    const double balance = coinValue(db::fieldText(user.get(), "User_jifen"));
    const double price = coinValue(out.price);
    if (!coinsEnough(balance, price)) {
        out.result = PlaceResult::TooFewCoins;
        return out;
    }
    // Without an entry there is nothing to place, so nothing is charged.
    if (!hasEntry) {
        return out;
    }
    const bool placed =
        db::updateRecords(db, kFuwu, QStringLiteral("tuijian=") + db::quoteValue(db, today),
                          entry) &&
        db::updateRecords(db, kUser,
                          QStringLiteral("User_jifen=") +
                              db::quoteValue(db, coinText(balance - price)),
                          condition) &&
        t.commit();
    if (placed) {
        out.result = PlaceResult::Placed;
    }
    return out;
}

} // namespace tovalin
