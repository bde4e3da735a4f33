/*
 * Audits the board database and prints an account's coin history. The audit is driven by a table
 * of named SELECT statements, each written to return nothing while its rule holds, so a returned
 * row is itself the report of a violation. The rows of all rules and the findings about the
 * cluster's nodes gather in one list before anything is printed. The history reads the same ledger
 * table that the balance rule sums up, which makes it the place to look when that rule reports an
 * account.
 */
#include "base/gbk.h"
#include "board_db.h"
#include "commands.h"
#include "node_check.h"

namespace tovalin::admin {

namespace {

// One rule the database keeps, and the statement that lists what breaks it,
// one line of text per violation.
struct Rule {
    const char* name;
    // Must take no parameters and put the whole message into its first column, since check binds
    // nothing and reads column 0 alone.
    const char* violations;
};

// A rule is added by adding an entry; the help text in checkCommands lists the rules separately
// and has to follow. An account without ledger rows counts as a sum of 0, so it breaks the first
// rule unless its balance is 0 too. The limit of five is tested twice, on places bought in the
// ledger and on entries recommended in fuwu: five on one day pass, six are listed. Requests whose
// account is NULL are left out of the last rule.
const Rule kRules[] = {
    {"balance is the ledger's sum",
     "SELECT CONCAT(u.`User_id`, ': balance ', u.`User_jifen`, ', ledger ', "
     "tv_amount_text(COALESCE(l.total, 0))) FROM `user` u LEFT JOIN (SELECT `account`, "
     "SUM(`amount`) AS total FROM `tv_ledger` GROUP BY `account`) l ON l.`account` = "
     "u.`User_id` WHERE tv_amount(u.`User_jifen`) <> COALESCE(l.total, 0)"},
    {"at most five places a day",
     "SELECT CONCAT(`day`, ': ', COUNT(*), ' places bought') FROM `tv_ledger` WHERE `reason` = "
     "'place' GROUP BY `day` HAVING COUNT(*) > 5 UNION ALL SELECT CONCAT(`tuijian`, ': ', "
     "COUNT(*), ' entries recommended') FROM `fuwu` WHERE `tuijian` <> '' GROUP BY `tuijian` "
     "HAVING COUNT(*) > 5"},
    {"one check-in reward per account and day",
     "SELECT CONCAT(`account`, ' on ', `day`, ': ', COUNT(*), ' check-in rewards') FROM "
     "`tv_ledger` WHERE `reason` = 'check-in' GROUP BY `account`, `day` HAVING COUNT(*) > 1"},
    {"one referral reward per referred account",
     "SELECT CONCAT(`note`, ': ', COUNT(*), ' referral rewards') FROM `tv_ledger` WHERE `reason` "
     "= 'referral' GROUP BY `note` HAVING COUNT(*) > 1"},
    {"one entry per server and role name",
     "SELECT CONCAT(`fuwuqi`, ' ', `weixin`, ': ', COUNT(*), ' entries') FROM `fuwu` GROUP BY "
     "`fuwuqi`, `weixin` HAVING COUNT(*) > 1"},
    {"the board's count is its entries'",
     "SELECT CONCAT('counted ', c.n, ', entries ', e.n, ': run tovalin-admin entries recount') "
     "FROM (SELECT COALESCE(SUM(`n`), 0) AS n FROM `fuwu_count`) c, (SELECT COUNT(*) AS n FROM "
     "`fuwu`) e WHERE c.n <> e.n"},
    {"sessions and request ids belong to accounts",
     "SELECT CONCAT('session of ', s.`account`, ': no such account') FROM `tv_session` s WHERE "
     "NOT EXISTS (SELECT 1 FROM `user` WHERE `User_id` = s.`account`) UNION ALL SELECT "
     "CONCAT('request ', r.`id`, ' of ', r.`account`, ': no such account') FROM `tv_request` r "
     "WHERE r.`account` IS NOT NULL AND NOT EXISTS (SELECT 1 FROM `user` WHERE `User_id` = "
     "r.`account`)"},
};

// Goes through every rule even after one is broken, so a single run shows all the violations it
// can find.
void check(Admin& admin, const QStringList&) {
    db::DbConnection* board = admin.board();
    QList<Record> violations;
    for (const Rule& rule : kRules) {
        const db::Prepared found = run(board, rule.violations, {});
        for (qint64 i = 0; i < db::recordCount(found.rows.get()); ++i) {
            QString text;
            db::seekRecord(found.rows.get(), i);
            db::readField(found.rows.get(), 0, text);
            violations << Record{
                {QStringLiteral("rule"), QString(), QString::fromLatin1(rule.name)},
                {QStringLiteral("violation"), QString(), text}};
        }
    }
    // These come back as the same kind of record, so they share the table and the count with the
    // database's own rules.
    violations << nodeViolations(admin);
    if (violations.isEmpty()) {
        admin.console.done(QStringLiteral("every rule holds"),
                           {{QStringLiteral("violations"), QString(), 0}});
        return;
    }
    // The list has to be printed first, because fail ends the command; it then turns the findings
    // into a failed run.
    admin.console.list(violations, {QStringLiteral("rule"), QStringLiteral("violation")});
    fail(QStringLiteral("%1 violation(s)").arg(violations.size()));
}

void ledger(Admin& admin, const QStringList& operands) {
    const QString account = operands.value(0);
    const QByteArray name = gbkValue(account, QStringLiteral("account"));
    db::DbConnection* board = admin.board();
    // Refused only when the name is found neither among the accounts nor in the ledger. A history
    // whose account is gone can still be read, and an account with no changes gives an empty list.
    if (single(board, "SELECT COUNT(*) FROM `user` WHERE `User_id` = ?", {name}) ==
            QLatin1String("0") &&
        single(board, "SELECT COUNT(*) FROM `tv_ledger` WHERE `account` = ?", {name}) ==
            QLatin1String("0")) {
        fail(QStringLiteral("no account \"%1\"").arg(account));
    }
    // Ordering by id keeps the rows in a fixed order even when several share the same second in
    // at. A change without a request id shows an empty text instead of NULL.
    const db::Prepared rows =
        run(board,
            "SELECT `id`, CAST(`at` AS CHAR) AS at_text, `day`, `reason`, "
            "tv_amount_text(`amount`) AS change_text, COALESCE(`request`, '') AS request, `note` "
            "FROM `tv_ledger` WHERE `account` = ? ORDER BY `id`",
            {name});
    QList<Record> list;
    for (qint64 i = 0; i < db::recordCount(rows.rows.get()); ++i) {
        const auto v = [&](const char* f) { return at(rows.rows, i, f); };
        // The id goes in as a number and the other fields as text, the change included, so the
        // amount appears just as tv_amount_text wrote it.
        list << Record{{QStringLiteral("id"), QString(), v("id").toLongLong()},
                       {QStringLiteral("at"), QString(), v("at_text")},
                       {QStringLiteral("day"), QString(), v("day")},
                       {QStringLiteral("reason"), QString(), v("reason")},
                       {QStringLiteral("change"), QString(), v("change_text")},
                       {QStringLiteral("request"), QString(), v("request")},
                       {QStringLiteral("note"), QString(), v("note")}};
    }
    // The headings follow the order of the fields in the record above; a field added or moved
    // there needs the same change here.
    admin.console.list(list,
                       {QStringLiteral("id"), QStringLiteral("at (UTC)"), QStringLiteral("day"),
                        QStringLiteral("reason"), QStringLiteral("change"),
                        QStringLiteral("request"), QStringLiteral("note")});
}

} // namespace

QList<Command> checkCommands() {
    return {
        {{QStringLiteral("check")},
         QStringLiteral("check"),
         QStringLiteral("Verify every rule the database keeps; exit 1 naming each violation."),
         QStringLiteral("Rules: each balance is the sum of its ledger; at most five places a "
                        "day; one check-in reward per account and day; one referral reward per "
                        "referred account; one entry per server and role name; the board's "
                        "entry count is its entries'; sessions and request ids belong to existing "
                        "accounts; on a cluster, every node can be reached and agrees on clock "
                        "(within 2 s) and time zone."),
         {},
         0,
         0,
         check},
        {{QStringLiteral("ledger")},
         QStringLiteral("ledger ACCOUNT"),
         QStringLiteral("An account's coin history: every change, why, and its request id."),
         QString(),
         {},
         1,
         1,
         ledger},
    };
}

} // namespace tovalin::admin
