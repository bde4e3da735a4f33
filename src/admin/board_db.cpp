/*
 * Gives the admin commands their database access: connections opened on first use, helpers that
 * run statements and scripts, and a transaction guard. Refusals and failed statements end in fail,
 * which throws, so code after a helper call can rely on its success. board() speaks GBK to the
 * chosen database, which is why texts pass through gbkValue, while server() speaks UTF-8, the
 * encoding runScript sends.
 */
#include "board_db.h"

#include "base/gbk.h"
#include "store/sql_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tovalin::admin {

namespace {

void databaseFailure(const QString& message) {
    fail(QStringLiteral("database error: %1").arg(message));
}

bool validDatabaseName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return form.match(name).hasMatch();
}

} // namespace

Admin::Admin(const Arguments& arguments, Console& console, ConnectionSettings settings)
    : args(arguments), console(console), settings(std::move(settings)) {}

Admin::~Admin() = default;

db::DbConnection* Admin::server() {
    if (!server_) {
        server_ = db::connect(settings.host, settings.user, settings.password, QString(),
                              settings.port, {.tlsFingerprint = settings.tlsFingerprint});
        // Since fail throws, callers do not get a null connection, and the next call tries to
        // connect again.
        if (!server_) {
            fail(QStringLiteral("cannot connect to the database server as %1 (is it running? "
                                "are host, port, user, password and tls-fingerprint right?)")
                     .arg(settings.user.isEmpty() ? QStringLiteral("the login user")
                                                  : settings.user));
        }
        db::useCharacterSet(server_.get(), "utf8mb4");
    }
    return server_.get();
}

db::DbConnection* Admin::board() {
    if (!board_) {
        if (settings.database.isEmpty()) {
            fail(QStringLiteral("no database given (--database or TOVALIN_ADMIN_DATABASE)"));
        }
        if (!validDatabaseName(settings.database)) {
            fail(QStringLiteral("database names are letters, digits and _ (got \"%1\")")
                     .arg(settings.database));
        }
        board_ = db::connect(settings.host, settings.user, settings.password, settings.database,
                             settings.port, {.tlsFingerprint = settings.tlsFingerprint});
        if (!board_) {
            server(); // says why when the server itself is out of reach
            // Reaching this line means that the server took the same login without a database,
            // which leaves the name or the rights as the cause.
            fail(QStringLiteral("no database %1, or no right to use it").arg(settings.database));
        }
        db::useCharacterSet(board_.get(), "gbk");
    }
    return board_.get();
}

void Admin::dropBoardConnection() {
    // Pointers handed out by board() earlier are invalid after this; the next call of board()
    // connects anew.
    board_.reset();
}

QByteArray gbkValue(const QString& text, const QString& what) {
    if (!fitsGbk(text)) {
        fail(QStringLiteral("the %1 holds characters GBK cannot store").arg(what));
    }
    return toGbk(text);
}

db::Prepared run(db::DbConnection* db, const char* statement,
                 const std::vector<db::CallArgument>& arguments) {
    db::Prepared result = db::runStatement(db, QByteArray(statement), arguments);
    if (!result.ok) {
        // The result's own message comes first, and the connection's last error fills in when
        // there is none.
        databaseFailure(result.error.isEmpty() ? db::lastError(db) : result.error);
    }
    return result;
}

QString single(db::DbConnection* db, const char* statement,
               const std::vector<db::CallArgument>& arguments) {
    const db::Prepared result = run(db, statement, arguments);
    QString value;
    db::readField(result.rows.get(), 0, value);
    return value;
}

QString at(const db::Records& rows, qint64 row, const char* field) {
    // This moves the position in the shared result, so a caller stepping through the same rows has
    // to seek again.
    db::seekRecord(rows.get(), row);
    return db::fieldText(rows.get(), QString::fromLatin1(field));
}

Transaction::Transaction(db::DbConnection* db) : db_(db) {
    // If this fails the constructor throws, so the destructor does not run and no rollback is
    // sent.
    if (!db::execute(db_, QByteArray("START TRANSACTION"))) {
        databaseFailure(db::lastError(db_));
    }
}

Transaction::~Transaction() {
    if (open_) {
        // The result is ignored because the destructor may be running while an error is already on
        // its way, and a second throw would end the program.
        db::execute(db_, QByteArray("ROLLBACK"));
    }
}

void Transaction::commit() {
    if (!db::execute(db_, QByteArray("COMMIT"))) {
        databaseFailure(db::lastError(db_));
    }
    // Cleared only once the commit went through; after a failed one the destructor still rolls
    // back.
    open_ = false;
}

QString scriptsFolder() {
    QStringList candidates;
    const QString override = qEnvironmentVariable("TOVALIN_DB_SCRIPTS");
    if (!override.isEmpty()) {
        // The variable replaces the built-in places, so a wrong folder there is an error and not a
        // reason to search on.
        candidates << override;
    } else {
        // An installed copy beside the executable's prefix, then this build's sources.
        candidates << QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/tovalin/db")
                   << QStringLiteral(TOVALIN_INSTALLED_DB_DIR)
                   << QStringLiteral(TOVALIN_SOURCE_DB_DIR);
    }
    for (const QString& folder : candidates) {
        // The first folder with schema.sql wins; the other scripts are not looked for here.
        if (QFileInfo::exists(folder + QStringLiteral("/schema.sql"))) {
            return QFileInfo(folder).canonicalFilePath();
        }
    }
    fail(QStringLiteral("cannot find the database scripts (schema.sql) in %1; set "
                        "TOVALIN_DB_SCRIPTS")
             .arg(candidates.join(QStringLiteral(", "))));
}

void runScript(db::DbConnection* db, const QString& name, const QString& prelude) {
    QFile file(scriptsFolder() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(file.fileName()));
    }
    // Each text is split on its own, and the prelude's statements run first in the same session.
    const QStringList statements =
        db::scriptStatements(prelude) + db::scriptStatements(QString::fromUtf8(file.readAll()));
    for (const QString& statement : statements) {
        const QString trimmed = statement.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        // Stops at the first failure. No transaction is opened here, so the statements before it
        // have already run.
        if (!db::execute(db, trimmed.toUtf8())) {
            fail(QStringLiteral("%1: %2").arg(name, db::lastError(db)));
        }
        // A statement may return rows, which have to be collected before the connection accepts
        // the next one.
        db::storeResult(db);
    }
}

void requireAccount(db::DbConnection* db, const QString& account) {
    // COUNT(*) gives one row even when nothing matches, so a missing account reads as "0" and not
    // as an empty result.
    if (single(db, "SELECT COUNT(*) FROM `user` WHERE `User_id` = ?",
               {gbkValue(account, QStringLiteral("account name"))}) == QLatin1String("0")) {
        fail(QStringLiteral("no account named \"%1\"").arg(account));
    }
}

} // namespace tovalin::admin
