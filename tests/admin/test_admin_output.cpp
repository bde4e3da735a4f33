/*
 * Checks that text written by players cannot act on the operator's terminal, first in the two
 * escaping functions and then in the whole program. visibleText is for plain output and makes a
 * control readable, while visibleJson rewrites it as a JSON escape, so that a parser still gets
 * the stored value back. The fixture stores controls in an account and an entry, runs the tool as
 * a separate process and passes both output streams through rawControlAt. The function tests need
 * no database; those on the fixture do.
 */
#include "admin/visible_text.h"
#include "base/gbk.h"
#include "store/call.h"
#include "support/admin_process.h"
#include "support/test_db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using admin::visibleJson;
using admin::visibleText;
using tovalin::test::DbTest;

namespace {

// Builds a string from one code point. A narrow literal such as "\x80" would not do, because
// QString reads it as UTF-8, where that lone byte is invalid and does not give U+0080.
QString ch(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

// Where the text holds a character a terminal acts on or reorders by, or -1;
// the output's own line ends are allowed.
qsizetype rawControlAt(const QString& text) {
    // Working on whole code points keeps a character outside the basic plane, such as an emoji, as
    // one item. The index returned therefore counts code points, not UTF-16 units.
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const uint c = points[i];
        // The ranges are the C0 controls except newline, then DEL with the C1 controls (U+009B
        // alone can start an escape sequence), then the marks, embeddings, overrides and isolates
        // that change text direction. Tab and carriage return count as raw controls here.
        if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
            c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            return i;
        }
    }
    return -1;
}

TEST(VisibleText, EscapesWhatDrivesOrReordersTheTerminalAndNothingElse) {
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"", ""},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {QString(QChar(0)), "\\x00"},
        {"\x01", "\\x01"},
        {"a\bb", "a\\x08b"},
        {"\t", "\\t"},
        {"one\ntwo", "one\\ntwo"},
        {"\r", "\\r"},
        {"\x0b\x0c", "\\x0b\\x0c"},
        {"\x1f", "\\x1f"},
        {"\x7f", "\\x7f"},
        {ch(0x80), "\\x80"},
        {ch(0x85), "\\x85"},
        {ch(0x9B) + "31m", "\\x9b31m"},
        {ch(0x9F), "\\x9f"},
        {"abc" + ch(0x202E) + "exe.txt", "abc\\u202eexe.txt"},
        {ch(0x202A) + ch(0x202B) + ch(0x202C) + ch(0x202D), "\\u202a\\u202b\\u202c\\u202d"},
        {ch(0x2066) + ch(0x2067) + ch(0x2068) + ch(0x2069), "\\u2066\\u2067\\u2068\\u2069"},
        {ch(0x200E) + ch(0x200F) + ch(0x061C), "\\u200e\\u200f\\u061c"},
        {"C:\\dir", "C:\\\\dir"},
        // Text that looks like an escape stays distinguishable from one.
        {"\\x1b[31m", "\\\\x1b[31m"},
        {"\\u202e", "\\\\u202e"},
        {QString::fromUtf8("祖安 黄金1 中单，稳定上分！"),
         QString::fromUtf8("祖安 黄金1 中单，稳定上分！")},
        {" ~!\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}", " ~!\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}"},
        // Neighbours of the escaped ranges stay as they are.
        {ch(0xA0) + ch(0xE9) + ch(0x2029) + ch(0x202F) + ch(0x2065) + ch(0x206A),
         ch(0xA0) + ch(0xE9) + ch(0x2029) + ch(0x202F) + ch(0x2065) + ch(0x206A)},
        {QString::fromUtf8("上分😀"), QString::fromUtf8("上分😀")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(visibleText(c.text), c.shown);
    }
}

// Goes through 0x00 to 0x1F one by one, so a control without a row of its own in the table above
// is covered too. The letters on either side show that the neighbouring text survives.
TEST(VisibleText, EveryC0ControlBecomesAnEscape) {
    for (char32_t c = 0; c < 0x20; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const QString shown = visibleText(QStringLiteral("a") + ch(c) + QStringLiteral("b"));
        // A space is 0x20, so a unit below it in the result would be a control that got through
        // raw.
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](QChar q) { return q < u' '; }))
            << shown.toStdString();
        // A backslash straight after the a accepts both the short form \t and the hexadecimal form
        // \x01, and it rules out a control that was silently dropped.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("a\\")));
        EXPECT_TRUE(shown.endsWith(QLatin1Char('b')));
    }
}

TEST(VisibleJson, EscapesWhatTheWriterLeavesRawAndKeepsTheValues) {
    // Mixes characters the JSON writer escapes itself, such as ESC, newline, quote and backslash,
    // with DEL, C1 and direction characters, which it leaves raw and visibleJson has to handle.
    const QString tricky = QStringLiteral("名\x1b[31m\n\t\"\\") + ch(0x7F) + ch(0x85) + ch(0x9B) +
                           ch(0x202E) + ch(0x2067) + QStringLiteral("值");
    QJsonObject object;
    // The same string serves as key and as value, since a key reaches the terminal just as a value
    // does.
    object.insert(tricky, tricky);
    object.insert(QStringLiteral("list"), QJsonArray{tricky, 7});
    // The indented form has real line ends between its members, and these must stay as layout.
    // Parsing the escaped text back has to give an equal object in both forms.
    for (const auto format : {QJsonDocument::Indented, QJsonDocument::Compact}) {
        const QString shown = visibleJson(QString::fromUtf8(QJsonDocument(object).toJson(format)));
        EXPECT_EQ(rawControlAt(shown), -1) << shown.toStdString();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(shown.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << shown.toStdString();
        EXPECT_EQ(parsed.object(), object);
    }
    EXPECT_EQ(visibleJson(QStringLiteral("{\n    \"k\": \"a") + ch(0x85) + ch(0x202E) + "b\"\n}"),
              QStringLiteral("{\n    \"k\": \"a\\u0085\\u202eb\"\n}"));
    // The backslash pair is already valid JSON for one backslash. Doubling it again, as
    // visibleText would, would change the value a parser reads.
    EXPECT_EQ(visibleJson(QString::fromUtf8("[\"祖安 \\\\x1b\"]")),
              QString::fromUtf8("[\"祖安 \\\\x1b\"]"));
}

using Finished = tovalin::test::AdminRun;

// The console run as an operator would, against a board where players wrote
// terminal controls into their account and entry.
class AdminOutputTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(database->run("INSERT INTO Jifen () VALUES ();\n"
                                  "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('', '')"));
        // Adds U+0001 to U+001F, 31 characters, leaving out NUL. The typed text \x1b comes after
        // them, so the introduction holds both a real ESC and something that only looks like its
        // escape.
        for (char16_t c = 1; c < 0x20; ++c) {
            intro += QChar(c);
        }
        intro += QStringLiteral("\\x1b 结束");
        // The rows are written directly with bound parameters, which carry the control characters
        // to the server without any quoting in the SQL. The values go in as GBK bytes.
        auto c = database->connect();
        const db::Prepared user = db::runPrepared(
            c.get(),
            "INSERT INTO user (User_id, User_password, User_jifen, User_wenti, User_tuijian, "
            "User_tishi, User_name, User_fuwuqi) VALUES (?, 'pw', '5', ?, ?, ?, ?, ?)",
            {toGbk(account), toGbk(question), toGbk(referrer), toGbk(notice), toGbk(role),
             toGbk(server)});
        ASSERT_TRUE(user.ok) << user.error.toStdString();
        const db::Prepared entry = db::runPrepared(
            c.get(),
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
            "(?, ?, ?, ?, ?, ?)",
            {toGbk(server), toGbk(tier), toGbk(position), toGbk(qq), toGbk(role), toGbk(intro)});
        ASSERT_TRUE(entry.ok) << entry.error.toStdString();
        // The entry did not come through the procedures, so the stored board count has to be
        // brought into line by hand.
        ASSERT_TRUE(database->recountBoard());
    }

    // Runs in this fixture go through here, so both streams are scanned for raw controls whatever
    // else a test checks. The scan uses EXPECT because ASSERT cannot be used in a function that
    // returns a value; the result comes back even after a failed scan.
    Finished admin(const QStringList& args, const QByteArray& input = {}) {
        const QProcessEnvironment env = test::adminEnvironment(*database, home.path());
        const Finished r =
            tovalin::test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), args, env, input);
        EXPECT_EQ(rawControlAt(r.out), -1) << r.out.toStdString();
        EXPECT_EQ(rawControlAt(r.err), -1) << r.err.toStdString();
        return r;
    }

    // Text that is not valid JSON fails the test and gives an empty object, so the field checks
    // that follow fail as well instead of crashing.
    static QJsonValue parsed(const QString& json) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

    QTemporaryDir home;
    // The sequences in these fields would each do something visible if printed raw: clear the
    // screen and move the cursor home here, then set the window title, switch to the alternate
    // screen, hide text and return to the start of the line. In qq, three backspaces would let 999
    // overwrite 123.
    const QString account = QStringLiteral("坏人\x1b[2J\x1b[H");
    const QString question = QStringLiteral("问题\x1b]0;hacked\x07");
    const QString referrer = QStringLiteral("推荐\x1bP");
    const QString notice = QStringLiteral("通知\x1b[?1049h\n第二行");
    const QString role = QStringLiteral("亚索\x1b[8m");
    const QString server = QStringLiteral("祖安\r");
    const QString tier = QStringLiteral("黄金\x7f");
    const QString position = QStringLiteral("中\t单");
    const QString qq = QStringLiteral("123\b\b\b999");
    // Not const like the others, because SetUp appends the controls to it. Tests compare against
    // the finished value.
    QString intro = QStringLiteral("稳定上分");
};

// The account name with its escape sequences is also passed as an argument, so finding the record
// shows that the tool looks it up by the real characters and escapes only what it prints.
TEST_F(AdminOutputTest, TablesAndRecordsShowStoredControlsEscaped) {
    const struct {
        QStringList args;
        QStringList expected;
    } cases[] = {
        {{"entries", "list"},
         {"祖安\\r", "亚索\\x1b[8m", "黄金\\x7f", "中\\t单", "123\\x08\\x08\\x08999",
          "稳定上分\\x01\\x02\\x03"}},
        {{"entries", "find", "上分"}, {"亚索\\x1b[8m", "稳定上分\\x01"}},
        {{"account", "show", account},
         {"坏人\\x1b[2J\\x1b[H", "问题\\x1b]0;hacked\\x07", "推荐\\x1bP",
          "通知\\x1b[?1049h\\n第二行", "亚索\\x1b[8m", "祖安\\r", "clear text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished r = admin(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const QString& text : c.expected) {
            EXPECT_TRUE(r.out.contains(text)) << text.toStdString() << "\n" << r.out.toStdString();
        }
    }
    // One line per row, and the long introduction is cut after a whole escape.
    const QStringList lines = admin({"entries", "list"}).out.split('\n', Qt::SkipEmptyParts);
    // One heading line and one entry make two. A stored newline or carriage return printed raw
    // would break the row, so the count also guards the layout.
    ASSERT_EQ(lines.size(), 2);
    // Between the opening text and the ellipsis the pattern takes only complete escapes. A row
    // ending in \x05… matches, while one cut to \x0… does not, because the second digit is
    // missing.
    static const QRegularExpression cut(
        QStringLiteral("稳定上分((\\\\x[0-9a-f]{2}|\\\\[tnr])+)…$"));
    EXPECT_TRUE(cut.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(AdminOutputTest, JsonStaysValidAndCarriesTheStoredValues) {
    const Finished entries = admin({"entries", "list", "--json"});
    ASSERT_EQ(entries.exitCode, 0) << entries.err.toStdString();
    // The board holds a single entry, so the first element is the one SetUp stored. The values are
    // compared with the raw strings: the escapes exist only in the printed JSON and vanish on
    // parsing.
    const QJsonObject entry = parsed(entries.out).toArray().at(0).toObject();
    EXPECT_EQ(entry["server"].toString(), server);
    EXPECT_EQ(entry["roleName"].toString(), role);
    EXPECT_EQ(entry["tier"].toString(), tier);
    EXPECT_EQ(entry["position"].toString(), position);
    EXPECT_EQ(entry["qq"].toString(), qq);
    EXPECT_EQ(entry["introduction"].toString(), intro);

    const Finished shown = admin({"account", "show", account, "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QJsonObject record = parsed(shown.out).toObject();
    EXPECT_EQ(record["account"].toString(), account);
    EXPECT_EQ(record["question"].toString(), question);
    EXPECT_EQ(record["referrer"].toString(), referrer);
    EXPECT_EQ(record["notice"].toString(), notice);
}

TEST_F(AdminOutputTest, EchoesOfStoredValuesAndArgumentsAreEscaped) {
    const struct {
        QStringList args;
        QByteArray input;
        int exitCode;
        QString expected; // on stdout when the command succeeds, on stderr when it fails
    } cases[] = {
        {{"entries", "remove", "1"}, {}, 0, "removed 1 (祖安\\r 亚索\\x1b[8m)"},
        {{"account", "lock", account}, {}, 0, "坏人\\x1b[2J\\x1b[H is locked"},
        {{"account", "add", "新\x1b[1m"}, "pw\n", 0, "added account 新\\x1b[1m with 0 coins"},
        {{"ads", "add", "战队\x1b]0;x\x07", "https://a.example/"},
         {},
         0,
         "ad \"战队\\x1b]0;x\\x07\" added"},
        {{"texts", "set", "announcement", "公告\\\x1b[5m"},
         {},
         0,
         "set announcement = 公告\\\\\\x1b[5m"},
        {{"ads", "list"}, {}, 0, "战队\\x1b]0;x\\x07"},
        {{"texts", "show"}, {}, 0, "公告\\\\\\x1b[5m"},
        {{"frob\x1b[2J" + ch(0x202E) + ch(0x9B)},
         {},
         1,
         "unknown command \"frob\\x1b[2J\\u202e\\x9b\""},
        {{"account", "show", "ghost\x1b[31m\n"}, {}, 1, "no account named \"ghost\\x1b[31m\\n\""},
        {{"--port", "1\x1b[2J", "stats"}, {}, 1, "not \"1\\x1b[2J\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished r = admin(c.args, c.input);
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // A successful command reports on stdout and a failed one on stderr, so the expected text
        // is looked for in one stream only.
        const QString& text = c.exitCode == 0 ? r.out : r.err;
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
        if (c.exitCode != 0) {
            // An error is exactly one line. For the account ghost, whose name ends in a newline,
            // this shows that the newline was printed as \n and did not split the message.
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        }
    }
    const Finished texts = admin({"texts", "show", "--json"});
    // Relies on the texts set row above. The stored announcement still has its raw ESC, so the
    // escaping touched the display and not the data.
    EXPECT_EQ(parsed(texts.out)["announcement"].toString(), QStringLiteral("公告\\\x1b[5m"));
    // With --json the reply echoes the new ad. Both name and address carry controls, and parsing
    // has to return them exactly as they were given on the command line.
    const Finished added = admin({"ads", "add", "名\x1b[1m\t", "https://b.example/\x1b", "--json"});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_EQ(parsed(added.out)["name"].toString(), QStringLiteral("名\x1b[1m\t"));
    EXPECT_EQ(parsed(added.out)["url"].toString(), QStringLiteral("https://b.example/\x1b"));
}

} // namespace
