/*
 * Runs the admin executable as a child process and checks its TLS behaviour: which fingerprint
 * create puts on the page, how a wrong pin or an unreadable certificate is refused, and that the
 * password stays out of a clear-text connection. Settings reach the child through environment
 * variables, to which the fixture adds the test server's fingerprint. Results are judged by exit
 * code and output, and for create also by the page file and the databases on the server. The
 * clear-text test needs no database, only a local server that records what it is sent.
 */
#include "core/bootstrap.h"
#include "support/admin_process.h"
#include "support/clear_text_server.h"
#include "support/test_db.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::ClearTextServer;
using tovalin::test::DbTest;

namespace {

const char* const kPassword = "Operator-Secret-Pw";

using Finished = tovalin::test::AdminRun;

Finished runAdmin(const QStringList& args, const QProcessEnvironment& env) {
    return tovalin::test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), args, env);
}

// Starts from the system environment so the child keeps what it needs to run, then overwrites the
// connection settings. The fingerprint is left to the caller.
QProcessEnvironment adminEnvironment(const QString& host, int port, const QString& user,
                                     const QString& password, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVALIN_ADMIN_HOST", host);
    env.insert("TOVALIN_ADMIN_PORT", QString::number(port));
    env.insert("TOVALIN_ADMIN_USER", user);
    env.insert("TOVALIN_ADMIN_PASSWORD", password);
    // Points the configuration directory at a temporary one, so the user's own settings stay out
    // of the run.
    env.insert("XDG_CONFIG_HOME", home);
    return env;
}

class AdminTlsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the database is used.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(home.isValid());
        ASSERT_FALSE(database->tlsFingerprint().isEmpty())
            << "TOVALIN_TEST_DB_TLS_FINGERPRINT is not set (scripts/test sets it)";
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env =
            adminEnvironment(database->host(), database->port(), database->user(),
                             database->password(), home.path());
        // Pins the real server for the tool's own connection. A test can still pass --server-cert
        // or --tls-fingerprint on the command line.
        env.insert("TOVALIN_ADMIN_TLS_FINGERPRINT", database->tlsFingerprint());
        return env;
    }
    QTemporaryDir home;
};

} // namespace

// The page pins the certificate create was given, else the server's own.
TEST_F(AdminTlsTest, CreateWritesTheServerCertificateOntoThePage) {
    // clientsGetIn is false for the unrelated certificate: create succeeds and pins it, but a
    // client using that page then refuses the real server.
    const struct {
        const char* what;
        QStringList options;
        QString fingerprint;
        bool clientsGetIn;
    } cases[] = {
        {"the server's own certificate", {}, database->tlsFingerprint(), true},
        {"--server-cert",
         {"--server-cert", test::sourcePath("tests/fixtures/unrelated-cert.pem")},
         "D2A5C0F3CF8375D35E851FC92604DB2C9F5079F0",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A number per case keeps names apart: the first case uses the suffix _tls1, the second
        // _tls2.
        const QString name = database->name() + QStringLiteral("_tls%1").arg(++n);
        // At most 15 characters: three for a prefix such as s1_ and up to twelve taken from the
        // database name.
        const QString clientUser = QStringLiteral("s%1_").arg(n) + database->name().mid(2, 12);
        const QString page = home.filePath(QStringLiteral("page%1.html").arg(n));
        const Finished created =
            runAdmin(QStringList{"--database", name, "create", "--client-user", clientUser,
                                 "--client-host", "127.0.0.1", "--page", page} +
                         c.options,
                     environment());
        ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
        EXPECT_TRUE(created.out.contains(c.fingerprint)) << created.out.toStdString();
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const BootstrapConfig config = parseBootstrap(file.readAll());
        EXPECT_EQ(config.dbTlsFingerprint, c.fingerprint);
        // Connects with nothing but the values read back from the page, as a client would, so a
        // wrong host, account or pin shows up here.
        const db::Connection client =
            db::connect(config.dbHost, config.dbUser, config.dbPassword, config.dbName,
                        config.dbPort, {.tlsFingerprint = config.dbTlsFingerprint});
        EXPECT_EQ(client != nullptr, c.clientsGetIn);
        // The database and the user live on the server and outlast the temporary directory, so
        // each case drops its own.
        database->run(
            QStringLiteral("DROP DATABASE %1;\nDROP USER '%2'@'127.0.0.1'").arg(name, clientUser));
    }
}

TEST_F(AdminTlsTest, CreateRefusesAServerCertificateThatIsNone) {
    const QString name = database->name() + QStringLiteral("_nocert");
    const QString notACertificate = home.filePath("cert.pem");
    QFile file(notACertificate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
    // Closing flushes the buffered text, so the child process finds the whole file.
    file.close();
    // Two ways to have no certificate, PEM markers around text that is not base64 and a path with
    // no file, must give the same error.
    for (const QString& certificate : {notACertificate, home.filePath("missing.pem")}) {
        const Finished created =
            runAdmin({"--database", name, "create", "--client-user", "nocert_user", "--page",
                      home.filePath("page.html"), "--server-cert", certificate},
                     environment());
        EXPECT_EQ(created.exitCode, 1);
        EXPECT_TRUE(created.err.contains("is not a readable PEM certificate"))
            << created.err.toStdString();
        EXPECT_FALSE(QFile::exists(home.filePath("page.html")));
    }
    // The refusal has to come before anything is created: no page above, and no database of that
    // name here.
    const db::Connection admin = database->connect();
    db::execute(admin.get(),
                QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                               "SCHEMA_NAME = '%1'")
                    .arg(name));
    const db::Records rows = db::storeResult(admin.get());
    EXPECT_EQ(db::fieldText(rows.get(), QStringLiteral("COUNT(*)")), QStringLiteral("0"));
}

TEST_F(AdminTlsTest, TheConsoleConnectsOnlyToThePinnedServer) {
    QProcessEnvironment env = environment();
    EXPECT_EQ(runAdmin({"--database", database->name(), "prices", "show"}, env).exitCode, 0);
    QString other = database->tlsFingerprint();
    // Changes the first digit to one that surely differs: 0 becomes 1, and anything else becomes
    // 0. SetUp has made sure the string is not empty.
    other[0] = other[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const Finished refused = runAdmin(
        {"--database", database->name(), "--tls-fingerprint", other, "prices", "show"}, env);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("cannot connect")) << refused.err.toStdString();
}

TEST(AdminClearText, TheConsoleNeverSendsItsPasswordInClearText) {
    QTemporaryDir home;
    ClearTextServer server;
    const Finished finished = runAdmin(
        {"--database", "board", "prices", "show"},
        adminEnvironment(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("operator"),
                         QString::fromLatin1(kPassword), home.path()));
    EXPECT_EQ(finished.exitCode, 1) << finished.err.toStdString();
    const QByteArray sent = server.answer();
    // Without a greeting the next check would prove nothing, since a tool that never connected
    // sends no password either.
    EXPECT_TRUE(server.greeted());
    EXPECT_FALSE(sent.contains(kPassword)) << sent.toStdString();
}
