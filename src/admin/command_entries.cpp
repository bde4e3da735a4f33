/*
 * Lists, searches, removes and counts the rows of `fuwu`, and sums up the whole database in one
 * record. Each handler sends its SQL through admin.board() and gives the result to admin.console.
 * entryCommands() ties the handlers to their words, options and operand limits; runConsole checks
 * those before the call, so the handlers index operands without checking the size. The number of
 * entries is also kept in `fuwu_count`: remove changes it along with the deletion, and recount has
 * the database work it out again.
 */
#include "base/gbk.h"
#include "board_db.h"
#include "commands.h"

namespace tovalin::admin {

namespace {

constexpr int kDefaultLimit = 50;

// Shared by list and find; printEntries looks values up by these names, so the two have to change
// together.
const char* const kEntryColumns = "`id`, `fuwuqi`, `fenduan`, `weizhi`, `qq`, `weixin`, `geyan`, "
                                  "`tuijian`";

// The fields of a Record and the headings below line up by position, eight of each, so a new
// column goes into both at the same place.
void printEntries(Admin& admin, const db::Prepared& rows) {
    QList<Record> list;
    for (qint64 i = 0; i < db::recordCount(rows.rows.get()); ++i) {
        const auto v = [&](const char* f) { return at(rows.rows, i, f); };
        list << Record{{QStringLiteral("id"), QString(), v("id").toLongLong()},
                       {QStringLiteral("server"), QString(), v("fuwuqi")},
                       {QStringLiteral("roleName"), QString(), v("weixin")},
                       {QStringLiteral("tier"), QString(), v("fenduan")},
                       {QStringLiteral("position"), QString(), v("weizhi")},
                       {QStringLiteral("qq"), QString(), v("qq")},
                       {QStringLiteral("recommended"), QString(), v("tuijian")},
                       {QStringLiteral("introduction"), QString(), v("geyan")}};
    }
    admin.console.list(list,
                       {QStringLiteral("id"), QStringLiteral("server"), QStringLiteral("role name"),
                        QStringLiteral("tier"), QStringLiteral("position"), QStringLiteral("qq"),
                        QStringLiteral("recommended"), QStringLiteral("introduction")});
}

// Without --limit the answer is 50. "0", "-3", "ten" and a number too big for an int, such as
// 3000000000, end in fail().
int limitOption(const Admin& admin) {
    if (!admin.args.has(QStringLiteral("limit"))) {
        return kDefaultLimit;
    }
    bool ok = false;
    const int limit = admin.args.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit < 1) {
        fail(QStringLiteral("--limit must be a number, 1 or more"));
    }
    return limit;
}

void list(Admin& admin, const QStringList&) {
    const bool byServer = admin.args.has(QStringLiteral("server"));
    const QByteArray server =
        gbkValue(admin.args.value(QStringLiteral("server")), QStringLiteral("server"));
    // The limit is joined into the SQL text, not bound; it comes from an int of 1 or more, so it
    // is digits and nothing else.
    const QByteArray limit = QByteArray::number(limitOption(admin));
    // Without --server both arguments are null, so `? IS NULL` holds and each row passes. With it
    // the first test is false and the second compares `fuwuqi` with the name, so one statement
    // serves both cases.
    printEntries(
        admin,
        run(admin.board(),
            (QByteArray("SELECT ") + kEntryColumns +
             " FROM `fuwu` WHERE ? IS NULL OR `fuwuqi` = ? ORDER BY `id` DESC LIMIT " + limit)
                .constData(),
            {byServer ? db::CallArgument(server) : std::nullopt,
             byServer ? db::CallArgument(server) : std::nullopt}));
}

void find(Admin& admin, const QStringList& operands) {
    // LOCATE looks for a plain substring, so % and _ in the text stand for themselves, unlike in
    // LIKE. The text is bound three times, once for each column searched.
    const QByteArray text = gbkValue(operands[0], QStringLiteral("search text"));
    const QByteArray limit = QByteArray::number(limitOption(admin));
    printEntries(admin, run(admin.board(),
                            (QByteArray("SELECT ") + kEntryColumns +
                             " FROM `fuwu` WHERE LOCATE(?, `weixin`) > 0 OR LOCATE(?, `qq`) > 0 "
                             "OR LOCATE(?, `geyan`) > 0 ORDER BY `id` DESC LIMIT " +
                             limit)
                                .constData(),
                            {text, text, text}));
}

// The owner's account forgets the entry, so it can publish again.
void remove(Admin& admin, const QStringList& operands) {
    // All ids are checked before the database is touched, so in "remove 12 x" the bad second
    // operand stops the command with entry 12 still there.
    QList<qlonglong> ids;
    QVariantList removedIds;
    for (const QString& operand : operands) {
        bool ok = false;
        const qlonglong id = operand.toLongLong(&ok);
        if (!ok || id < 1) {
            fail(QStringLiteral("\"%1\" is not an entry id").arg(operand));
        }
        ids << id;
        removedIds << id;
    }
    db::DbConnection* board = admin.board();
    // One transaction covers all ids: when one has no entry, fail() leaves before commit() and no
    // removal is committed. A repeated id does the same: with "7 7" the second round no longer
    // finds row 7, which the first deleted.
    Transaction transaction(board);
    QStringList removed;
    for (const qlonglong id : ids) {
        const QByteArray key = QByteArray::number(id);
        // The server and role name have to be read before the DELETE, because they are what finds
        // the owner's account. FOR UPDATE keeps the row locked, so they can't change in between.
        const db::Prepared row =
            run(board, "SELECT `fuwuqi`, `weixin` FROM `fuwu` WHERE `id` = ? FOR UPDATE", {key});
        if (db::recordCount(row.rows.get()) == 0) {
            fail(QStringLiteral("no entry with id %1").arg(id));
        }
        // The account is matched by the pair of role name and server, not by an id. If no account
        // has that pair, the UPDATE changes no row and the removal goes on.
        run(board,
            "UPDATE `user` SET `User_name` = '', `User_fuwuqi` = '' "
            "WHERE `User_name` = ? AND `User_fuwuqi` = ?",
            {toGbk(at(row.rows, 0, "weixin")), toGbk(at(row.rows, 0, "fuwuqi"))});
        run(board, "DELETE FROM `fuwu` WHERE `id` = ?", {key});
        // The board's count, in the same transaction (see fuwu_count in db/schema.sql).
        run(board,
            "INSERT INTO `fuwu_count` (`slot`, `n`, `deleted`) VALUES (CONNECTION_ID() % 32, "
            "-1, 1) ON DUPLICATE KEY UPDATE `n` = `n` - 1, `deleted` = `deleted` + 1");
        removed << QStringLiteral("%1 (%2 %3)")
                       .arg(id)
                       .arg(at(row.rows, 0, "fuwuqi"), at(row.rows, 0, "weixin"));
    }
    transaction.commit();
    admin.console.done(QStringLiteral("removed ") + removed.join(QStringLiteral(", ")),
                       {{QStringLiteral("removed"), QString(), removedIds}});
}

// The count is spread over rows by `slot`, and only their sum means anything. remove() writes to
// slot CONNECTION_ID() % 32: connection 70 uses slot 6, where a first removal makes a row with `n`
// -1 and a second turns it to -2. A single slot may thus be negative.
qlonglong boardCount(db::DbConnection* board) {
    return single(board, "SELECT CAST(SUM(`n`) AS SIGNED) FROM `fuwu_count`").toLongLong();
}

// After entries were added or removed by hand.
void recount(Admin& admin, const QStringList&) {
    db::DbConnection* board = admin.board();
    const qlonglong before = boardCount(board);
    run(board, "CALL tv_recount_board()");
    const qlonglong after = boardCount(board);
    admin.console.done(
        QStringLiteral("the board counted %1 entries, now %2").arg(before).arg(after),
        {{QStringLiteral("before"), QString(), before},
         {QStringLiteral("after"), QString(), after}});
}

// Scalar subqueries in one SELECT give exactly one row, so row 0 is there even in an empty
// database. COALESCE covers the case of no accounts, where SUM is NULL. `check_ins` and `places`
// go by the database's day, while `signed_in` looks back 24 hours from now and counts an account
// with two sessions once.
void stats(Admin& admin, const QStringList&) {
    const db::Prepared row = run(
        admin.board(),
        "SELECT (SELECT COUNT(*) FROM `user`) AS accounts, "
        "(SELECT COUNT(*) FROM `fuwu`) AS entries, "
        "(SELECT COUNT(*) FROM `user` WHERE `User_zhuangtai` = ?) AS online, "
        "(SELECT COUNT(DISTINCT `account`) FROM `tv_session` "
        "  WHERE `last_used` > UTC_TIMESTAMP() - INTERVAL 1 DAY) AS signed_in, "
        "(SELECT tv_coin_text(COALESCE(SUM(tv_number(`User_jifen`)), 0)) FROM `user`) AS coins, "
        "tv_today() AS today, "
        "(SELECT COUNT(*) FROM `user` WHERE `User_qiandao` = tv_today()) AS check_ins, "
        "(SELECT COUNT(*) FROM `fuwu` WHERE `tuijian` = tv_today()) AS places, "
        "(SELECT COUNT(*) FROM `tv_lock`) AS locked",
        {toGbk(QStringLiteral("在线"))});
    // Takes the SQL alias, so the names have to match the AS names above.
    const auto n = [&](const char* f) { return at(row.rows, 0, f).toLongLong(); };
    admin.console.record({
        {QStringLiteral("accounts"), QStringLiteral("accounts"), n("accounts")},
        {QStringLiteral("lockedAccounts"), QStringLiteral("locked accounts"), n("locked")},
        {QStringLiteral("entries"), QStringLiteral("entries"), n("entries")},
        {QStringLiteral("online"), QStringLiteral("online now"), n("online")},
        {QStringLiteral("signedIn"), QStringLiteral("accounts with a live session"),
         n("signed_in")},
        {QStringLiteral("coins"), QStringLiteral("coins in circulation"), at(row.rows, 0, "coins")},
        {QStringLiteral("day"), QStringLiteral("today (server)"), at(row.rows, 0, "today")},
        {QStringLiteral("checkInsToday"), QStringLiteral("check-ins today"), n("check_ins")},
        {QStringLiteral("placesToday"), QStringLiteral("recommended places today"), n("places")},
    });
}

} // namespace

// find takes exactly one operand, so a text with spaces has to be quoted in the shell. A new
// option must be listed in its command's options, or runConsole refuses it.
QList<Command> entryCommands() {
    const QString entries = QStringLiteral("entries");
    return {
        {{entries, QStringLiteral("list")},
         QStringLiteral("entries list [--server NAME] [--limit N]"),
         QStringLiteral("List entries, newest first (50 unless --limit)."),
         QString(),
         {QStringLiteral("server"), QStringLiteral("limit")},
         0,
         0,
         list},
        {{entries, QStringLiteral("find")},
         QStringLiteral("entries find TEXT [--limit N]"),
         QStringLiteral("Entries whose role name, QQ or introduction holds TEXT."),
         QString(),
         {QStringLiteral("limit")},
         1,
         1,
         find},
        {{entries, QStringLiteral("remove")},
         QStringLiteral("entries remove ID [ID...]"),
         QStringLiteral("Remove entries; their owners may publish again."),
         QString(),
         {},
         1,
         64,
         remove},
        {{entries, QStringLiteral("recount")},
         QStringLiteral("entries recount"),
         QStringLiteral("Count the entries afresh after rows were added or removed by hand."),
         QStringLiteral(
             "The board keeps its entry count as entries are published and removed;\n"
             "rows inserted or deleted in the database by hand leave it wrong\n"
             "(tovalin-admin check says so). Open boards start paging from an end once."),
         {},
         0,
         0,
         recount},
        {{QStringLiteral("stats")},
         QStringLiteral("stats"),
         QStringLiteral("Accounts, entries, online now, coins, today's check-ins and places."),
         QStringLiteral("\"Today\" is the database server's calendar day, as the board's rules "
                        "count it."),
         {},
         0,
         0,
         stats},
    };
}

} // namespace tovalin::admin
