/*
 * Supplies the fixed choices of the entry form and the texts and checks around publishing.
 * PublishWindow fills its tier and position boxes from the lists, takes a snapshot of the six
 * fields when it loads and another when a change is submitted, and runs the advertising check
 * before it saves. The functions keep no state between calls beyond lists built once, so they can
 * be called in any order.
 */
#include "publish_rules.h"

#include "base/gbk.h"

#include <QStringList>

namespace tovalin {

// Built on the first call and shared afterwards, so the reference stays valid between calls. The
// prompt must stay first, because the form selects index 0 to mean nothing chosen.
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

// PublishWindow compares two of these joined texts to tell whether a change was made, so both must
// come from this function with the fields in the same order.
QString entrySnapshot(const EntryFields& entry) {
    return entry.server + entry.tier + entry.position + entry.roleName + entry.qq + entry.intro;
}

// The list is in the order of the field numbers, which start at 1: field 4 reads messages[3], the
// role name. A number outside 1 to 6, such as 0, gives a null text.
QString entryFieldMessage(int field) {
    static const QStringList messages = {
        QStringLiteral("请选择要发布服务器"),     QStringLiteral("请选择要发布的分段"),
        QStringLiteral("请选择要发布的擅长位置"), QStringLiteral("请输入角色名字"),
        QStringLiteral("请输入联系QQ"),           QStringLiteral("请输入介绍")};
    return field >= 1 && field <= messages.size() ? messages[field - 1] : QString();
}

QString adWordFlag(const QString& wordList, const QString& intro) {
    QStringList words = wordList.split(QLatin1Char(','));
    // Splitting gives at least one part even for an empty list, so there is one to drop. "ab,cd"
    // leaves only "ab", and "ab" without a comma leaves nothing to try.
    words.removeLast();
    const QByteArray text = toGbk(intro);
    QString flag;
    for (const QString& word : words) {
        // An empty word (two commas in a row) matches any introduction at all.
        const bool found = word.isEmpty() ? !text.isEmpty() : gbkFind(text, toGbk(word)) >= 0;
        if (found) {
            return QStringLiteral("1");
        }
        // Set only once a word has been tried without a match, so a list with no words leaves the
        // flag empty instead of "0".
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

} // namespace tovalin
