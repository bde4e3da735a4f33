/*
 * Handlers for the operator commands on accounts, and the table that describes them. A handler
 * turns the account name into GBK bytes, which the statements bind, while messages keep the text
 * as typed. Secrets are read line by line and reduced to a digest before a transaction opens, so
 * no row stays locked while input is awaited. Handlers that write to several tables do so in one
 * transaction and report after the commit. The code after a check relies on fail not returning.
 */
#include "base/gbk.h"
#include "board_db.h"
#include "commands.h"
#include "store/secret_proof.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace tovalin::admin {

namespace {

// Counted in GBK bytes, not characters: 64 bytes hold 64 ASCII letters or 32 Chinese characters of
// two bytes each.
constexpr int kMaxSecretBytes = 64;

// A secret stored as a registration stores it: the digest of the proof the
// client derives from it with fresh parameters.
QByteArray storedSecret(const QString& secret) {
    // Each call draws new parameters, so the same secret stored twice gives two different values.
    // They are kept readable inside the value, because the proof cannot be derived again without
    // them.
    const QString params = newSecretParams();
    const QByteArray proof = secretProof(secret, params);
    // An empty proof has to stop here: hashing it would give a well-formed value that depends on
    // no secret.
    if (proof.isEmpty()) {
        fail(QStringLiteral("cannot derive the secret's proof"));
    }
    // The proof is hex text, so it is decoded first and the digest covers its raw bytes.
    // passwordForm recognises the result by the $tv1$ prefix.
    return "$tv1$" + params.toLatin1() + '$' +
           QCryptographicHash::hash(QByteArray::fromHex(proof), QCryptographicHash::Sha256).toHex();
}

// An answer no one can give: recovery of an account without a question fails.
QByteArray unanswerable() {
    // The 32 bytes are filled as eight 32-bit words (8 * 4 = 32). The two numbers must change
    // together, or the fill leaves bytes at zero or runs past the buffer.
    QByteArray random(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), 8);
    // The random bytes take the place of a proof and are dropped after hashing, so the value has
    // the shape of a real answer.
    return "$tv1$" + newSecretParams().toLatin1() + '$' +
           QCryptographicHash::hash(random, QCryptographicHash::Sha256).toHex();
}

QString readSecret(Admin& admin, const QString& what) {
    const QString secret = admin.console.readLine(what);
    if (secret.isEmpty()) {
        fail(QStringLiteral("the %1 is empty").arg(what));
    }
    if (gbkValue(secret, what).size() > kMaxSecretBytes) {
        fail(QStringLiteral("the %1 is longer than %2 bytes").arg(what).arg(kMaxSecretBytes));
    }
    return secret;
}

QString coinAmount(const QString& text) {
    // One to 12 digits, then optionally a point and one to 6 decimals: 250 and 0.5 pass, while .5,
    // 5., -3 and 1e3 are refused. What passes is returned as typed, with no rounding through a
    // floating-point number.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,12}(\\.[0-9]{1,6})?$"));
    if (!number.match(text).hasMatch()) {
        fail(QStringLiteral("\"%1\" is not an amount of coins (a number, 0 or more)").arg(text));
    }
    return text;
}

void add(Admin& admin, const QStringList& operands) {
    const QString account = operands[0];
    const QByteArray name = gbkValue(account, QStringLiteral("account name"));
    if (name.isEmpty() || name.size() > 64) {
        fail(QStringLiteral("an account name is 1 to 64 bytes"));
    }
    // Presence is kept apart from the text: an absent question is allowed and stored empty, while
    // --question with an empty text is refused below.
    const bool withQuestion = admin.args.has(QStringLiteral("question"));
    const QString question = admin.args.value(QStringLiteral("question"));
    const QByteArray questionBytes = gbkValue(question, QStringLiteral("question"));
    if (withQuestion && (questionBytes.isEmpty() || questionBytes.size() > 128)) {
        fail(QStringLiteral("a question is 1 to 128 bytes"));
    }
    // Zero differs from no amount: --coins 0 binds the text 0, while without the option NULL is
    // bound and COALESCE falls to zhuce of Jifen, then to 0 if that gives nothing.
    const bool withCoins = admin.args.has(QStringLiteral("coins"));
    const QString coins =
        withCoins ? coinAmount(admin.args.value(QStringLiteral("coins"))) : QString();
    db::DbConnection* board = admin.board();
    // The password must be read before the answer, since they are the first and second line of
    // stdin; swapping the reads would store each as the other. Without a question no second line
    // is read.
    const QString password = readSecret(admin, QStringLiteral("password"));
    const QByteArray answer =
        withQuestion ? storedSecret(readSecret(admin, QStringLiteral("answer"))) : unanswerable();
    const QByteArray stored = storedSecret(password);
    Transaction transaction(board);
    // FOR UPDATE makes this a locking read inside the transaction that also inserts. The count
    // comes back as text, hence the comparison with a string.
    if (single(board, "SELECT COUNT(*) FROM `user` WHERE `User_id` = ? FOR UPDATE", {name}) !=
        QLatin1String("0")) {
        fail(QStringLiteral("account \"%1\" already exists").arg(account));
    }
    // Without --coins the account gets what a registration pays.
    run(board,
        "INSERT INTO `user` (`User_id`, `User_password`, `User_wenti`, `User_mibao`, "
        "`User_jifen`) VALUES (?, ?, ?, ?, COALESCE(?, (SELECT `zhuce` FROM `Jifen` LIMIT 1), "
        "'0'))",
        {name, stored, questionBytes, answer,
         withCoins ? db::CallArgument(coins.toLatin1()) : std::nullopt});
    // Read back instead of reusing coins, which is empty when the database picked the default. The
    // ledger row below takes its amount from the same column, so the balance equals the ledger's
    // sum, the first rule that check tests.
    const QString balance =
        single(board, "SELECT `User_jifen` FROM `user` WHERE `User_id` = ?", {name});
    // The ledger opens with what the operator gave.
    run(board,
        "INSERT INTO `tv_ledger` (`account`, `amount`, `reason`, `note`, `at`, `day`) "
        "SELECT `User_id`, tv_amount(`User_jifen`), 'operator', 'account add', UTC_TIMESTAMP(), "
        "tv_today() FROM `user` WHERE `User_id` = ?",
        {name});
    transaction.commit();
    admin.console.done(QStringLiteral("added account %1 with %2 coins").arg(account, balance),
                       {{QStringLiteral("account"), QString(), account},
                        {QStringLiteral("coins"), QString(), balance}});
}

// Returns a description of the stored form, so show can report it without printing the value.
// Whatever has neither prefix counts as clear text, so a new format needs its own branch before
// the last return.
QString passwordForm(const QString& stored) {
    if (stored.startsWith(QLatin1String("$tv1$"))) {
        return QStringLiteral("current");
    }
    if (stored.startsWith(QLatin1String("$argon2id$"))) {
        return QStringLiteral("older hash (rewritten at the next sign-in)");
    }
    return QStringLiteral("clear text (rewritten at the next sign-in)");
}

void show(Admin& admin, const QStringList& operands) {
    db::DbConnection* board = admin.board();
    const QByteArray name = gbkValue(operands[0], QStringLiteral("account name"));
    const db::Prepared row = run(
        board,
        "SELECT u.`User_id`, u.`User_jifen`, u.`User_zhuangtai`, u.`User_qiandao`, "
        "u.`User_tuijian`, u.`User_wenti`, u.`User_name`, u.`User_fuwuqi`, "
        "COALESCE(u.`User_tishi`, '') AS `User_tishi`, u.`User_password`, "
        "COALESCE((SELECT CAST(`locked_at` AS CHAR) FROM `tv_lock` WHERE `account` = u.`User_id`), "
        "'') AS locked, (SELECT COUNT(*) FROM `tv_session` WHERE `account` = u.`User_id` "
        "AND `last_used` > UTC_TIMESTAMP() - INTERVAL 1 DAY) AS sessions "
        "FROM `user` u WHERE u.`User_id` = ?",
        {name});
    if (db::recordCount(row.rows.get()) == 0) {
        fail(QStringLiteral("no account named \"%1\"").arg(operands[0]));
    }
    const auto v = [&](const char* field) { return at(row.rows, 0, field); };
    // Empty when tv_lock has no row for the account, through the COALESCE in the query. Otherwise
    // it is a UTC time, because lock writes UTC_TIMESTAMP().
    const QString locked = v("locked");
    admin.console.record({
        {QStringLiteral("account"), QStringLiteral("account"), v("User_id")},
        {QStringLiteral("coins"), QStringLiteral("coins"), v("User_jifen")},
        {QStringLiteral("status"), QStringLiteral("status"), v("User_zhuangtai")},
        {QStringLiteral("openSessions"), QStringLiteral("open sessions"), v("sessions").toInt()},
        {QStringLiteral("locked"), QStringLiteral("locked"),
         locked.isEmpty() ? QStringLiteral("no") : QStringLiteral("since %1 UTC").arg(locked)},
        {QStringLiteral("lastCheckIn"), QStringLiteral("last check-in"), v("User_qiandao")},
        {QStringLiteral("referrer"), QStringLiteral("referrer"), v("User_tuijian")},
        {QStringLiteral("question"), QStringLiteral("security question"), v("User_wenti")},
        {QStringLiteral("roleName"), QStringLiteral("entry role name"), v("User_name")},
        {QStringLiteral("server"), QStringLiteral("entry server"), v("User_fuwuqi")},
        {QStringLiteral("notice"), QStringLiteral("pending notice"), v("User_tishi")},
        {QStringLiteral("passwordForm"), QStringLiteral("password stored as"),
         passwordForm(v("User_password"))},
    });
}

void resetPassword(Admin& admin, const QStringList& operands) {
    db::DbConnection* board = admin.board();
    const QByteArray name = gbkValue(operands[0], QStringLiteral("account name"));
    requireAccount(board, operands[0]);
    const QByteArray stored = storedSecret(readSecret(admin, QStringLiteral("password")));
    Transaction transaction(board);
    // Fresh parameters make the new value differ even when the password is the same, so the row
    // counts as changed. Any count but 1 means that no row bears the name by now.
    if (run(board, "UPDATE `user` SET `User_password` = ? WHERE `User_id` = ?", {stored, name})
            .affectedRows != 1) {
        fail(QStringLiteral("no account named \"%1\"").arg(operands[0]));
    }
    // The old password may be known to someone else: its sessions end too.
    run(board, "DELETE FROM `tv_guard` WHERE `account` = ?", {name});
    run(board, "DELETE FROM `tv_session` WHERE `account` = ?", {name});
    transaction.commit();
    admin.console.done(QStringLiteral("password of %1 reset").arg(operands[0]),
                       {{QStringLiteral("account"), QString(), operands[0]}});
}

// The lock, the end of the sessions and the status are committed together. INSERT IGNORE skips a
// row whose key is already taken, without an error, instead of replacing the earlier locked_at.
void lock(Admin& admin, const QStringList& operands) {
    db::DbConnection* board = admin.board();
    const QByteArray name = gbkValue(operands[0], QStringLiteral("account name"));
    requireAccount(board, operands[0]);
    Transaction transaction(board);
    run(board,
        "INSERT IGNORE INTO `tv_lock` (`account`, `locked_at`) SELECT `User_id`, UTC_TIMESTAMP() "
        "FROM `user` WHERE `User_id` = ?",
        {name});
    const qint64 ended =
        run(board, "DELETE FROM `tv_session` WHERE `account` = ?", {name}).affectedRows;
    run(board, "UPDATE `user` SET `User_zhuangtai` = ? WHERE `User_id` = ?",
        {toGbk(QStringLiteral("下线")), name});
    transaction.commit();
    admin.console.done(
        QStringLiteral("%1 is locked; %2 open session(s) ended").arg(operands[0]).arg(ended),
        {{QStringLiteral("account"), QString(), operands[0]},
         {QStringLiteral("sessionsEnded"), QString(), ended}});
}

// Removes the lock row and nothing else: sessions that lock ended stay ended, and the status it
// wrote is left as it is. Unlocking an account that has no lock gives the same answer.
void unlock(Admin& admin, const QStringList& operands) {
    db::DbConnection* board = admin.board();
    const QByteArray name = gbkValue(operands[0], QStringLiteral("account name"));
    requireAccount(board, operands[0]);
    run(board, "DELETE FROM `tv_lock` WHERE `account` = ?", {name});
    admin.console.done(QStringLiteral("%1 is unlocked").arg(operands[0]),
                       {{QStringLiteral("account"), QString(), operands[0]}});
}

void notice(Admin& admin, const QStringList& operands) {
    db::DbConnection* board = admin.board();
    const QByteArray name = gbkValue(operands[0], QStringLiteral("account name"));
    const bool clear = admin.args.flags.contains(QStringLiteral("clear"));
    // Exactly one of --clear and TEXT must be given. With both, the two sides are true; with
    // neither, they are false; either way they are equal and the usage is shown.
    if (clear == (operands.size() == 2)) {
        fail(QStringLiteral("usage: tovalin-admin notice ACCOUNT TEXT | notice ACCOUNT --clear"));
    }
    const QString text = clear ? QString() : operands[1];
    const QByteArray value = gbkValue(text, QStringLiteral("notice"));
    requireAccount(board, operands[0]);
    run(board, "UPDATE `user` SET `User_tishi` = ? WHERE `User_id` = ?", {value, name});
    admin.console.done(clear ? QStringLiteral("notice of %1 cleared").arg(operands[0])
                             : QStringLiteral("notice for %1 waits for the next refresh of its "
                                              "board")
                                   .arg(operands[0]),
                       {{QStringLiteral("account"), QString(), operands[0]},
                        {QStringLiteral("notice"), QString(), text}});
}

} // namespace

// An entry gives the command's words, usage, summary, further help, accepted options, least and
// greatest number of operands, and handler. The lower bound matters: the handlers read operands[0]
// without a test of their own, so a bound of 0 would let them index an empty list.
QList<Command> accountCommands() {
    const QString account = QStringLiteral("account");
    return {
        {{account, QStringLiteral("add")},
         QStringLiteral("account add NAME [--question TEXT] [--coins N]"),
         QStringLiteral("Add an account; its password is the first line of stdin."),
         QStringLiteral("Stored as a registration stores it. With --question the answer is\n"
                        "stdin's second line; without, the account cannot be recovered.\n"
                        "--coins sets the balance (default: the registration reward)."),
         {QStringLiteral("question"), QStringLiteral("coins")},
         1,
         1,
         add},
        {{account, QStringLiteral("show")},
         QStringLiteral("account show NAME"),
         QStringLiteral("Show an account (never its password or answer)."),
         QString(),
         {},
         1,
         1,
         show},
        {{account, QStringLiteral("reset-password")},
         QStringLiteral("account reset-password NAME"),
         QStringLiteral("Set a new password, read from stdin's first line."),
         QStringLiteral("Its open sessions end and the failed-sign-in count is cleared."),
         {},
         1,
         1,
         resetPassword},
        {{account, QStringLiteral("lock")},
         QStringLiteral("account lock NAME"),
         QStringLiteral("Lock an account: it cannot sign in; its open sessions end."),
         QString(),
         {},
         1,
         1,
         lock},
        {{account, QStringLiteral("unlock")},
         QStringLiteral("account unlock NAME"),
         QStringLiteral("Let a locked account sign in again."),
         QString(),
         {},
         1,
         1,
         unlock},
        {{QStringLiteral("notice")},
         QStringLiteral("notice ACCOUNT TEXT | notice ACCOUNT --clear"),
         QStringLiteral("Leave a notice the account's board shows once, or clear it."),
         QString(),
         {QStringLiteral("clear")},
         1,
         2,
         notice},
    };
}

} // namespace tovalin::admin
