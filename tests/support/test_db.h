#pragma once

#include "core/bootstrap.h"
#include "store/db.h"

#include <QString>
#include <gtest/gtest.h>

namespace tovalin::test {

// A fresh database made from db/schema.sql, db/procedures.sql and
// db/grants.sql on the server scripts/test starts,
// dropped again afterwards. Fails (never skips) when no server is given.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool ok() const { return ok_; }
    const QString& name() const { return name_; }
    QString host() const;
    int port() const;
    QString user() const;
    QString password() const;
    // The server certificate's fingerprint every test connection pins.
    QString tlsFingerprint() const;

    // A client connection to this database in the GBK session the program
    // uses, as the administrator.
    db::Connection connect() const;
    // The same, as the account a bootstrap page would publish (db/grants.sql).
    db::Connection connectPublished() const;
    QString publishedUser() const;
    QString publishedPassword() const;
    // What a bootstrap page publishing this database would hand a client:
    // the published account, reached on port (the server's own when 0).
    BootstrapConfig publishedBootstrap(int port = 0) const;
    // Runs db/grants.sql for a published account of this database.
    bool runGrants(const QString& user, const QString& password) const;
    // Runs statements (UTF-8 text, ';'-separated) as the administrator.
    bool run(const QString& sql) const;
    // Ends a client connection from the server's side, as a KILL or a
    // restart would; false when it was not open.
    bool endConnection(db::DbConnection* c) const;
    // Puts the board's count right after fuwu rows were added or removed by
    // hand, as tovalin-admin entries recount does (paging starts again once).
    bool recountBoard() const;
    int rowCount(const QString& table) const;
    // A live session token for the account, as a sign-in would hand out.
    QString sessionFor(const QString& account) const;
    // Connections the server holds open to this database, whoever opened
    // them; other tests' databases, running meanwhile, do not count.
    int databaseConnections() const;

private:
    bool ok_ = false;
    QString name_;
    db::Connection admin_;
};

QString sourcePath(const QString& relative);
// The file's text (UTF-8).
QString sourceText(const QString& relative);
// Runs statements (UTF-8 text, ';'-separated) on the connection; a failing
// statement ends the run and is a test failure, or is described in error.
bool runUtf8(db::DbConnection* c, const QString& sql, QString* error = nullptr);

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = std::make_unique<TestDatabase>();
        ASSERT_TRUE(database->ok())
            << "no test database: run through scripts/test (TOVALIN_TEST_DB_* not set or "
               "server unreachable)";
    }
    std::unique_ptr<TestDatabase> database;
};

} // namespace tovalin::test
