/*
 * Creates a board database with its published account and bootstrap page, and upgrades an existing
 * one. Creation checks the options and the server first, then claims the page file, runs the
 * scripts in order and writes the page last; when a step fails with an AdminError, the file, the
 * database and the account are removed again. An upgrade changes a live board in place and has no
 * such removal. Both hand the account's details to grants.sql as variables set ahead of the
 * script, and both enable the watch on every node.
 */
#include "board_db.h"
#include "commands.h"
#include "connection_settings.h"
#include "node_check.h"
#include "store/board_calls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <fcntl.h>
#include <unistd.h>

namespace tovalin::admin {

namespace {

// Used when --welcome is absent. The defaults pass through requirePageValue like given texts, so a
// new wording must hold no digit 1, quote or line break.
const QString kWelcome = QStringLiteral("欢迎使用排位展示板");
const QString kFarewell = QStringLiteral("感谢使用，再见");

// Draws 24 characters from the system's random source. The alphabet leaves out I, O, l, 0 and 1,
// which are easily confused, and has no quote or line break, so the result passes
// requirePageValue.
QString randomPassword() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 24; ++i) {
        // sizeof counts the terminating zero byte, so 1 is taken off: 57 characters remain and
        // bounded yields an index from 0 to 56.
        password += QLatin1Char(
            alphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof alphabet - 1))]);
    }
    return password;
}

// A page value ends at its closing quote, a notice at its first digit 1.
void requirePageValue(const QString& value, const QString& what, bool notice) {
    // The limits come from how the page is read: a welcome of "Season 12" would end after "Season
    // ", at its first 1. Passwords and host names may hold a 1, so notice is false for them.
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) ||
        (notice && value.contains(QLatin1Char('1')))) {
        fail(notice
                 ? QStringLiteral("the %1 cannot hold a digit 1, a quote or a line break").arg(what)
                 : QStringLiteral("the %1 cannot hold a quote or a line break").arg(what));
    }
}

// User and host together name an account in MySQL, so the same user at % and at localhost are two
// accounts and only the exact pair counts.
bool accountExists(db::DbConnection* server, const QString& user, const QString& host) {
    return single(server, "SELECT COUNT(*) FROM mysql.user WHERE User = ? AND Host = ?",
                  {user.toUtf8(), host.toUtf8()}) != QLatin1String("0");
}

bool databaseExists(db::DbConnection* server, const QString& name) {
    return single(server, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
                  {name.toUtf8()}) != QLatin1String("0");
}

// Builds the SET statement placed before grants.sql. User variables belong to a session, so it has
// to run on the same connection as the script.
QString grantsPrelude(const QString& user, const QString& host, const QString& password,
                      const QString& database) {
    // Takes the text by value because replace changes it in place. Backslashes and single quotes
    // are doubled, so a'b\c becomes 'a''b\\c' and stays one literal.
    const auto quoted = [](QString text) {
        return QLatin1Char('\'') +
               text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                   .replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    };
    return QStringLiteral("SET @client_user=%1, @client_host=%2, @client_password=%3, "
                          "@db_name=%4;\n")
        .arg(quoted(user), quoted(host), quoted(password), quoted(database));
}

// SHA-1 of the first certificate of a PEM file, in hex; empty when it holds none.
QString certificateFingerprint(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray pem = file.readAll();
    const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const qsizetype from = pem.indexOf(begin);
    // The end mark is searched from the start mark onward, so one standing earlier in the file is
    // not matched. A missing start or end both leave -1 here.
    const qsizetype to = from < 0 ? -1 : pem.indexOf("-----END CERTIFICATE-----", from);
    if (to < 0) {
        return QString();
    }
    QByteArray base64;
    for (const char c : pem.mid(from + begin.size(), to - from - begin.size())) {
        // Line breaks and blanks have to go first, because the strict decoding below rejects any
        // character outside the base64 alphabet.
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
            base64 += c;
        }
    }
    const auto der =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    // An empty body decodes without an error, so the length is tested too; otherwise the digest of
    // no bytes would pass for a fingerprint.
    if (!der || der.decoded.isEmpty()) {
        return QString();
    }
    // The digest covers the decoded DER bytes, not the PEM text, so line lengths in the file do
    // not affect it. The result is 40 uppercase hex digits without colons.
    return QString::fromLatin1(
        QCryptographicHash::hash(der.decoded, QCryptographicHash::Sha1).toHex().toUpper());
}

struct ServerCertificate {
    QString file;
    // The field to test for a usable certificate: file can be set while this is empty, when the
    // server names a file that cannot be read here.
    QString fingerprint;
};

// The certificate clients are to pin: --server-cert, or the server's own
// certificate file when this machine can read it; none otherwise.
ServerCertificate serverCertificate(Admin& admin) {
    ServerCertificate found;
    if (admin.args.has(QStringLiteral("server-cert"))) {
        found.file = admin.args.value(QStringLiteral("server-cert"));
        found.fingerprint = certificateFingerprint(found.file);
        if (found.fingerprint.isEmpty()) {
            fail(QStringLiteral("--server-cert %1 is not a readable PEM certificate")
                     .arg(found.file));
        }
        return found;
    }
    // Unlike --server-cert, this is only an attempt: if the server names no file, or the file
    // cannot be read here, the fingerprint stays empty and no error is raised.
    const QString file = single(admin.server(), "SELECT @@ssl_cert");
    if (file.isEmpty()) {
        return found;
    }
    // A relative path is the server's, which runs in its data folder.
    found.file = QDir(single(admin.server(), "SELECT @@datadir")).absoluteFilePath(file);
    found.fingerprint = certificateFingerprint(found.file);
    return found;
}

QString pageText(const QString& host, int port, const QString& database, const QString& user,
                 const QString& password, const QString& fingerprint, const QString& welcome,
                 const QString& farewell) {
    // Carries its own line break, so without a fingerprint the whole ZS line vanishes and GB1
    // starts the line.
    const QString pin =
        fingerprint.isEmpty() ? QString() : QStringLiteral("ZS=\"%1\"\n").arg(fingerprint);
    // One arg call fills in all nine values, so a %3 inside a password or notice stays as typed
    // and is not taken for a placeholder. The 1 added to each notice is its end mark: Hello is
    // written as GB1="Hello1".
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tovalin"
                          "</title></head><body>\n"
                          "FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\"\n"
                          "DK=\"%5\" BB=\"%9\" GW=\"\" GX1=\"\" GX2=\"\"\n"
                          "%6GB1=\"%7\" GB2=\"%8\"\n</body></html>\n")
        .arg(host, database, user, password, QString::number(port), pin, welcome + QLatin1Char('1'),
             farewell + QLatin1Char('1'), QString::number(kClientVersion));
}

void create(Admin& admin, const QStringList&) {
    const Arguments& a = admin.args;
    const QString database = admin.settings.database;
    // The name goes between backquotes into CREATE DATABASE, USE and DROP DATABASE, where no
    // parameter can be bound, so the pattern admits no character that could end the identifier.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (database.isEmpty()) {
        fail(QStringLiteral("no database given (--database or TOVALIN_ADMIN_DATABASE)"));
    }
    if (!name.match(database).hasMatch()) {
        fail(QStringLiteral("database names are letters, digits and _ (got \"%1\")").arg(database));
    }
    const QString clientUser = a.value(QStringLiteral("client-user"));
    static const QRegularExpression userForm(QStringLiteral("^[A-Za-z0-9_.-]{1,80}$"));
    if (!userForm.match(clientUser).hasMatch()) {
        fail(QStringLiteral("--client-user must be letters, digits, _, . or - (1 to 80)"));
    }
    const QString clientHost = a.has(QStringLiteral("client-host"))
                                   ? a.value(QStringLiteral("client-host"))
                                   : QStringLiteral("%");
    // The host is later placed between single quotes in DROP USER, so a quote in it would end the
    // literal early.
    if (clientHost.isEmpty() || clientHost.contains(QLatin1Char('\''))) {
        fail(QStringLiteral("--client-host must be a host name, address or pattern"));
    }
    const QString pagePath = a.value(QStringLiteral("page"));
    if (pagePath.isEmpty()) {
        fail(QStringLiteral("create needs --page FILE, where the bootstrap page is written"));
    }
    const QString clientPassword =
        a.has(QStringLiteral("client-password-file"))
            ? firstLineOf(a.value(QStringLiteral("client-password-file")),
                          QStringLiteral("client password"))
            : randomPassword();
    if (clientPassword.isEmpty()) {
        fail(QStringLiteral("the client password file is empty"));
    }
    requirePageValue(clientPassword, QStringLiteral("client password"), false);
    QString pageHost = a.has(QStringLiteral("page-host")) ? a.value(QStringLiteral("page-host"))
                                                          : admin.settings.host;
    // The page is read on the clients' machines, but with no other host given it names the
    // loopback address, which reaches the server only from the same machine; --page-host sets
    // another.
    if (pageHost.isEmpty() || pageHost == QLatin1String("localhost")) {
        pageHost = QStringLiteral("127.0.0.1");
    }
    requirePageValue(pageHost, QStringLiteral("page host"), false);
    // A port that is not set falls back to 3306, MySQL's default.
    int pagePort = admin.settings.port > 0 ? admin.settings.port : 3306;
    if (a.has(QStringLiteral("page-port"))) {
        bool ok = false;
        pagePort = a.value(QStringLiteral("page-port")).toInt(&ok);
        // ok catches text that is no number, and the range catches the rest: 70000 converts well
        // but is no port.
        if (!ok || pagePort < 1 || pagePort > 65535) {
            fail(QStringLiteral("--page-port must be a number from 1 to 65535"));
        }
    }
    const QString welcome =
        a.has(QStringLiteral("welcome")) ? a.value(QStringLiteral("welcome")) : kWelcome;
    const QString farewell =
        a.has(QStringLiteral("farewell")) ? a.value(QStringLiteral("farewell")) : kFarewell;
    requirePageValue(welcome, QStringLiteral("welcome notice"), true);
    requirePageValue(farewell, QStringLiteral("farewell notice"), true);
    scriptsFolder();

    db::DbConnection* server = admin.server();
    // Looked up before anything is created, so a wrong --server-cert stops the command while there
    // is nothing to undo.
    const ServerCertificate certificate = serverCertificate(admin);
    // This refusal and the next one also guard the cleanup below: it drops the database and the
    // account by name, which is right only if neither was there before this run.
    if (databaseExists(server, database)) {
        fail(QStringLiteral("database %1 already exists; upgrade it with tovalin-admin upgrade")
                 .arg(database));
    }
    if (accountExists(server, clientUser, clientHost)) {
        fail(QStringLiteral("account '%1'@'%2' already exists; each board publishes its own")
                 .arg(clientUser, clientHost));
    }
    // Claimed first, so an existing or unwritable page stops everything.
    const QByteArray pageFile = QFile::encodeName(pagePath);
    // O_EXCL makes the test for an existing file and its creation one step, so an existing page is
    // never overwritten. The descriptor stays open until the page is written at the end.
    const int fd = ::open(pageFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(QStringLiteral("cannot create %1 (it exists, or the folder is not writable)")
                 .arg(pagePath));
    }
    try {
        run(server, QStringLiteral("CREATE DATABASE `%1` CHARACTER SET gbk")
                        .arg(database)
                        .toUtf8()
                        .constData());
        // The statements and scripts that follow name no database, so they depend on this choice
        // and on staying on the same connection. The tables must exist before the rows are
        // inserted.
        db::execute(server, QStringLiteral("USE `%1`").arg(database).toUtf8());
        runScript(server, QStringLiteral("schema.sql"));
        runScript(server, QStringLiteral("procedures.sql"));
        // The operator rows every client reads; prices start at 0.
        run(server, "INSERT INTO `Jifen` () VALUES ()");
        run(server, "INSERT INTO `zdy` (`zdy_fuwuqi`, `zdy_gonggao`, `zdy_1`, `zdy_2`, `zdy_3`, "
                    "`zdy_4`, `zdy_5`, `gl`, `ts_1`, `ts_2`, `ts_3`) "
                    "VALUES ('', '', '', '', '', '', '', '', '', '', '')");
        runScript(server, QStringLiteral("grants.sql"),
                  grantsPrelude(clientUser, clientHost, clientPassword, database));
        enableWatchOnEveryNode(admin, server, database);
        const QByteArray page = pageText(pageHost, pagePort, database, clientUser, clientPassword,
                                         certificate.fingerprint, welcome, farewell)
                                    .toUtf8();
        // A short write counts as a failure like an error does, and fsync reports errors that show
        // only when the data reaches the disk. Either one undoes the whole creation.
        if (::write(fd, page.constData(), static_cast<size_t>(page.size())) != page.size() ||
            ::fsync(fd) != 0) {
            fail(QStringLiteral("cannot write %1").arg(pagePath));
        }
        ::close(fd);
    } catch (const AdminError&) {
        ::close(fd);
        ::unlink(pageFile.constData());
        // IF EXISTS is needed here and for the account, because the failure may have come before
        // either was created.
        db::execute(server, QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database).toUtf8());
        db::execute(
            server,
            QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(clientUser, clientHost).toUtf8());
        // Passes on the error that stopped the creation, so the operator sees the cause and not
        // the cleanup.
        throw;
    }
    const QString verified =
        certificate.fingerprint.isEmpty()
            ? QStringLiteral("the page names no server certificate, so clients will not verify "
                             "the server (give --server-cert FILE)")
            : QStringLiteral("clients verify the server by the certificate %1 (ZS=\"%2\")")
                  .arg(certificate.file, certificate.fingerprint);
    // The password is left out of this report; one that was made up is found in the page.
    admin.console.done(
        QStringLiteral("created %1; published account '%2'@'%3'; bootstrap page %4 (upload it); %5")
            .arg(database, clientUser, clientHost, pagePath, verified),
        {{QStringLiteral("database"), QString(), database},
         {QStringLiteral("clientUser"), QString(), clientUser},
         {QStringLiteral("clientHost"), QString(), clientHost},
         {QStringLiteral("page"), QString(), pagePath},
         {QStringLiteral("tlsFingerprint"), QString(), certificate.fingerprint}});
}

void upgrade(Admin& admin, const QStringList&) {
    const Arguments& a = admin.args;
    db::DbConnection* board = admin.board();
    const bool withClient = a.has(QStringLiteral("client-user"));
    const QString clientUser = a.value(QStringLiteral("client-user"));
    const QString clientHost = a.has(QStringLiteral("client-host"))
                                   ? a.value(QStringLiteral("client-host"))
                                   : QStringLiteral("%");
    QString clientPassword;
    // An existing account can be named without a password file, while one that has to be created
    // needs it. The test stands before the scripts, so a missing password stops the command with
    // the board unchanged.
    if (withClient) {
        if (a.has(QStringLiteral("client-password-file"))) {
            clientPassword = firstLineOf(a.value(QStringLiteral("client-password-file")),
                                         QStringLiteral("client password"));
        } else if (!accountExists(admin.server(), clientUser, clientHost)) {
            fail(QStringLiteral("account '%1'@'%2' does not exist; give its password with "
                                "--client-password-file")
                     .arg(clientUser, clientHost));
        }
    }
    // The switch stays with the connection, which is why the connection is dropped below instead
    // of being kept for later statements.
    db::useCharacterSet(board, "utf8mb4");
    // Tables and keys come first, then the procedures that work on them, and the rights last.
    runScript(board, QStringLiteral("upgrade.sql"));
    runScript(board, QStringLiteral("procedures.sql"));
    if (withClient) {
        runScript(board, QStringLiteral("grants.sql"),
                  grantsPrelude(clientUser, clientHost, clientPassword, admin.settings.database));
    }
    enableWatchOnEveryNode(admin, board, admin.settings.database);
    admin.dropBoardConnection();
    // Clients older than this one cannot sign in to the upgraded board: the
    // page must name this version so they are told to update.
    const QString page = QStringLiteral("; the page must name BB=\"%1\"").arg(kClientVersion);
    admin.console.done(
        (withClient ? QStringLiteral("%1 is up to date; rights of '%2'@'%3' renewed")
                          .arg(admin.settings.database, clientUser, clientHost)
                    : QStringLiteral("%1 is up to date (name --client-user to renew the "
                                     "published account's rights)")
                          .arg(admin.settings.database)) +
            page,
        {{QStringLiteral("database"), QString(), admin.settings.database},
         {QStringLiteral("clientUser"), QString(), withClient ? clientUser : QString()},
         {QStringLiteral("clientVersion"), QString(), QString::number(kClientVersion)}});
}

} // namespace

// Neither command takes operands. The option lists say which names are accepted, not which are
// required: create itself refuses a missing --client-user, whose empty value fails the pattern,
// and a missing --page.
QList<Command> boardCommands() {
    return {
        {{QStringLiteral("create")},
         QStringLiteral("create --client-user USER [--client-host HOST] [--client-password-file "
                        "FILE] --page FILE [--page-host HOST] [--page-port PORT] [--server-cert "
                        "FILE] [--welcome TEXT] [--farewell TEXT]"),
         QStringLiteral("Create a board database and write its bootstrap page."),
         QStringLiteral(
             "Creates the database named by --database (GBK), its tables and procedures, the\n"
             "locked owner tovalin_owner@localhost and the published account USER@HOST\n"
             "(HOST default %, any host) that may only read the public tables and call the\n"
             "procedures. Its password is read from --client-password-file, or made up.\n"
             "The bootstrap page (UTF-8) is written to --page, ready to upload; it names\n"
             "--page-host and --page-port (default: the connection's) for the clients.\n"
             "The page pins the server's TLS certificate (ZS, its SHA-1 fingerprint): the\n"
             "PEM file of --server-cert, else the server's own @@ssl_cert when this machine\n"
             "can read it; with neither the page names none and clients do not verify it.\n"
             "Refuses when the database, the account or the page file already exists.\n"
             "The operator account needs CREATE, CREATE ROUTINE, CREATE USER and GRANT."),
         {QStringLiteral("client-user"), QStringLiteral("client-host"),
          QStringLiteral("client-password-file"), QStringLiteral("page"),
          QStringLiteral("page-host"), QStringLiteral("page-port"), QStringLiteral("server-cert"),
          QStringLiteral("welcome"), QStringLiteral("farewell")},
         0,
         0,
         create},
        {{QStringLiteral("upgrade")},
         QStringLiteral("upgrade [--client-user USER [--client-host HOST] "
                        "[--client-password-file FILE]]"),
         QStringLiteral("Bring a board database to the current form (safe to repeat)."),
         QStringLiteral("Adds missing tables and keys, replaces the procedures and, with\n"
                        "--client-user, renews the published account's rights (creating it with\n"
                        "the password of --client-password-file when it does not exist)."),
         {QStringLiteral("client-user"), QStringLiteral("client-host"),
          QStringLiteral("client-password-file")},
         0,
         0,
         upgrade},
    };
}

} // namespace tovalin::admin
