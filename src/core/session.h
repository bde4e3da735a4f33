#pragma once

#include "board/model/paging.h"
#include "core/bootstrap.h"
#include "store/db.h"

#include <QString>
#include <memory>

namespace tovalin {

class EarlyStart;

// Settings of the styled message box used for the per-user notice.
struct StyledBoxSettings {
    QString okCaption = QStringLiteral("确定");
    QString cancelCaption = QStringLiteral("取消");
    QString fontFamily = QStringLiteral("黑体");
    int pointSize = 10;
    bool bold = false;
    bool italic = false;

    // Empty texts keep their setting; size 11 keeps the current size; bold and
    // italic, once on, stay on.
    void configure(const QString& family, int size, bool setBold, bool setItalic, const QString& ok,
                   const QString& cancel);
};

// Process-wide values, owned by the start routine and handed to every window.
struct Session {
    BootstrapConfig bootstrap;
    QByteArray bootstrapPage;

    QString serverListText;
    int serverCount = 0;

    db::Connection loginDb;
    db::Records loginRecords;
    db::Connection registerDb;
    db::Records registerRecords;
    db::Connection recoverDb;
    db::Connection mainDb;
    db::Records mainRecords;
    db::Records recommendedRecords;

    // Search results, one slot per filter combination.
    db::Records boardByServerTierPosition;
    db::Records boardByServerTier;
    db::Records boardByServerPosition;
    db::Records boardByTierPosition;
    db::Records boardByServer;
    db::Records boardByTier;
    db::Records boardByPosition;

    int boardRowCursor = 0;
    BoardAnchor boardAnchor;
    int boardPage = 0;
    int boardPageCount = 0;

    db::Connection publishDb;
    db::Records publishRecords;
    db::Records publishEntryRecords;

    // The signed-in account's session with the database; every call on the
    // account's behalf names it. Empty while nobody is signed in. A window
    // that outlives a sign-out (the publish window) keeps the one it opened
    // with instead.
    QString accountToken;

    QString checkInCountdown;
    StyledBoxSettings styledBox;

    // connect with the bootstrap values (GBK from the handshake on); the
    // connection early opened, when it was opened with the same values.
    db::Connection openSessionDb(EarlyStart* early = nullptr) const;
    // The database nodes the page names and the one this process is on,
    // made at the first connection (again when the page names others).
    mutable std::shared_ptr<db::NodeList> nodes;
};

} // namespace tovalin
