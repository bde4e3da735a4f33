#include "publish_rules.h"

#include "core/coins.h"
#include "core/gbk.h"
#include "store/schema.h"
#include "store/transaction.h"

#include <QStringList>
#include <optional>

namespace tovalin {

namespace {

const QString kUser = QStringLiteral("user");
const QString kFuwu = QStringLiteral("fuwu");

QString entryCondition(db::DbConnection* db, const QString& server, const QString& roleName) {
    return QStringLiteral("fuwuqi=") + db::quoteValue(db, server) + QStringLiteral(" and weixin=") +
           db::quoteValue(db, roleName);
}

QString entryAssignments(db::DbConnection* db, const EntryFields& entry) {
    const std::pair<const char*, const QString*> columns[] = {
        {"fuwuqi", &entry.server}, {"fenduan", &entry.tier},    {"weizhi", &entry.position},
        {"qq", &entry.qq},         {"weixin", &entry.roleName}, {"geyan", &entry.intro}};
    QStringList assignments;
    for (const auto& [column, value] : columns) {
        assignments << QString::fromLatin1(column) + QLatin1Char('=') + db::quoteValue(db, *value);
    }
    return assignments.join(QLatin1Char(','));
}

// How many entries hold the server and role name; none when the read fails.
std::optional<qint64> entriesWith(db::DbConnection* db, const QString& server,
                                  const QString& roleName) {
    const db::Records found =
        db::findRecordsForUpdate(db, kFuwu, QStringLiteral("fuwuqi,weixin"),
                                 entryCondition(db, server, roleName), QString());
    if (!found) {
        return std::nullopt;
    }
    return db::recordCount(found.get());
}

bool setBalance(db::DbConnection* db, const QString& account, double amount) {
    return db::updateRecords(db, kUser,
                             QStringLiteral("User_jifen=") + db::quoteValue(db, coinText(amount)),
                             accountCondition(db, account));
}

} // namespace

const QStringList& entryTiers() {
    static const QStringList tiers = {kTierPrompt,
                                      QStringLiteral("青铜5"),
                                      QStringLiteral("青铜4"),
                                      QStringLiteral("青铜3"),
                                      QStringLiteral("青铜2"),
                                      QStringLiteral("青铜1"),
                                      QStringLiteral("白银5"),
                                      QStringLiteral("白银4"),
                                      QStringLiteral("白银3"),
                                      QStringLiteral("白银2"),
                                      QStringLiteral("白银1"),
                                      QStringLiteral("黄金5"),
                                      QStringLiteral("黄金4"),
                                      QStringLiteral("黄金3"),
                                      QStringLiteral("黄金2"),
                                      QStringLiteral("黄金1"),
                                      QStringLiteral("铂金5"),
                                      QStringLiteral("铂金4"),
                                      QStringLiteral("铂金3"),
                                      QStringLiteral("铂金2"),
                                      QStringLiteral("铂金1"),
                                      QStringLiteral("钻石5"),
                                      QStringLiteral("钻石4"),
                                      QStringLiteral("钻石3"),
                                      QStringLiteral("钻石2"),
                                      QStringLiteral("钻石1"),
                                      QStringLiteral("超凡大师"),
                                      QStringLiteral("最强王者")};
    return tiers;
}

const QStringList& entryPositions() {
    static const QStringList positions = {kPositionPrompt,        QStringLiteral("上单"),
                                          QStringLiteral("中单"), QStringLiteral("打野"),
                                          QStringLiteral("辅助"), QStringLiteral("ADC"),
                                          QStringLiteral("全部")};
    return positions;
}

QString entrySnapshot(const EntryFields& entry) {
    return entry.server + entry.tier + entry.position + entry.roleName + entry.qq + entry.intro;
}

QString entryFieldProblem(const EntryFields& entry) {
    if (entry.server == kServerPrompt) {
        return QStringLiteral("请选择要发布服务器");
    }
    if (entry.tier == kTierPrompt) {
        return QStringLiteral("请选择要发布的分段");
    }
    if (entry.position == kPositionPrompt) {
        return QStringLiteral("请选择要发布的擅长位置");
    }
    if (entry.roleName.isEmpty()) {
        return QStringLiteral("请输入角色名字");
    }
    if (entry.qq.isEmpty()) {
        return QStringLiteral("请输入联系QQ");
    }
    if (entry.intro.isEmpty()) {
        return QStringLiteral("请输入介绍");
    }
    return QString();
}

QString adWordFlag(const QString& wordList, const QString& intro) {
    QStringList words = wordList.split(QLatin1Char(','));
    words.removeLast();
    const QByteArray text = toGbk(intro);
    QString flag;
    for (const QString& word : words) {
        // An empty word (two commas in a row) matches any introduction at all.
        const bool found = word.isEmpty() ? !text.isEmpty() : gbkFind(text, toGbk(word)) >= 0;
        if (found) {
            return QStringLiteral("1");
        }
        flag = QStringLiteral("0");
    }
    return flag;
}

QString publishPriceMessage(const QString& price) {
    return QStringLiteral("对不起，发布信息需要") + price +
           QStringLiteral("排位币，您的排位币不够！");
}

QString modifyPriceMessage(const QString& price) {
    return QStringLiteral("对不起，修改信息需要") + price +
           QStringLiteral("排位币，您的排位币不够！");
}

EntryWrite publishEntry(db::DbConnection* db, const QString& account, const EntryFields& entry,
                        const QString& price, const QString& reward) {
    db::Transaction transaction(db);
    if (!transaction.isOpen()) {
        return EntryWrite::Failed;
    }
    const db::Records own = db::findRecordsForUpdate(
        db, kUser, QStringLiteral("User_id,User_name,User_jifen,User_tuijian"),
        accountCondition(db, account), QString());
    if (db::recordCount(own.get()) == 0) {
        return EntryWrite::Failed;
    }
    // Another client of the account may have published since the form opened.
    if (!db::fieldText(own.get(), "User_name").isEmpty()) {
        return EntryWrite::AccountChanged;
    }
    if (!coinsEnough(coinValue(db::fieldText(own.get(), "User_jifen")), coinValue(price))) {
        return EntryWrite::TooFewCoins;
    }
    const std::optional<qint64> taken = entriesWith(db, entry.server, entry.roleName);
    if (!taken) {
        return EntryWrite::Failed;
    }
    if (*taken > 0) {
        return EntryWrite::Duplicate;
    }
    if (!db::insertRecord(db, kFuwu, entryAssignments(db, entry)) ||
        !db::updateRecords(db, kUser,
                           QStringLiteral("User_name=") + db::quoteValue(db, entry.roleName) +
                               QStringLiteral(",User_fuwuqi=") + db::quoteValue(db, entry.server),
                           accountCondition(db, account))) {
        return EntryWrite::Failed;
    }

    const QString referrer = db::fieldText(own.get(), "User_tuijian");
    const db::Records referrerRow = db::findRecordsForUpdate(
        db, kUser, QStringLiteral("User_id,User_jifen"), accountCondition(db, referrer), QString());
    if (!referrerRow) {
        return EntryWrite::Failed;
    }
    // A referrer that names no account is simply not paid.
    if (db::recordCount(referrerRow.get()) > 0 &&
        !setBalance(db, referrer,
                    coinValue(db::fieldText(referrerRow.get(), "User_jifen")) +
                        coinValue(reward))) {
        return EntryWrite::Failed;
    }
    // Read afresh: the reward may have gone to this same row.
    const db::Records balance = db::findRecordsForUpdate(
        db, kUser, QStringLiteral("User_id,User_jifen"), accountCondition(db, account), QString());
    if (db::recordCount(balance.get()) == 0 ||
        !setBalance(db, account,
                    coinValue(db::fieldText(balance.get(), "User_jifen")) - coinValue(price))) {
        return EntryWrite::Failed;
    }
    return transaction.commit() ? EntryWrite::Written : EntryWrite::Failed;
}

EntryWrite modifyEntry(db::DbConnection* db, const QString& account, const QString& previousServer,
                       const QString& previousRoleName, const EntryFields& entry,
                       const QString& price) {
    db::Transaction transaction(db);
    if (!transaction.isOpen()) {
        return EntryWrite::Failed;
    }
    const db::Records own = db::findRecordsForUpdate(
        db, kUser, QStringLiteral("User_id,User_name,User_fuwuqi,User_jifen"),
        accountCondition(db, account), QString());
    if (db::recordCount(own.get()) == 0) {
        return EntryWrite::Failed;
    }
    if (db::fieldText(own.get(), "User_name") != previousRoleName ||
        db::fieldText(own.get(), "User_fuwuqi") != previousServer) {
        return EntryWrite::AccountChanged;
    }
    const double balance = coinValue(db::fieldText(own.get(), "User_jifen"));
    if (!coinsEnough(balance, coinValue(price))) {
        return EntryWrite::TooFewCoins;
    }
    const std::optional<qint64> taken = entriesWith(db, entry.server, entry.roleName);
    if (!taken) {
        return EntryWrite::Failed;
    }
    const bool ownPair = previousServer == entry.server && previousRoleName == entry.roleName;
    if (*taken > 0 && !ownPair) {
        return EntryWrite::Duplicate;
    }
    if (!db::updateRecords(db, kFuwu, entryAssignments(db, entry),
                           entryCondition(db, previousServer, previousRoleName)) ||
        !db::updateRecords(db, kUser,
                           QStringLiteral("User_name=") + db::quoteValue(db, entry.roleName) +
                               QStringLiteral(",User_fuwuqi=") + db::quoteValue(db, entry.server) +
                               QStringLiteral(",User_jifen=") +
                               db::quoteValue(db, coinText(balance - coinValue(price))),
                           accountCondition(db, account))) {
        return EntryWrite::Failed;
    }
    return transaction.commit() ? EntryWrite::Written : EntryWrite::Failed;
}

} // namespace tovalin
