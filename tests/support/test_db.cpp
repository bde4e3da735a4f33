#include "test_db.h"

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
                    env("TOVALIN_TEST_DB_PASSWORD"), database, env("TOVALIN_TEST_DB_PORT").toInt());
    if (c) {
        db::execute(c.get(), QByteArray("SET NAMES utf8mb4"));
    }
    return c;
}

bool runUtf8(db::DbConnection* c, const QString& sql) {
    const QStringList statements = sql.split(QStringLiteral(";\n"), Qt::SkipEmptyParts);
    for (const QString& s : statements) {
        const QString trimmed = s.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (!db::execute(c, trimmed.toUtf8())) {
            ADD_FAILURE() << "statement failed: " << trimmed.toStdString();
            return false;
        }
        db::storeResult(c);
    }
    return true;
}

} // namespace

QString sourcePath(const QString& relative) {
    return env("TOVALIN_SOURCE_DIR") + QLatin1Char('/') + relative;
}

TestDatabase::TestDatabase() {
    if (env("TOVALIN_TEST_DB_HOST").isEmpty()) {
        return;
    }
    admin_ = adminConnection(QString());
    if (!admin_) {
        return;
    }
    name_ = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    if (!db::execute(admin_.get(),
                     QStringLiteral("CREATE DATABASE %1 CHARACTER SET gbk").arg(name_))) {
        return;
    }
    db::execute(admin_.get(), QStringLiteral("USE %1").arg(name_));
    QFile schema(sourcePath(QStringLiteral("db/schema.sql")));
    if (!schema.open(QIODevice::ReadOnly)) {
        return;
    }
    ok_ = runUtf8(admin_.get(), QString::fromUtf8(schema.readAll()));
}

TestDatabase::~TestDatabase() {
    if (admin_ && !name_.isEmpty()) {
        db::execute(admin_.get(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_));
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

db::Connection TestDatabase::connect() const {
    auto c = db::connect(host(), user(), password(), name_, port());
    db::execute(c.get(), QByteArray("SET NAMES 'GBK' "));
    return c;
}

bool TestDatabase::run(const QString& sql) const {
    return runUtf8(admin_.get(), sql);
}

int TestDatabase::rowCount(const QString& table) const {
    db::execute(admin_.get(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    auto rs = db::storeResult(admin_.get());
    QString count;
    db::readField(rs.get(), 0, count);
    return count.toInt();
}

int TestDatabase::serverConnections() const {
    db::execute(admin_.get(), QByteArray("SHOW STATUS LIKE 'Threads_connected'"));
    auto rs = db::storeResult(admin_.get());
    QString count;
    db::readField(rs.get(), 1, count);
    return count.toInt();
}

} // namespace tovalin::test
