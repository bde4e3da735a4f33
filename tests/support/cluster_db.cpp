/*
 * Builds a throwaway board database on a Galera cluster and gives tests connections, queries and
 * sessions on chosen nodes. The constructor creates the database through node 1, loads the
 * scripts, then visits the other nodes to enable an event there. The random name_ ties it
 * together: the published account and its password are derived from it, and the destructor uses it
 * to find what to drop. Connection settings come from environment variables, read afresh on each
 * use. killNode() and startNode() hand their work to the cluster script.
 */
#include "cluster_db.h"

#include "store/sql_script.h"
#include "support/test_db.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

namespace tovalin::test {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
QString env(const char* name, const char* fallback = "") {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QStringList nodes() {
    return env("TOVALIN_TEST_CLUSTER_HOSTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString adminUser() {
    return env("TOVALIN_TEST_CLUSTER_USER", "tovalin_admin");
}

QString adminPassword() {
    return env("TOVALIN_TEST_CLUSTER_PASSWORD", "tovalin-admin");
}

QString fingerprint() {
    return env("TOVALIN_TEST_CLUSTER_TLS_FINGERPRINT");
}

QString nodeHost(int node) {
    // Node numbers start at 1 and list indexes at 0; value() gives an empty string for a node
    // outside the list. With "db1:3307, db2:3308", node 2 is trimmed to "db2:3308" and yields the
    // host "db2".
    const QString hostPort = nodes().value(node - 1).trimmed();
    return hostPort.left(hostPort.lastIndexOf(QLatin1Char(':')));
}

int nodePort(int node) {
    // The split is at the last colon, as in nodeHost(), so the two halves always belong together.
    // Text that is not a number gives port 0.
    const QString hostPort = nodes().value(node - 1).trimmed();
    return hostPort.mid(hostPort.lastIndexOf(QLatin1Char(':')) + 1).toInt();
}

// The admin session talks UTF-8 so fixture text can be written plainly.
db::Connection adminConnection(int node, const QString& database) {
    // A node outside the list gives a null connection, the same result a caller checks for when a
    // node does not answer.
    if (node < 1 || node > nodes().size()) {
        return nullptr;
    }
    auto c = db::connect(nodeHost(node), adminUser(), adminPassword(), database, nodePort(node),
                         {.tlsFingerprint = fingerprint()});
    if (c) {
        db::execute(c.get(), QByteArray("SET NAMES utf8mb4"));
    }
    return c;
}

bool clusterScript(const QString& command, int node) {
    QProcess script;
    // Merging the channels puts the script's error output into the failure message along with its
    // normal output.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(sourcePath(QStringLiteral("scripts/cluster")), {command, QString::number(node)});
    // The script gets three minutes; running out of time, a crash and a nonzero exit code all
    // count as failure.
    const bool done = script.waitForFinished(180'000) &&
                      script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    if (!done) {
        ADD_FAILURE() << "scripts/cluster " << command.toStdString() << ' ' << node
                      << " failed: " << script.readAll().toStdString();
    }
    return done;
}

} // namespace

ClusterDatabase::ClusterDatabase() {
    if (nodes().isEmpty()) {
        error_ = QStringLiteral("no cluster: TOVALIN_TEST_CLUSTER_HOSTS is not set");
        return;
    }
    // No database is named here because it does not exist yet.
    const db::Connection admin = adminConnection(1, QString());
    if (!admin) {
        error_ = QStringLiteral("node 1 of the cluster (%1) does not answer").arg(host(1));
        return;
    }
    // 64 random bits in hex keep runs that share a cluster apart. The name is set before the
    // database is created, so the destructor also cleans up when a later step fails.
    name_ = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    if (!db::execute(admin.get(),
                     QStringLiteral("CREATE DATABASE %1 CHARACTER SET gbk").arg(name_))) {
        error_ = db::lastError(admin.get());
        return;
    }
    db::execute(admin.get(), QStringLiteral("USE %1").arg(name_));
    // The order matters: each script runs only if the one before it succeeded, and error_ keeps
    // the failure. The grants script is sent together with the SET line, since user variables live
    // only in the session that set them.
    ok_ = runUtf8(admin.get(), sourceText(QStringLiteral("db/schema.sql")), &error_) &&
          runUtf8(admin.get(), sourceText(QStringLiteral("db/procedures.sql")), &error_) &&
          runUtf8(admin.get(),
                  QStringLiteral("SET @client_user='%1', @client_host='127.0.0.1', "
                                 "@client_password='%2', @db_name='%3';\n")
                          .arg(publishedUser(), publishedPassword(), name_) +
                      sourceText(QStringLiteral("db/grants.sql")),
                  &error_);
    // As tovalin-admin create does: each node watches its own connections,
    // and a node keeps an event it received from another disabled.
    for (int node = 2; ok_ && node <= nodeCount(); ++node) {
        // The synchronous wait holds the SELECT until this node has applied the writes already
        // made in the cluster. Without it the event created through node 1 might not exist here
        // yet.
        const db::Connection other = adminConnection(node, QString());
        ok_ = other && db::execute(other.get(),
                                   QByteArray("SET STATEMENT wsrep_sync_wait = 1 FOR SELECT 1"));
        if (ok_) {
            // The SELECT's result has to be collected before the connection can take another
            // statement.
            db::storeResult(other.get());
            // With wsrep_on off, the ALTER EVENT stays on this node instead of being replicated to
            // the others.
            ok_ =
                db::execute(other.get(), QByteArray("SET SESSION wsrep_on = OFF")) &&
                db::execute(other.get(),
                            QStringLiteral("ALTER EVENT %1.tv_statement_watch ENABLE").arg(name_));
        }
        if (!ok_) {
            // A null connection has no error of its own to ask for, so that case gets its own
            // message.
            error_ = other ? db::lastError(other.get())
                           : QStringLiteral("node %1 does not answer").arg(node);
        }
    }
}

ClusterDatabase::~ClusterDatabase() {
    // The name is still empty when the constructor gave up before creating anything.
    if (name_.isEmpty()) {
        return;
    }
    // One answering node is enough, because the cluster replicates the DROP statements to the
    // rest. Nodes that a test has killed are passed over.
    for (int node = 1; node <= nodeCount(); ++node) {
        if (const db::Connection admin = adminConnection(node, QString())) {
            db::execute(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_));
            // Accounts belong to the server, not to the database, so dropping the database would
            // leave this one behind.
            db::execute(
                admin.get(),
                QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(publishedUser()));
            return;
        }
    }
}

int ClusterDatabase::nodeCount() const {
    return static_cast<int>(nodes().size());
}

QString ClusterDatabase::host(int node) const {
    return nodeHost(node);
}

int ClusterDatabase::port(int node) const {
    return nodePort(node);
}

QString ClusterDatabase::hostList() const {
    return nodes().join(QLatin1Char(','));
}

QString ClusterDatabase::tlsFingerprint() const {
    return fingerprint();
}

QString ClusterDatabase::user() const {
    return adminUser();
}

QString ClusterDatabase::password() const {
    return adminPassword();
}

db::Connection ClusterDatabase::connect(int node) const {
    auto c = db::connect(host(node), adminUser(), adminPassword(), name_, port(node),
                         {.tlsFingerprint = fingerprint()});
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

db::Connection ClusterDatabase::connectPublished(int node) const {
    auto c = db::connect(host(node), publishedUser(), publishedPassword(), name_, port(node),
                         {.tlsFingerprint = fingerprint()});
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

QString ClusterDatabase::publishedUser() const {
    // Skips the "t_" and takes up to 12 hex digits: "t_1a2b3c4d5e6f7081" gives "c_1a2b3c4d5e6f".
    // The destructor relies on getting the same result from the same name_.
    return QStringLiteral("c_") + name_.mid(2, 12);
}

QString ClusterDatabase::publishedPassword() const {
    return QStringLiteral("published-") + name_;
}

bool ClusterDatabase::run(int node, const QString& sql) const {
    // The session opens with name_ as its default database, so the SQL can use bare table names.
    const db::Connection admin = adminConnection(node, name_);
    if (!admin) {
        ADD_FAILURE() << "node " << node << " does not answer";
        return false;
    }
    return runUtf8(admin.get(), sql);
}

QString ClusterDatabase::value(int node, const QString& query) const {
    const db::Connection admin = adminConnection(node, name_);
    // Stays empty when the statement fails, so a caller cannot tell that apart from an empty
    // field.
    QString result;
    if (db::execute(admin.get(), query.toUtf8())) {
        const db::Records rows = db::storeResult(admin.get());
        db::readField(rows.get(), 0, result);
    }
    return result;
}

bool ClusterDatabase::recountBoard() const {
    return run(1, QStringLiteral("CALL tv_recount_board()"));
}

QString ClusterDatabase::sessionFor(const QString& account) const {
    // The caller gets 32 random bytes as 64 hex digits, while the table gets only hashes: the
    // digest is SHA-256 of the raw bytes, and call_key is SHA-256 of those bytes followed by
    // "call". UNHEX turns the digits back into bytes before hashing, so hashing the hex text would
    // not match.
    QByteArray token(32, '\0');
    for (char& c : token) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    const QString hex = QString::fromLatin1(token.toHex());
    run(1, QStringLiteral("INSERT INTO tv_session (digest, account, call_key, created, "
                          "last_used) VALUES (UNHEX(SHA2(UNHEX('%1'), 256)), '%2', "
                          "UNHEX(SHA2(CONCAT(UNHEX('%1'), 'call'), 256)), UTC_TIMESTAMP(), "
                          "UTC_TIMESTAMP())")
               .arg(hex, account));
    return hex;
}

bool killNode(int node) {
    return clusterScript(QStringLiteral("kill-node"), node);
}

bool startNode(int node) {
    return clusterScript(QStringLiteral("start-node"), node);
}

} // namespace tovalin::test
