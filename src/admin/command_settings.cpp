/*
 * Reads and writes the operator's settings, each a column of the one-row tables `Jifen` and `zdy`,
 * and the ads, each a row of `advert`. Two arrays of Setting map command-line names to columns,
 * and showSettings and setSettings serve both tables from them. A new value passes through
 * checkPrice or checkText, then gbkValue, before a transaction writes it. Table and column names
 * are pasted into the SQL, so they come from constants here; values are bound as arguments.
 */
#include "base/gbk.h"
#include "board_db.h"
#include "commands.h"

#include <QRegularExpression>

namespace tovalin::admin {

namespace {

// A setting: its name on the command line, its column, what it means.
struct Setting {
    const char* name;
    // Also accepted in place of the name on the command line, and pasted into the UPDATE between
    // backquotes, so it has to be a plain column name.
    const char* column;
    const char* meaning;
};

// findSetting takes the first match on name or column, so no name may equal another entry's column
// in the same array. Values are whole numbers but for `kg`, which checkPrice tells apart by its
// column.
const Setting kPrices[] = {
    {"check-in", "qiandao", "coins a daily check-in adds"},
    {"check-in-wait", "time", "seconds on the board before the check-in is offered"},
    {"place", "zhituijian", "price of a day in the recommended bar"},
    {"publish", "fabu", "price of publishing an entry"},
    {"modify", "xiugai", "price of modifying an entry"},
    {"register", "zhuce", "coins a new account gets"},
    {"referral", "tuijian", "coins the referrer gets at the first entry"},
    {"throttle", "kg", "registration throttling: on or off"},
};

// checkText picks out `zdy_fuwuqi` and `gl` by column, so renaming either here alone would switch
// its check off.
const Setting kTexts[] = {
    {"servers", "zdy_fuwuqi", "game servers, comma-separated"},
    {"announcement", "zdy_gonggao", "announcement on the sign-in window"},
    {"phrase1", "zdy_1", "sample introduction 1"},
    {"phrase2", "zdy_2", "sample introduction 2"},
    {"phrase3", "zdy_3", "sample introduction 3"},
    {"phrase4", "zdy_4", "sample introduction 4"},
    {"phrase5", "zdy_5", "sample introduction 5"},
    {"ad-words", "gl", "words refused in introductions, each followed by a comma"},
    {"tip1", "ts_1", "tip 1"},
    {"tip2", "ts_2", "tip 2"},
    {"tip3", "ts_3", "tip 3"},
};

// "place" and "zhituijian" both find the same entry; case matters. The reference points into a
// static array, so setSettings may keep its address. fail() must not return, as no value is
// returned after it.
template <size_t N> const Setting& findSetting(const Setting (&settings)[N], const QString& name) {
    for (const Setting& s : settings) {
        if (name == QLatin1String(s.name) || name == QLatin1String(s.column)) {
            return s;
        }
    }
    QStringList names;
    for (const Setting& s : settings) {
        names << QString::fromLatin1(s.name);
    }
    fail(QStringLiteral("unknown setting \"%1\"; one of %2")
             .arg(name, names.join(QStringLiteral(", "))));
}

// The one row of an operator table, made when missing.
void ensureRow(db::DbConnection* board, const char* table) {
    // setSettings updates without a WHERE, and on an empty table that would change nothing and
    // still look like a success. The count comes back as text, hence the comparison with "0".
    if (single(board, QStringLiteral("SELECT COUNT(*) FROM `%1`")
                          .arg(QLatin1String(table))
                          .toLatin1()
                          .constData()) == QLatin1String("0")) {
        run(board, QStringLiteral("INSERT INTO `%1` () VALUES ()")
                       .arg(QLatin1String(table))
                       .toLatin1()
                       .constData());
    }
}

// Both forms read the same row by column name. JSON gives one record keyed by setting name,
// without the meanings; the table gives a line for each setting, with empty field keys because the
// headings name its columns.
template <size_t N>
void showSettings(Admin& admin, const Setting (&settings)[N], const char* table) {
    const db::Prepared row = run(admin.board(), QStringLiteral("SELECT * FROM `%1` LIMIT 1")
                                                    .arg(QLatin1String(table))
                                                    .toLatin1()
                                                    .constData());
    if (admin.json()) {
        Record record;
        for (const Setting& s : settings) {
            record << Field{QString::fromLatin1(s.name), QString(), at(row.rows, 0, s.column)};
        }
        admin.console.record(record);
        return;
    }
    QList<Record> rows;
    for (const Setting& s : settings) {
        rows << Record{{QString(), QString(), QString::fromLatin1(s.name)},
                       {QString(), QString(), at(row.rows, 0, s.column)},
                       {QString(), QString(), QString::fromLatin1(s.meaning)}};
    }
    admin.console.list(
        rows, {QStringLiteral("setting"), QStringLiteral("value"), QStringLiteral("meaning")});
}

// NAME VALUE pairs, all checked before any is written, in one transaction.
template <size_t N>
void setSettings(Admin& admin, const QStringList& operands, const Setting (&settings)[N],
                 const char* table, QString (*check)(const Setting&, const QString&)) {
    // The command table lets 2 to 32 operands through, so an odd number such as 3 has to be caught
    // here, before operands[i + 1] is read.
    if (operands.size() % 2 != 0) {
        fail(QStringLiteral("give NAME VALUE pairs"));
    }
    // Keeps the order of the command line. A name given twice is written twice and the later value
    // stays: "publish 5 publish 8" leaves 8.
    std::vector<std::pair<const Setting*, QByteArray>> changes;
    Record details;
    for (qsizetype i = 0; i < operands.size(); i += 2) {
        const Setting& s = findSetting(settings, operands[i]);
        // check may hand back something other than what was typed, and that is what gets stored
        // and reported.
        const QString value = check(s, operands[i + 1]);
        changes.emplace_back(&s, gbkValue(value, QString::fromLatin1(s.name)));
        details << Field{QString::fromLatin1(s.name), QString(), value};
    }
    db::DbConnection* board = admin.board();
    // ensureRow comes inside the transaction and before the updates, which need a row to act on;
    // the new row and the values are committed together.
    Transaction transaction(board);
    ensureRow(board, table);
    for (const auto& [setting, value] : changes) {
        run(board,
            QStringLiteral("UPDATE `%1` SET `%2` = ?")
                .arg(QLatin1String(table), QLatin1String(setting->column))
                .toLatin1()
                .constData(),
            {value});
    }
    transaction.commit();
    QStringList said;
    for (const Field& f : details) {
        said << QStringLiteral("%1 = %2").arg(f.key, f.value.toString());
    }
    admin.console.done(QStringLiteral("set ") + said.join(QStringLiteral(", ")), details);
}

// Returns the text to store. `kg` holds 开 for on and an empty text for off; the others hold the
// digits as typed. "0" and "007" pass; "-1", "1.5", an empty value and 13 digits are refused.
QString checkPrice(const Setting& s, const QString& value) {
    if (QLatin1String(s.column) == QLatin1String("kg")) {
        if (value == QLatin1String("on") || value == QStringLiteral("开")) {
            return QStringLiteral("开");
        }
        if (value == QLatin1String("off")) {
            return QString();
        }
        fail(QStringLiteral("throttle is on or off, not \"%1\"").arg(value));
    }
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,12}$"));
    if (!number.match(value).hasMatch()) {
        fail(QStringLiteral("%1 must be a whole number, 0 or more, not \"%2\"")
                 .arg(QLatin1String(s.name), value));
    }
    return value;
}

QString checkText(const Setting& s, const QString& value) {
    const QLatin1String column(s.column);
    // A comma at either end or two in a row would make a server with an empty name: "A,B" passes,
    // "A,,B" and "A," are refused. An empty value passes.
    if (column == QLatin1String("zdy_fuwuqi") &&
        (value.startsWith(QLatin1Char(',')) || value.endsWith(QLatin1Char(',')) ||
         value.contains(QStringLiteral(",,")))) {
        fail(QStringLiteral("servers are names separated by single commas"));
    }
    // A word after the last comma would never be checked.
    if (column == QLatin1String("gl") && !value.isEmpty() && !value.endsWith(QLatin1Char(','))) {
        // "a,b" becomes "a,b,"; a list that ends in a comma and an empty one are stored as typed.
        return value + QLatin1Char(',');
    }
    return value;
}

// Command::run is a plain function pointer, so these four wrappers supply the array, the table
// and, for set, the check.
void pricesShow(Admin& admin, const QStringList&) {
    showSettings(admin, kPrices, "Jifen");
}
void pricesSet(Admin& admin, const QStringList& operands) {
    setSettings(admin, operands, kPrices, "Jifen", checkPrice);
}
void textsShow(Admin& admin, const QStringList&) {
    showSettings(admin, kTexts, "zdy");
}
void textsSet(Admin& admin, const QStringList& operands) {
    setSettings(admin, operands, kTexts, "zdy", checkText);
}

// An ad's number is its place in the result, counted from 1, and is not stored. adsRemove looks
// the number up in a SELECT of its own, so the two have to keep the same order. After ad 2 is
// removed, ad 3 becomes 2.
void adsList(Admin& admin, const QStringList&) {
    const db::Prepared rows =
        run(admin.board(), "SELECT `advert_name`, `advert_url` FROM `advert`");
    QList<Record> list;
    for (qint64 i = 0; i < db::recordCount(rows.rows.get()); ++i) {
        list << Record{{QStringLiteral("number"), QString(), i + 1},
                       {QStringLiteral("name"), QString(), at(rows.rows, i, "advert_name")},
                       {QStringLiteral("url"), QString(), at(rows.rows, i, "advert_url")}};
    }
    admin.console.list(list, {QStringLiteral("#"), QStringLiteral("name"), QStringLiteral("url")});
}

void adsAdd(Admin& admin, const QStringList& operands) {
    const QByteArray name = gbkValue(operands[0], QStringLiteral("ad's name"));
    const QString url = operands[1];
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = scheme.match(url);
    // The client opens only web addresses (a bare host counts as http).
    if (url.isEmpty() || (m.hasMatch() && m.captured(1).toLower() != QLatin1String("http") &&
                          m.captured(1).toLower() != QLatin1String("https"))) {
        fail(QStringLiteral("an ad's address is an http or https address"));
    }
    // The size is that of the GBK bytes, not of characters: at two bytes a Chinese character, 127
    // fit and 128 make 256 bytes, one too many.
    if (name.isEmpty() || name.size() > 255) {
        fail(QStringLiteral("an ad's name is 1 to 255 bytes"));
    }
    run(admin.board(), "INSERT INTO `advert` (`advert_name`, `advert_url`) VALUES (?, ?)",
        {name, gbkValue(url, QStringLiteral("ad's address"))});
    admin.console.done(QStringLiteral("ad \"%1\" added").arg(operands[0]),
                       {{QStringLiteral("name"), QString(), operands[0]},
                        {QStringLiteral("url"), QString(), url}});
}

void adsRemove(Admin& admin, const QStringList& operands) {
    bool ok = false;
    const int number = operands[0].toInt(&ok);
    db::DbConnection* board = admin.board();
    Transaction transaction(board);
    const db::Prepared rows =
        run(board, "SELECT `advert_name`, `advert_url` FROM `advert` FOR UPDATE");
    // The upper limit is the row count, so this check waits until the rows are read and locked.
    // Text that isn't a number gets the same answer as a number out of range.
    if (!ok || number < 1 || number > db::recordCount(rows.rows.get())) {
        fail(QStringLiteral("no ad number \"%1\"; see tovalin-admin ads list").arg(operands[0]));
    }
    const QString name = at(rows.rows, number - 1, "advert_name");
    const QString url = at(rows.rows, number - 1, "advert_url");
    // The row is found by its contents; LIMIT 1 keeps the others when the same ad was added twice.
    run(board, "DELETE FROM `advert` WHERE `advert_name` = ? AND `advert_url` = ? LIMIT 1",
        {toGbk(name), toGbk(url)});
    transaction.commit();
    admin.console.done(
        QStringLiteral("ad %1 \"%2\" removed").arg(number).arg(name),
        {{QStringLiteral("name"), QString(), name}, {QStringLiteral("url"), QString(), url}});
}

} // namespace

// The help of the show and set commands is built from the arrays, so a new Setting shows up there
// by itself, as in "publish (fabu): price of publishing an entry".
QList<Command> settingsCommands() {
    QString priceNames;
    for (const Setting& s : kPrices) {
        priceNames +=
            QStringLiteral("  %1 (%2): %3\n")
                .arg(QLatin1String(s.name), QLatin1String(s.column), QLatin1String(s.meaning));
    }
    QString textNames;
    for (const Setting& s : kTexts) {
        textNames +=
            QStringLiteral("  %1 (%2): %3\n")
                .arg(QLatin1String(s.name), QLatin1String(s.column), QLatin1String(s.meaning));
    }
    const QString prices = QStringLiteral("prices");
    const QString texts = QStringLiteral("texts");
    const QString ads = QStringLiteral("ads");
    // The 32 operands of the set commands make 16 pairs in one call; a text with spaces needs
    // shell quotes to count as one.
    return {
        {{prices, QStringLiteral("show")},
         QStringLiteral("prices show"),
         QStringLiteral("Show prices and rewards."),
         priceNames.trimmed(),
         {},
         0,
         0,
         pricesShow},
        {{prices, QStringLiteral("set")},
         QStringLiteral("prices set NAME VALUE [NAME VALUE...]"),
         QStringLiteral("Set prices and rewards (whole numbers; throttle on/off)."),
         priceNames.trimmed(),
         {},
         2,
         32,
         pricesSet},
        {{texts, QStringLiteral("show")},
         QStringLiteral("texts show"),
         QStringLiteral("Show the announcement, servers, ad words, phrases and tips."),
         textNames.trimmed(),
         {},
         0,
         0,
         textsShow},
        {{texts, QStringLiteral("set")},
         QStringLiteral("texts set NAME TEXT [NAME TEXT...]"),
         QStringLiteral("Set operator texts."),
         textNames.trimmed() +
             QStringLiteral("\nad-words gets its closing comma when it lacks one."),
         {},
         2,
         32,
         textsSet},
        {{ads, QStringLiteral("list")},
         QStringLiteral("ads list"),
         QStringLiteral("List the ads in the order the board shows them."),
         QString(),
         {},
         0,
         0,
         adsList},
        {{ads, QStringLiteral("add")},
         QStringLiteral("ads add NAME URL"),
         QStringLiteral("Add an ad at the end of the list."),
         QString(),
         {},
         2,
         2,
         adsAdd},
        {{ads, QStringLiteral("remove")},
         QStringLiteral("ads remove NUMBER"),
         QStringLiteral("Remove the ad with that number in ads list."),
         QString(),
         {},
         1,
         1,
         adsRemove},
    };
}

} // namespace tovalin::admin
