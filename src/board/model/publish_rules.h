#pragma once

#include <QString>
#include <QStringList>

namespace tovalin {

// Item 0 of each of the form's boxes is a prompt, not a value.
inline const QString kServerPrompt = QStringLiteral("请选择服务器");
inline const QString kTierPrompt = QStringLiteral("请选择分段");
inline const QString kPositionPrompt = QStringLiteral("请选择擅长位置");

// The tier and position boxes, prompt first.
const QStringList& entryTiers();
const QStringList& entryPositions();

// The six texts of a board entry as the form holds them.
struct EntryFields {
    QString server;
    QString tier;
    QString position;
    QString roleName;
    QString qq;
    QString intro;
};

// The fields joined with nothing between them: server, tier, position, role
// name, QQ, introduction.
QString entrySnapshot(const EntryFields& entry);

// The message for a missing field, numbered in the order the form checks
// them: 1 server, 2 tier, 3 position, 4 role name, 5 QQ, 6 introduction.
QString entryFieldMessage(int field);

// Tries the operator's advertising words on an introduction. A word is each
// text followed by a comma, so the text after the last comma is no word.
// Gives "1" when a word is found, "0" when words were tried and none found,
// and an empty text when the list holds no word at all.
QString adWordFlag(const QString& wordList, const QString& intro);

// "对不起，发布信息需要N排位币，您的排位币不够！" and its modify twin, with the
// price as the operator wrote it.
QString publishPriceMessage(const QString& price);
QString modifyPriceMessage(const QString& price);

} // namespace tovalin
