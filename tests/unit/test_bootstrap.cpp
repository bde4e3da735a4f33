/*
 * Checks how a bootstrap page becomes configuration values, and how deployment settings are put
 * together. Most page tests go through loadFrom, which publishes a page on a local WebServer,
 * points fresh deployment settings at it and returns the loaded values. A few call textBetween and
 * pageText directly to look at byte handling alone. The Deployment tests change the process
 * environment, so they set a variable just before loading and remove it straight after.
 */
#include "base/gbk.h"
#include "core/bootstrap.h"
#include "core/deployment.h"
#include "core/session.h"
#include "core/speech.h"
#include "support/web_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::WebServer;

namespace {

struct RecordingSpeaker : NoticeSpeaker {
    QList<QByteArray> spoken;
    void speak(const QByteArray& notice) override { spoken.append(notice); }
};

// Expected notices are written as UTF-8 literals and converted here, because the notice fields and
// the speaker both carry GBK bytes.
QByteArray gbk(const char* utf8) {
    return toGbk(QString::fromUtf8(utf8));
}

// Loads one page through the real HTTP path. The page is served under the same path each time, so
// a test can loop over many pages with one server, each replacing the last. Without a speaker the
// notice goes to a local one and is dropped.
BootstrapConfig loadFrom(WebServer& web, const QByteArray& page,
                         RecordingSpeaker* speaker = nullptr) {
    web.serve(QStringLiteral("/page.html"), page);
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
    deployment.httpTimeoutSeconds = 2;
    Session session;
    RecordingSpeaker silent;
    loadBootstrap(session, deployment, speaker ? *speaker : silent);
    return session.bootstrap;
}

} // namespace

TEST(Bootstrap, FullPageFillsAllTwelveValuesInOrder) {
    WebServer web;
    RecordingSpeaker speaker;
    // The first notice ends at its digit one, so neither the digit nor the quote after it belongs
    // to the value.
    const QByteArray page =
        "<html><body><p>FWQ=\"db.example\" SJK=\"board\" ZHAO=\"client\" MM=\"p@ss\" "
        "ZS=\"0004A7BCA178AB8A02326F2ED26A24032841A791\" DK=\"3306\" BB=\"1\" "
        "GW=\"https://site.example\" GX1=\"https://a.example/x.zip\" "
        "GX2=\"https://b.example/y.zip\" GB1=\"欢迎回来1\" GB2=\"再见2\"1</p></body></html>";
    const BootstrapConfig c = loadFrom(web, page, &speaker);
    EXPECT_EQ(c.dbHost, "db.example");
    EXPECT_EQ(c.dbName, "board");
    EXPECT_EQ(c.dbUser, "client");
    EXPECT_EQ(c.dbPassword, "p@ss");
    EXPECT_EQ(c.dbPort, 3306);
    EXPECT_EQ(c.dbTlsFingerprint, "0004A7BCA178AB8A02326F2ED26A24032841A791");
    EXPECT_EQ(c.clientVersionCheck, 1);
    EXPECT_EQ(c.officialSiteUrl, "https://site.example");
    EXPECT_EQ(c.updateLink1, "https://a.example/x.zip");
    EXPECT_EQ(c.updateLink2, "https://b.example/y.zip");
    EXPECT_EQ(c.spokenNotice1, gbk("欢迎回来"));
    // The second notice runs to the first digit one, past its own quote.
    EXPECT_EQ(c.spokenNotice2, gbk("再见2\""));
    // Both notices are stored, but just the first is spoken.
    ASSERT_EQ(speaker.spoken.size(), 1);
    EXPECT_EQ(speaker.spoken[0], gbk("欢迎回来"));
}

TEST(Bootstrap, EdgeCasesOfThePage) {
    // Each row names one field and its value as bytes. Numbers are cut toward zero, so -1.9 gives
    // -1 and 1.5 gives 1, while an empty or missing number gives 0. The row with the zero byte
    // passes its length, 15, because QByteArray would otherwise stop at that byte when reading the
    // literal and the second marker would not be in the page at all.
    const struct {
        const char* label;
        QByteArray page;
        const char* field;
        QByteArray expected;
    } cases[] = {
        {"FWQ twice gives the first", "FWQ=\"a\" FWQ=\"b\"", "dbHost", "a"},
        {"lower-case marker not found", "fwq=\"a\"", "dbHost", ""},
        {"marker without end", "FWQ=\"a", "dbHost", ""},
        {"empty value", "FWQ=\"\"", "dbHost", ""},
        {"DK with letters", "DK=\"3306abc\"", "dbPort", "3306"},
        {"DK empty", "DK=\"\"", "dbPort", "0"},
        {"DK missing", "FWQ=\"a\"", "dbPort", "0"},
        {"DK negative fraction", "DK=\"-1.9\"", "dbPort", "-1"},
        {"BB 2", "BB=\"2\"", "clientVersionCheck", "2"},
        {"BB 0", "BB=\"0\"", "clientVersionCheck", "0"},
        {"BB 1", "BB=\"1\"", "clientVersionCheck", "1"},
        {"BB 1.5", "BB=\"1.5\"", "clientVersionCheck", "1"},
        {"GB1 without a digit one", "GB1=\"你好\"", "spokenNotice1", ""},
        {"GB1 two characters then 1", "GB1=\"你好1", "spokenNotice1", gbk("你好")},
        {"GB1 outside GBK", "GB1=\"a😀b1", "spokenNotice1", "a?b"},
        {"marker after an odd UTF-8 character", "中FWQ=\"x\"", "dbHost", "x"},
        {"marker after an ASCII character", "中 FWQ=\"x\"", "dbHost", "x"},
        {"page cut at a zero byte", QByteArray("FWQ=\"a\"\0SJK=\"b\"", 15), "dbName", ""},
        {"ZS missing", "FWQ=\"a\"", "dbTlsFingerprint", ""},
        {"ZS with colons, as written", "ZS=\"00:04:a7\"", "dbTlsFingerprint", "00:04:a7"},
    };
    WebServer web;
    for (const auto& c : cases) {
        const BootstrapConfig b = loadFrom(web, c.page);
        const QString field = QString::fromLatin1(c.field);
        // Text and numbers are both turned into bytes here so that one comparison serves the whole
        // table. The last branch takes any other name as spokenNotice1, so a row for a new field
        // needs its own branch.
        QByteArray actual;
        if (field == "dbHost") {
            actual = b.dbHost.toUtf8();
        } else if (field == "dbName") {
            actual = b.dbName.toUtf8();
        } else if (field == "dbPort") {
            actual = QByteArray::number(b.dbPort);
        } else if (field == "dbTlsFingerprint") {
            actual = b.dbTlsFingerprint.toUtf8();
        } else if (field == "clientVersionCheck") {
            actual = QByteArray::number(b.clientVersionCheck);
        } else {
            actual = b.spokenNotice1;
        }
        EXPECT_EQ(actual, c.expected) << c.label;
    }
}

namespace {

// Global because a Qt message handler is a plain function and cannot carry a list of its own.
QStringList warnings;

// Messages of other types are dropped while this handler is installed.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings.append(message);
    }
}

} // namespace

// An empty fingerprint and a missing one count the same: each load logs one warning. With a
// fingerprint present no warning of any kind may appear, since the count covers them all.
TEST(Bootstrap, APageWithoutAFingerprintLeavesOneLineThatTheServerIsNotVerified) {
    WebServer web;
    const struct {
        QByteArray page;
        qsizetype lines;
    } cases[] = {{"FWQ=\"db.example\" ZS=\"0004A7BC\"", 0},
                 {"FWQ=\"db.example\" ZS=\"\"", 1},
                 {"FWQ=\"db.example\"", 1}};
    for (const auto& c : cases) {
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
        loadFrom(web, c.page);
        // The old handler goes back before the checks, because a failed ASSERT leaves the test at
        // once and would keep this one installed.
        qInstallMessageHandler(previous);
        // Must be an ASSERT: the check below reads warnings[0], which does not exist when the list
        // is empty.
        ASSERT_EQ(warnings.size(), c.lines) << c.page.toStdString();
        if (c.lines > 0) {
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("not verified")));
        }
    }
}

// Chinese text stands right before every marker and before the notices'
// closing 1, in runs of one to four characters, on a UTF-8 page and on a GBK
// page. The notices themselves are UTF-8 on both.
TEST(Bootstrap, MarkersAreFoundAfterChineseTextInUtf8AndGbk) {
    const QStringList runs = {QString::fromUtf8("中"), QString::fromUtf8("中文"),
                              QString::fromUtf8("公告栏"), QString::fromUtf8("欢迎光临")};
    // Lambdas without captures convert to plain function pointers, so the table can hold the
    // encoders directly.
    const struct {
        const char* encoding;
        QByteArray (*encode)(const QString&);
    } encodings[] = {
        {"UTF-8", [](const QString& t) { return t.toUtf8(); }},
        {"GBK", [](const QString& t) { return toGbk(t); }},
    };
    WebServer web;
    for (const auto& e : encodings) {
        for (const QString& run : runs) {
            const QByteArray r = e.encode(run);
            // The run touches every marker with no blank between. On the GBK page 中 is D6 D0, so
            // the byte D0 stands right before the F of FWQ; a search that paired bytes wrongly
            // would take that F as a second byte and miss the marker. The notices have no closing
            // quote, since the digit one ends them.
            const QByteArray page = r + "FWQ=\"db.example\"" + r + "SJK=\"board\"" + r +
                                    "ZHAO=\"client\"" + r + "MM=\"pw\"" + r + "DK=\"3306\"" + r +
                                    "BB=\"1\"" + r + "GW=\"site\"" + r + "GX1=\"a\"" + r +
                                    "GX2=\"b\"" + r + "GB1=\"" + run.toUtf8() + "1" + r + "GB2=\"" +
                                    run.toUtf8() + "1" + r;
            const QString label = QStringLiteral("%1 after %2 characters")
                                      .arg(QLatin1String(e.encoding))
                                      .arg(run.size());
            const BootstrapConfig c = loadFrom(web, page);
            EXPECT_EQ(c.dbHost, "db.example") << label.toStdString();
            EXPECT_EQ(c.dbName, "board") << label.toStdString();
            EXPECT_EQ(c.dbUser, "client") << label.toStdString();
            EXPECT_EQ(c.dbPassword, "pw") << label.toStdString();
            EXPECT_EQ(c.dbPort, 3306) << label.toStdString();
            EXPECT_EQ(c.clientVersionCheck, 1) << label.toStdString();
            EXPECT_EQ(c.officialSiteUrl, "site") << label.toStdString();
            EXPECT_EQ(c.updateLink1, "a") << label.toStdString();
            EXPECT_EQ(c.updateLink2, "b") << label.toStdString();
            // The notices arrive as UTF-8 on both pages and are expected in GBK, so this also
            // covers their conversion.
            EXPECT_EQ(c.spokenNotice1, toGbk(run)) << label.toStdString();
            EXPECT_EQ(c.spokenNotice2, toGbk(run)) << label.toStdString();
        }
    }
}

TEST(Bootstrap, GbkPagesFollowTheCodePage) {
    // These rows call textBetween directly, so the bytes are searched without HTTP or a config in
    // between. 0xFF does not start a two-byte character, so the quote after it still closes the
    // value. In the trail byte row the first F belongs to the character before it, which leaves
    // WQ="a" with no marker, and the search goes on to the second FWQ and gives b.
    const struct {
        const char* label;
        // The literal with 0x81 is split in two because a hex escape takes in all hex digits that
        // follow, and the F of FWQ is one.
        QByteArray page;
        const char* marker;
        QString expected;
    } cases[] = {
        // The euro sign is the single byte 0x80 in code page 936.
        {"euro sign in a value", QByteArray("SJK=\"\x80\xD6\xD0\xCE\xC4\" ZHAO=\"u\""), "SJK=\"",
         QString::fromUtf8("€中文")},
        {"value after a euro sign", QByteArray("SJK=\"\x80\xD6\xD0\xCE\xC4\" ZHAO=\"u\""),
         "ZHAO=\"", QStringLiteral("u")},
        {"0xFF does not swallow the quote", QByteArray("SJK=\"\xFF\" ZHAO=\"u\""), "ZHAO=\"",
         QStringLiteral("u")},
        // 0x81 0x46 is one character whose second byte is an F.
        {"letter as a trail byte",
         QByteArray("\x81"
                    "FWQ=\"a\" FWQ=\"b\""),
         "FWQ=\"", QStringLiteral("b")},
        {"notice after GBK text", QByteArray("\xB9\xAB\xB8\xE6GB1=\"hi1"), "GB1=\"",
         QStringLiteral("hi")},
    };
    for (const auto& c : cases) {
        // Notice markers end at the digit one, the others at a quote. GW and GX1 do not start with
        // GB, so they would fall on the quote side.
        const QByteArray end = QByteArray(c.marker).startsWith("GB") ? "1" : "\"";
        EXPECT_EQ(fromGbk(textBetween(c.page, c.marker, end)), c.expected) << c.label;
    }
    WebServer web;
    // The euro page once more, this time through the whole load, to show that the fields are
    // decoded the same way.
    const BootstrapConfig b = loadFrom(web, cases[0].page);
    EXPECT_EQ(b.dbName, QString::fromUtf8("€中文"));
    EXPECT_EQ(b.dbUser, "u");
}

TEST(Bootstrap, UnreachableOrSlowPageGivesEmptyValues) {
    WebServer web;
    // Three seconds is well past the one-second time-out set below, so the client gives up before
    // the answer comes.
    web.hang(QStringLiteral("/slow.html"), 3000);
    const struct {
        const char* label;
        QString url;
    } cases[] = {
        {"nothing listening", QStringLiteral("http://127.0.0.1:1/page.html")},
        {"not found", web.url(QStringLiteral("/missing.html"))},
        {"hangs past the time-out", web.url(QStringLiteral("/slow.html"))},
    };
    for (const auto& c : cases) {
        DeploymentSettings deployment = DeploymentSettings::defaults();
        deployment.bootstrapUrl = c.url;
        deployment.httpTimeoutSeconds = 1;
        Session session;
        // An old value is planted to show that a failed load clears the configuration instead of
        // leaving it as it was.
        session.bootstrap.dbHost = QStringLiteral("stale");
        RecordingSpeaker speaker;
        loadBootstrap(session, deployment, speaker);
        EXPECT_TRUE(session.bootstrap.dbHost.isEmpty()) << c.label;
        EXPECT_EQ(session.bootstrap.dbPort, 0) << c.label;
        EXPECT_EQ(session.bootstrap.clientVersionCheck, 0) << c.label;
        // The speaker is called once even when nothing was loaded, and then gets an empty notice.
        EXPECT_EQ(speaker.spoken.size(), 1) << c.label;
        EXPECT_TRUE(speaker.spoken[0].isEmpty()) << c.label;
    }
}

TEST(Bootstrap, TextBetweenWorksOnGbkBytes) {
    const QByteArray page = gbk("公告GX1=\"下载\"尾");
    EXPECT_EQ(textBetween(page, "GX1=\"", "\""), gbk("下载"));
    EXPECT_EQ(textBetween(page, "GX2=\"", "\""), QByteArray());
    // The length 5 keeps the zero byte in the input; the page text ends before it.
    EXPECT_EQ(pageText(QByteArray("ab\0cd", 5)), QByteArray("ab"));
}

TEST(Deployment, EnvironmentOverridesDefaultsAndHelpListsEverySetting) {
    qputenv("TOVALIN_BOOTSTRAP_URL", "http://127.0.0.1:9/b.html");
    qputenv("TOVALIN_HTTP_TIMEOUT_SECONDS", "3");
    // The path names no file, so each value comes from the environment or from the defaults.
    const DeploymentSettings s = DeploymentSettings::load(QStringLiteral("/nonexistent"));
    qunsetenv("TOVALIN_BOOTSTRAP_URL");
    qunsetenv("TOVALIN_HTTP_TIMEOUT_SECONDS");
    EXPECT_EQ(s.bootstrapUrl, "http://127.0.0.1:9/b.html");
    EXPECT_EQ(s.httpTimeoutSeconds, 3);
    // Neither variable touches this setting, so it shows the default.
    EXPECT_EQ(s.registrationMarkerPath, "/var/tmp/tovalin-config.ini");
    const QString help = DeploymentSettings::helpText();
    // The help has to show setting names, a variable name, the command line option and the path of
    // the machine's file.
    for (const char* name :
         {"bootstrapUrl", "ipEchoUrl", "lookupSiteBase", "qqChatBase", "serviceQq",
          "speechServiceUrl", "speechAppId", "registrationMarkerPath", "httpTimeoutSeconds",
          "TOVALIN_REGISTRATION_MARKER_PATH", "--user-config", "/etc/tovalin/deployment.ini"}) {
        EXPECT_TRUE(help.contains(QLatin1String(name))) << name;
    }
}

TEST(Deployment, NamedFileOverridesDefaultsAndEnvironmentOverridesTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("deployment.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[deployment]\nbootstrapUrl=file:///srv/page.html\nserviceQq=12345\n"
            "httpTimeoutSeconds=4\n");
    // Closing flushes the buffered text; load opens the file by name and could otherwise find it
    // empty.
    f.close();
    qputenv("TOVALIN_SERVICE_QQ", "777");
    const DeploymentSettings s = DeploymentSettings::load(ini);
    qunsetenv("TOVALIN_SERVICE_QQ");
    EXPECT_EQ(s.bootstrapUrl, "file:///srv/page.html");
    // The file says 12345 and the environment 777, and the environment wins.
    EXPECT_EQ(s.serviceQq, "777");
    EXPECT_EQ(s.httpTimeoutSeconds, 4);
    // A key that is in neither the file nor the environment keeps its default.
    EXPECT_EQ(s.ipEchoUrl, DeploymentSettings::defaults().ipEchoUrl);
}
