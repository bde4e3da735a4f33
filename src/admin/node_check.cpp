#include "node_check.h"

#include "board_db.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>

namespace tovalin::admin {

namespace {

// Clocks further apart than this move a node's daily rules at another time.
constexpr double kClockToleranceSeconds = 2.0;

struct NodeTime {
    // Node clock minus this machine's, in seconds, and the node's UTC offset.
    double clockOffset = 0;
    QString zone;
};

NodeTime readNode(db::DbConnection* node) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const db::Prepared answer =
        run(node, "SELECT UNIX_TIMESTAMP(NOW(3)) * 1000 AS clock, CONCAT(IF(d < 0, '-', '+'), "
                  "TIME_FORMAT(SEC_TO_TIME(ABS(d)), '%H:%i')) AS zone FROM (SELECT "
                  "TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', "
                  "@@global.time_zone)) AS d) AS offset_now");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    NodeTime time;
    time.clockOffset = (at(answer.rows, 0, "clock").toDouble() - (before + after) / 2.0) / 1000.0;
    time.zone = at(answer.rows, 0, "zone");
    return time;
}

Record violation(const QString& text) {
    return {{QStringLiteral("rule"), QString(),
             QStringLiteral("cluster nodes agree on clock and time zone")},
            {QStringLiteral("violation"), QString(), text}};
}

} // namespace

QList<Record> nodeViolations(Admin& admin) {
    const QString addresses =
        single(admin.board(), "SELECT COALESCE((SELECT VARIABLE_VALUE FROM "
                              "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                              "'WSREP_INCOMING_ADDRESSES'), '')");
    const QStringList nodes = addresses.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (nodes.size() < 2) {
        return {};
    }
    const QString here = QStringLiteral("%1:%2").arg(admin.settings.host).arg(admin.settings.port);
    const NodeTime reference = readNode(admin.board());
    QList<Record> found;
    for (const QString& address : nodes) {
        const QString host = address.section(QLatin1Char(':'), 0, -2);
        const int port = address.section(QLatin1Char(':'), -1).toInt();
        db::Connection node =
            db::connect(host, admin.settings.user, admin.settings.password, QString(), port,
                        {.tlsFingerprint = admin.settings.tlsFingerprint});
        if (!node) {
            found << violation(QStringLiteral("%1: cannot be reached").arg(address));
            continue;
        }
        const NodeTime time = readNode(node.get());
        const double apart = time.clockOffset - reference.clockOffset;
        if (std::abs(apart) > kClockToleranceSeconds) {
            found << violation(
                QStringLiteral("%1: clock %2 s %3 of %4")
                    .arg(address)
                    .arg(std::abs(apart), 0, 'f', 1)
                    .arg(apart > 0 ? QStringLiteral("ahead") : QStringLiteral("behind"), here));
        }
        if (time.zone != reference.zone) {
            found << violation(QStringLiteral("%1: time zone %2, %3 has %4")
                                   .arg(address, time.zone, here, reference.zone));
        }
    }
    return found;
}

} // namespace tovalin::admin
