// A pinned connection takes the certificate it was first shown as its only
// CA, so that later connects read no system certificate store. The pin must
// stay exactly as strong, and no certificate the pin accepts may be refused.
#include "store/db.h"
#include "support/test_db.h"
#include "support/tls_stand_in.h"

#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;
using tovalin::test::TlsStandIn;

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");

db::Connection connectTo(int port, const QString& pin) {
    return db::connect(kLocal, QStringLiteral("player"), QStringLiteral("secret"), QString(), port,
                       {.timeoutSeconds = 5, .tlsFingerprint = pin});
}

QString withColons(const QString& fingerprint) {
    QString out;
    for (qsizetype i = 0; i < fingerprint.size(); i += 2) {
        out += (i > 0 ? QStringLiteral(":") : QString()) + fingerprint.mid(i, 2);
    }
    return out;
}

} // namespace

// The first connect learns the certificate, the later ones use it. A
// certificate that cannot be its own CA must still be let in by its pin.
TEST(PinnedAnchor, EveryCertificateThePinNamesConnectsAgainAndAgain) {
    const struct {
        const char* what;
        TlsStandIn::Certificate kind;
    } cases[] = {
        {"self-signed", TlsStandIn::Certificate::SelfSigned},
        {"expired", TlsStandIn::Certificate::Expired},
        {"not yet valid", TlsStandIn::Certificate::NotYetValid},
        {"issued by a CA", TlsStandIn::Certificate::IssuedByCa},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TlsStandIn server(c.kind);
        const QString pin = server.fingerprint();
        for (const QString& written : {pin, pin.toLower(), withColons(pin), pin}) {
            EXPECT_NE(connectTo(server.port(), written), nullptr) << written.toStdString();
        }
        EXPECT_EQ(server.logins(), 4);
    }
}

// Another certificate is refused during the handshake, before the login,
// whether or not the pinned one was seen already.
TEST(PinnedAnchor, AnotherCertificateGetsNoLogin) {
    TlsStandIn pinned;
    const QString pin = pinned.fingerprint();
    const struct {
        const char* what;
        TlsStandIn::Certificate kind;
    } impostors[] = {
        {"self-signed", TlsStandIn::Certificate::SelfSigned},
        {"expired", TlsStandIn::Certificate::Expired},
        {"issued by a CA", TlsStandIn::Certificate::IssuedByCa},
    };
    for (const bool learned : {false, true}) {
        if (learned) {
            ASSERT_NE(connectTo(pinned.port(), pin), nullptr);
        }
        for (const auto& c : impostors) {
            SCOPED_TRACE(std::string(c.what) + (learned ? ", pin seen" : ", pin not seen yet"));
            TlsStandIn impostor(c.kind);
            EXPECT_EQ(connectTo(impostor.port(), pin), nullptr);
            EXPECT_EQ(connectTo(impostor.port(), pin.toLower()), nullptr);
            EXPECT_EQ(impostor.logins(), 0);
            // Without a pin the same stand-in gets the login: it would have seen one.
            EXPECT_NE(connectTo(impostor.port(), QString()), nullptr);
            EXPECT_EQ(impostor.logins(), 1);
        }
    }
}

TEST_F(DbTest, ThePinnedServerStaysReachableAndAnImpostorDoesNot) {
    const QString pin = database->tlsFingerprint();
    ASSERT_FALSE(pin.isEmpty())
        << "TOVALIN_TEST_DB_TLS_FINGERPRINT is not set (scripts/test sets it)";
    for (int i = 0; i < 3; ++i) {
        const db::Connection c =
            db::connect(database->host(), database->publishedUser(), database->publishedPassword(),
                        database->name(), database->port(), {.tlsFingerprint = pin});
        ASSERT_NE(c, nullptr) << "connect " << i;
        ASSERT_TRUE(db::execute(c.get(), QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'")));
        const db::Records rows = db::storeResult(c.get());
        QString cipher;
        EXPECT_TRUE(db::readField(rows.get(), 1, cipher));
        EXPECT_FALSE(cipher.isEmpty()) << "connect " << i;
    }
    TlsStandIn impostor;
    EXPECT_EQ(db::connect(kLocal, database->user(), database->password(), QString(),
                          impostor.port(), {.tlsFingerprint = pin}),
              nullptr);
    EXPECT_EQ(impostor.logins(), 0);
}
