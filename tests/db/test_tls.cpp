/*
 * Checks that database connections are encrypted, that a given certificate fingerprint must match,
 * and that a password is not handed over in clear text. Connections made through db::connect are
 * set against ones made with the bare client library, which show that a refusal comes from the
 * account or from the options and not from an unreachable server. The last test needs no database:
 * a small local server asks for the password and records what it is sent.
 */
#include "store/db.h"
#include "store/mariadb.h"
#include "support/clear_text_server.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::ClearTextServer;
using tovalin::test::DbTest;

namespace {

// SHOW STATUS without GLOBAL reports on the asking connection itself, so Ssl_cipher tells whether
// this very connection is encrypted. Column 0 is the name and column 1 the value. A failed query
// also gives empty text, which the caller takes as not encrypted.
QString status(db::DbConnection* c, const char* name) {
    db::execute(c, QStringLiteral("SHOW STATUS LIKE '%1'").arg(QLatin1String(name)));
    const db::Records rows = db::storeResult(c);
    QString value;
    db::readField(rows.get(), 1, value);
    return value;
}

// The library as it comes, without the options db::connect sets: no TLS.
struct PlainConnection {
    PlainConnection(const QString& host, int port, const QString& user, const QString& password) {
        handle = db::mariaDb().init(nullptr);
        // Named variables keep the bytes alive until real_connect has returned, since it is given
        // bare pointers into them.
        const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
        connected =
            db::mariaDb().real_connect(handle, h.constData(), u.constData(), p.constData(), nullptr,
                                       static_cast<unsigned int>(port), nullptr, 0);
        error = QString::fromUtf8(db::mariaDb().error(handle));
    }
    // A failed real_connect does not free a handle that came from init, so it is closed whether or
    // not the connection was made.
    ~PlainConnection() { db::mariaDb().close(handle); }
    MYSQL* handle = nullptr;
    bool connected = false;
    QString error;
};

class TlsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // An empty fingerprint means that no certificate is pinned, so without this check the test
        // of the right fingerprint would pass without comparing anything.
        ASSERT_FALSE(database->tlsFingerprint().isEmpty())
            << "TOVALIN_TEST_DB_TLS_FINGERPRINT is not set (scripts/test sets it)";
    }
    db::Connection published(const QString& fingerprint) const {
        return db::connect(database->host(), database->publishedUser(),
                           database->publishedPassword(), database->name(), database->port(),
                           {.tlsFingerprint = fingerprint});
    }
};

} // namespace

TEST_F(TlsTest, ThePublishedAccountWithoutTlsIsRefused) {
    const PlainConnection plain(database->host(), database->port(), database->publishedUser(),
                                database->publishedPassword());
    EXPECT_FALSE(plain.connected);
    // The text matters: a connection lost to a wrong port or a stopped server would also be
    // unconnected, but would not say that access was denied.
    EXPECT_TRUE(plain.error.contains(QStringLiteral("Access denied"))) << plain.error.toStdString();
    // The server itself takes plain connections; the account is what refuses them.
    const PlainConnection operatorAccount(database->host(), database->port(), database->user(),
                                          database->password());
    EXPECT_TRUE(operatorAccount.connected) << operatorAccount.error.toStdString();
}

TEST_F(TlsTest, TheRightFingerprintOrNoneGivesAnEncryptedConnection) {
    const QString fingerprint = database->tlsFingerprint();
    // The same digits in pairs, so "ABCD12" becomes "AB:CD:12". Upper case, lower case and colons
    // must all be accepted as the same fingerprint.
    QString withColons;
    for (qsizetype i = 0; i < fingerprint.size(); i += 2) {
        withColons += (i > 0 ? QStringLiteral(":") : QString()) + fingerprint.mid(i, 2);
    }
    for (const QString& pin : {fingerprint, fingerprint.toLower(), withColons, QString()}) {
        SCOPED_TRACE(pin.toStdString());
        const db::Connection c = published(pin);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(status(c.get(), "Ssl_cipher").isEmpty());
    }
}

TEST_F(TlsTest, AnyOtherFingerprintDoesNotConnect) {
    const QString fingerprint = database->tlsFingerprint();
    QString otherCertificate = fingerprint;
    // Changes the first digit only, to 1 if it was 0 and to 0 otherwise: "0F" becomes "1F" and
    // "A3" becomes "03". The result has the right length and form, so only the comparison with the
    // certificate can refuse it.
    otherCertificate[0] = fingerprint[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const struct {
        const char* what;
        QString pin;
    } cases[] = {
        {"another certificate's", otherCertificate},
        {"cut short", fingerprint.left(38)},
        {"not hex", QStringLiteral("not a fingerprint")},
        // A SHA-256 value is more than this library checks: refused, not ignored.
        {"SHA-256 of some certificate", QString(64, QLatin1Char('A'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(published(c.pin), nullptr) << c.what;
        // The operator's account is also let in without TLS, so null here shows that a failed pin
        // ends the attempt instead of falling back to an unencrypted connection.
        EXPECT_EQ(db::connect(database->host(), database->user(), database->password(), QString(),
                              database->port(), {.tlsFingerprint = c.pin}),
                  nullptr)
            << c.what;
    }
}

// A server (or someone in its place) asking for the password in clear text
// gets none; the library as it comes would send it.
TEST(ClearText, AskingForTheClearTextPasswordGetsNothing) {
    const QByteArray password("Secret-Operator-Pw");
    {
        ClearTextServer server;
        EXPECT_EQ(db::connect(QStringLiteral("127.0.0.1"), QStringLiteral("op"),
                              QString::fromLatin1(password), QString(), server.port()),
                  nullptr);
        const QByteArray sent = server.answer();
        // Without this, a client that never got as far as the server's greeting would also have
        // sent no password, and the check below would prove nothing.
        EXPECT_TRUE(server.greeted());
        EXPECT_FALSE(sent.contains(password)) << sent.toStdString();
    }
    {
        // The counterpart with the bare library: here the password does arrive, which shows that
        // the server really asks for it and that its absence above is due to db::connect.
        ClearTextServer server;
        const PlainConnection plain(QStringLiteral("127.0.0.1"), server.port(),
                                    QStringLiteral("op"), QString::fromLatin1(password));
        EXPECT_TRUE(server.answer().contains(password)) << "the stand-in server asked for nothing";
    }
}
