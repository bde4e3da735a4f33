/*
 * Gives each test a throwaway database with a random name, built from the project's own SQL files
 * on a server described by environment variables. One administrator connection, admin_, creates
 * the database, selects it and later runs all fixture statements, counts and kills, so these
 * depend on the constructor having got through. Any failure on the way leaves ok_ false, which
 * DbTest turns into a failed test. Clients under test use separate connections, as administrator
 * or as the published account.
 */
#include "test_db.h"

#include "store/sql_script.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

namespace tovalin::test {

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// The admin session talks UTF-8 so fixture text can be written plainly.
db::Connection adminConnection(const QString& database) {
    auto c =
        db::connect(env("TOVALIN_TEST_DB_HOST"), env("TOVALIN_TEST_DB_USER"),
                    env("TOVALIN_TEST_DB_PASSWORD"), database, env("TOVALIN_TEST_DB_PORT").toInt(),
                    {.tlsFingerprint = env("TOVALIN_TEST_DB_TLS_FINGERPRINT")});
    if (c) {
        db::execute(c.get(), QByteArray("SET NAMES utf8mb4"));
    }
    return c;
}

} // namespace

QString sourcePath(const QString& relative) {
    return env("TOVALIN_SOURCE_DIR") + QLatin1Char('/') + relative;
}

QString sourceText(const QString& relative) {
    QFile file(sourcePath(relative));
    // A file that cannot be opened reads as empty text, which runUtf8 would run as a script with
    // no statements.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool runUtf8(db::DbConnection* c, const QString& sql, QString* error) {
    for (const QString& s : db::scriptStatements(sql)) {
        const QString trimmed = s.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (!db::execute(c, trimmed.toUtf8())) {
            // Quotes only the first 200 characters of the statement, since a procedure body can be
            // long. Without an error pointer the failure is recorded as non-fatal: the test goes
            // on and the caller still gets false.
            const QString message = QStringLiteral("statement failed (%1): %2")
                                        .arg(db::lastError(c), trimmed.left(200));
            if (error) {
                *error = message;
            } else {
                ADD_FAILURE() << message.toStdString();
            }
            return false;
        }
        // Takes any result set off the connection; the client library refuses the next statement
        // while one is still pending.
        db::storeResult(c);
    }
    return true;
}

TestDatabase::TestDatabase() {
    if (env("TOVALIN_TEST_DB_HOST").isEmpty()) {
        return;
    }
    // Connects without a default database, because the one for this test does not exist yet.
    admin_ = adminConnection(QString());
    if (!admin_) {
        return;
    }
    // 64 random bits in hex keep tests that run at the same time on one server out of each other's
    // databases.
    name_ = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    if (!db::execute(admin_.get(),
                     QStringLiteral("CREATE DATABASE %1 CHARACTER SET gbk").arg(name_))) {
        return;
    }
    db::execute(admin_.get(), QStringLiteral("USE %1").arg(name_));
    // The order matters: each script runs only if the one before it succeeded, and the grants come
    // last, when the tables and procedures they can name exist.
    ok_ = runUtf8(admin_.get(), sourceText(QStringLiteral("db/schema.sql"))) &&
          runUtf8(admin_.get(), sourceText(QStringLiteral("db/procedures.sql"))) &&
          runGrants(publishedUser(), publishedPassword());
}

bool TestDatabase::runGrants(const QString& user, const QString& password) const {
    // User variables belong to a session, so the SET must travel over the same connection as the
    // script that reads them. It is put in front of the script's text to make one run.
    return runUtf8(admin_.get(), QStringLiteral("SET @client_user='%1', @client_host='127.0.0.1', "
                                                "@client_password='%2', @db_name='%3';\n")
                                         .arg(user, password, name_) +
                                     sourceText(QStringLiteral("db/grants.sql")));
}

QString TestDatabase::publishedUser() const {
    // Skips the "t_" and keeps up to 12 digits: t_1a2b3c4d5e6f7788 gives c_1a2b3c4d5e6f. The
    // account is derived from the name, so the destructor can work it out again without storing
    // it.
    return QStringLiteral("c_") + name_.mid(2, 12);
}

QString TestDatabase::publishedPassword() const {
    return QStringLiteral("published-") + name_;
}

BootstrapConfig TestDatabase::publishedBootstrap(int port) const {
    BootstrapConfig b;
    b.dbHost = host();
    // A test passes a relay's port here to put the relay between client and server; the parameter
    // hides the method of the same name, hence this->.
    b.dbPort = port ? port : this->port();
    b.dbUser = publishedUser();
    b.dbPassword = publishedPassword();
    b.dbName = name();
    b.dbTlsFingerprint = tlsFingerprint();
    return b;
}

db::Connection TestDatabase::connectPublished() const {
    auto c = db::connect(host(), publishedUser(), publishedPassword(), name_, port(),
                         {.tlsFingerprint = tlsFingerprint()});
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

TestDatabase::~TestDatabase() {
    // name_ is set before CREATE DATABASE is tried, so this also runs after a half-finished setup;
    // IF EXISTS covers whatever was never made.
    if (admin_ && !name_.isEmpty()) {
        db::execute(admin_.get(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_));
        db::execute(admin_.get(),
                    QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(publishedUser()));
    }
}

QString TestDatabase::host() const {
    return env("TOVALIN_TEST_DB_HOST");
}
int TestDatabase::port() const {
    return env("TOVALIN_TEST_DB_PORT").toInt();
}
QString TestDatabase::user() const {
    return env("TOVALIN_TEST_DB_USER");
}
QString TestDatabase::password() const {
    return env("TOVALIN_TEST_DB_PASSWORD");
}
QString TestDatabase::tlsFingerprint() const {
    return env("TOVALIN_TEST_DB_TLS_FINGERPRINT");
}

db::Connection TestDatabase::connect() const {
    auto c = db::connect(host(), user(), password(), name_, port(),
                         {.tlsFingerprint = tlsFingerprint()});
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

bool TestDatabase::run(const QString& sql) const {
    return runUtf8(admin_.get(), sql);
}

bool TestDatabase::endConnection(db::DbConnection* c) const {
    // KILL needs the server's id for the connection, which is asked over the connection itself and
    // then used from the admin session. A connection that is already dead fails at this query.
    if (!db::execute(c, QByteArray("SELECT CONNECTION_ID()"))) {
        return false;
    }
    const db::Records rs = db::storeResult(c);
    QString id;
    return db::readField(rs.get(), 0, id) &&
           db::execute(admin_.get(), QStringLiteral("KILL %1").arg(id));
}

QString TestDatabase::sessionFor(const QString& account) const {
    // The caller gets 32 random bytes as 64 hex digits, while the table stores only hashes. The
    // digest is SHA-256 over the raw bytes, not over the hex text, and call_key is SHA-256 over
    // the same bytes followed by 'call'.
    QByteArray token(32, '\0');
    for (char& c : token) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    const QString hex = QString::fromLatin1(token.toHex());
    run(QStringLiteral("INSERT INTO tv_session (digest, account, call_key, created, last_used) "
                       "VALUES (UNHEX(SHA2(UNHEX('%1'), 256)), '%2', "
                       "UNHEX(SHA2(CONCAT(UNHEX('%1'), 'call'), 256)), UTC_TIMESTAMP(), "
                       "UTC_TIMESTAMP())")
            .arg(hex, account));
    return hex;
}

bool TestDatabase::recountBoard() const {
    return run(QStringLiteral("CALL tv_recount_board()"));
}

int TestDatabase::rowCount(const QString& table) const {
    db::execute(admin_.get(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    auto rs = db::storeResult(admin_.get());
    QString count;
    db::readField(rs.get(), 0, count);
    return count.toInt();
}

int TestDatabase::databaseConnections() const {
    // The constructor's USE put the admin session on this database, so it is counted too: with no
    // client connected the result is 1, not 0.
    db::execute(
        admin_.get(),
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1'")
            .arg(name_));
    auto rs = db::storeResult(admin_.get());
    QString count;
    db::readField(rs.get(), 0, count);
    return count.toInt();
}

} // namespace tovalin::test
