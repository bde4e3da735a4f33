/*
 * Compares the nodes of a cluster with the one the console is connected to, and reports each
 * difference as a record of rule and violation. nodeViolations gets the address list over the
 * existing connection, then connects to each address with the operator's credentials and checks
 * clock, time zone and statement watch there; without a cluster it checks the watch alone.
 * enableWatchOnEveryNode uses the same list and the same way of connecting to switch the watch on.
 */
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

// Takes the node's answer as given halfway between sending and receiving. With before = 1000,
// after = 1200 and a node clock of 1600 ms, the offset is (1600 - 1100) / 1000 = 0.5 s. The zone
// comes from the server's global setting, not the session's; the sign is written separately from
// ABS(d), so d = -12600 gives "-03:30".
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

Record
violation(const QString& text,
          const QString& rule = QStringLiteral("cluster nodes agree on clock and time zone")) {
    // The labels are empty because Console::list takes its headers from its own argument and reads
    // just the values.
    return {{QStringLiteral("rule"), QString(), rule},
            {QStringLiteral("violation"), QString(), text}};
}

// The cluster's nodes as host:port (wsrep_incoming_addresses); empty on a
// single server.
QStringList clusterNodes(db::DbConnection* via) {
    const QString addresses = single(via, "SELECT COALESCE((SELECT VARIABLE_VALUE FROM "
                                          "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                                          "'WSREP_INCOMING_ADDRESSES'), '')");
    const QStringList nodes = addresses.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A list of one address counts as a single server too, as there is no other node to compare
    // with.
    return nodes.size() < 2 ? QStringList() : nodes;
}

db::Connection connectNode(Admin& admin, const QString& address) {
    // Splits at the last colon, so "db1:3306" gives "db1" and 3306, and a host that contains
    // colons itself stays whole.
    const QString host = address.section(QLatin1Char(':'), 0, -2);
    const int port = address.section(QLatin1Char(':'), -1).toInt();
    return db::connect(host, admin.settings.user, admin.settings.password, QString(), port,
                       {.tlsFingerprint = admin.settings.tlsFingerprint});
}

// Why the watch does not run on this server or node; empty when it does.
QString watchState(db::DbConnection* node, const QString& database) {
    // COALESCE turns an absent event into the word 'missing', so that case is reported like a
    // disabled one.
    const db::Prepared answer =
        run(node,
            "SELECT @@GLOBAL.event_scheduler AS scheduler, COALESCE((SELECT STATUS FROM "
            "information_schema.EVENTS WHERE EVENT_SCHEMA = ? AND EVENT_NAME = "
            "'tv_statement_watch'), 'missing') AS watch",
            {database.toUtf8()});
    const QString scheduler = at(answer.rows, 0, "scheduler");
    const QString watch = at(answer.rows, 0, "watch");
    // The scheduler is tested first: while it is not ON no event runs, whatever the event's own
    // status says. Just the first reason found is returned.
    if (scheduler != QLatin1String("ON")) {
        return QStringLiteral("event_scheduler is %1").arg(scheduler);
    }
    if (watch != QLatin1String("ENABLED")) {
        return QStringLiteral("tv_statement_watch is %1").arg(watch);
    }
    return {};
}

const QString kWatchRule = QStringLiteral("statements past the account's time are ended");

} // namespace

QList<Record> nodeViolations(Admin& admin) {
    const QString database = admin.settings.database;
    const QStringList nodes = clusterNodes(admin.board());
    if (nodes.isEmpty()) {
        const QString why = watchState(admin.board(), database);
        return why.isEmpty() ? QList<Record>() : QList<Record>{violation(why, kWatchRule)};
    }
    const QString here = QStringLiteral("%1:%2").arg(admin.settings.host).arg(admin.settings.port);
    // The reference is read once, before the loop, and all the nodes are measured against it.
    const NodeTime reference = readNode(admin.board());
    QList<Record> found;
    for (const QString& address : nodes) {
        const db::Connection node = connectNode(admin, address);
        if (!node) {
            found << violation(QStringLiteral("%1: cannot be reached").arg(address));
            // A node without a connection gets this one record, since the other checks need to
            // query it.
            continue;
        }
        const NodeTime time = readNode(node.get());
        // Both offsets are relative to this machine, so its own clock error cancels out. A node at
        // +5.0 s against a reference at +2.5 s is 2.5 s apart, past the tolerance, and is reported
        // as "2.5 s ahead".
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
        const QString why = watchState(node.get(), database);
        if (!why.isEmpty()) {
            found << violation(QStringLiteral("%1: %2").arg(address, why), kWatchRule);
        }
    }
    return found;
}

// Nodes are changed one after another and nothing is undone: when one fails, those before it keep
// the event enabled.
void enableWatchOnEveryNode(Admin& admin, db::DbConnection* via, const QString& database) {
    // An identifier cannot be bound as a parameter, so the name is quoted with backticks and a
    // backtick inside it is doubled: a`b becomes a``b.
    const QByteArray enable = QStringLiteral("ALTER EVENT `%1`.`tv_statement_watch` ENABLE")
                                  .arg(QString(database).replace('`', QStringLiteral("``")))
                                  .toUtf8();
    for (const QString& address : clusterNodes(via)) {
        const db::Connection node = connectNode(admin, address);
        // Not replicated: a replicated change would be disabled on the others.
        if (!node || !db::execute(node.get(), QByteArray("SET SESSION wsrep_on = OFF")) ||
            !db::execute(node.get(), enable)) {
            fail(QStringLiteral("cannot turn the statement watch on at %1%2")
                     .arg(address,
                          node ? QStringLiteral(": ") + db::lastError(node.get()) : QString()));
        }
    }
}

} // namespace tovalin::admin
