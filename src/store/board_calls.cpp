#include "board_calls.h"

#include "base/gbk.h"
#include "store/call.h"
#include "store/secret_proof.h"

#include <QRandomGenerator>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <thread>

namespace tovalin::calls {

namespace {

db::CallArgument text(const QString& value) {
    return toGbk(value);
}

db::CallArgument latin(const QByteArray& value) {
    return value;
}

// The first row of a call, read field by field; outcome CallFailed when the
// call or its outcome column cannot be read.
class Answer {
public:
    Answer(db::DbConnection* db, const char* procedure, const std::vector<db::CallArgument>& args)
        : Answer(db::callProcedure(db, QByteArray(procedure), args)) {}
    // A read, made again on a new connection when the server ended the first.
    Answer(const db::ReadLink& link, const char* procedure, const db::ArgumentsFor& args)
        : Answer(firstOf(db::readSets(link, QByteArray(procedure), args))) {}
    explicit Answer(db::Records records) : records_(std::move(records)) {
        QString code;
        if (db::recordCount(records_.get()) > 0 && db::readField(records_.get(), 0, code)) {
            bool ok = false;
            const int value = code.toInt(&ok);
            if (ok) {
                outcome = static_cast<Outcome>(value);
            }
        }
    }
    QString field(const char* name) const {
        return db::fieldText(records_.get(), QString::fromLatin1(name));
    }
    // The server's error a procedure answered beside Failed; 0 for none.
    unsigned int error() const { return field("error").toUInt(); }
    Outcome outcome = Outcome::CallFailed;

private:
    static db::Records firstOf(db::RecordSets sets) {
        return sets.empty() ? nullptr : std::move(sets.front());
    }
    db::Records records_;
};

db::DbConnection* connectionOf(db::DbConnection* db) {
    return db;
}

db::DbConnection* connectionOf(const db::ReadLink& link) {
    return link.db.get();
}

// Keeps the nonce an answer hands out as its connection's.
void keepNonce(db::DbConnection* db, const Answer& answer) {
    const QByteArray nonce = answer.field("nonce").toLatin1();
    if (db && nonce.size() == 64) {
        db->nonce = nonce;
    }
}

// The connection's nonce, asked for once on a connection that has none.
QByteArray nonceOf(db::DbConnection* db) {
    if (db && db->nonce.isEmpty()) {
        keepNonce(db, Answer(db, "tv_hello", {}));
    }
    return db ? db->nonce : QByteArray();
}

SecretChallenge challengeFrom(const Answer& answer) {
    return {answer.field("kind") == QLatin1String("clear"), answer.field("params")};
}

// The answer proving a secret on a connection, from its proof. A row that
// still holds it in clear is answered for the clear secret and for the proof
// too: a repeated call finds the proof's verifier stored by the first.
QByteArray answerFor(const QString& secret, const QByteArray& proof,
                     const SecretChallenge& challenge, const QByteArray& nonce) {
    const QByteArray byProof = challengeAnswer(QByteArray::fromHex(proof), false, nonce);
    return challenge.clearText ? challengeAnswer(toGbk(secret), true, nonce) + byProof : byProof;
}

// The session token sealed the same way as answerFor answers.
QByteArray sealedFor(const QString& token, const QString& secret, const QByteArray& proof,
                     const SecretChallenge& challenge, const QByteArray& nonce) {
    const QByteArray byProof = sealedToken(token, QByteArray::fromHex(proof), nonce);
    return challenge.clearText ? sealedToken(token, toGbk(secret), nonce) + byProof : byProof;
}

// The version the calls carrying secrets name, so the database can refuse
// an older form.
db::CallArgument clientVersion() {
    return QByteArray::number(kClientVersion);
}

db::ArgumentsFor fixed(std::vector<db::CallArgument> args) {
    return [args = std::move(args)](db::DbConnection*) { return args; };
}

// The arguments of a session's call: its credential for the connection
// first, then the others.
db::ArgumentsFor withSession(const QString& token, std::vector<db::CallArgument> rest = {}) {
    return [token, rest = std::move(rest)](db::DbConnection* db) {
        std::vector<db::CallArgument> args{sessionArgument(db, token)};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    };
}

Answer answerOf(db::DbConnection* db, const char* procedure, const db::ArgumentsFor& args) {
    return Answer(db, procedure, args(db));
}

Answer answerOf(const db::ReadLink& link, const char* procedure, const db::ArgumentsFor& args) {
    return Answer(link, procedure, args);
}

// The reads below run on a bare connection or on one a read may replace.
template <typename Link> SignInParams readSignInParams(const Link& link, const QString& account) {
    const Answer answer = answerOf(link, "tv_sign_in_params", fixed({text(account)}));
    keepNonce(connectionOf(link), answer);
    return {answer.outcome, challengeFrom(answer)};
}

AccountState accountStateFrom(const Answer& answer) {
    return {answer.outcome,
            answer.field("User_id"),
            answer.field("User_jifen"),
            answer.field("User_qiandao"),
            answer.field("User_name"),
            answer.field("User_fuwuqi"),
            answer.field("User_tishi"),
            answer.field("today")};
}

template <typename Link> AccountState readAccountState(const Link& link, const QString& token) {
    return accountStateFrom(answerOf(link, "tv_account_state", withSession(token)));
}

qint64 numberAt(const db::RecordSet* records, int index) {
    QString value;
    return db::readField(records, index, value) ? value.toLongLong() : 0;
}

db::Records reversed(db::Records records) {
    if (!records) {
        return nullptr;
    }
    std::vector<db::RecordSet::Row> rows(records->rows().rbegin(), records->rows().rend());
    return std::make_unique<db::RecordSet>(records->fieldNames(), std::move(rows));
}

template <typename Link>
RecoveryQuestion readRecoveryQuestion(const Link& link, const QString& account) {
    const Answer answer = answerOf(link, "tv_recovery_question", fixed({text(account)}));
    keepNonce(connectionOf(link), answer);
    return {answer.outcome, answer.field("question"), challengeFrom(answer)};
}

// 32 hex digits from the system's random source.
QByteArray newRequestId() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return bytes.toHex();
}

// How often a write is tried and for how long.
struct WritePlan {
    int attempts;
    int budgetSeconds;
};
constexpr WritePlan kActionPlan{kWriteAttempts, kWriteBudgetSeconds};
constexpr WritePlan kLeavingPlan{kLeavingAttempts, kLeavingBudgetSeconds};

// Every try makes its arguments for the connection it goes over.
Answer write(const Target& target, const char* procedure, const db::ArgumentsFor& args,
             WritePlan plan = kActionPlan) {
    const QByteArray requestId = newRequestId();
    if (target.connection() && target.connection()->failedWrites >= kWritesFailedBeforeMoving) {
        target.reconnect();
    }
    const auto first = std::chrono::steady_clock::now();
    for (int attempt = 1;; ++attempt) {
        unsigned int error = 0;
        std::vector<db::CallArgument> tried = args(target.connection());
        tried.push_back(requestId);
        Answer answer(db::callProcedure(target.connection(), procedure, tried, error));
        const bool noAnswer = answer.outcome == Outcome::CallFailed;
        const unsigned int failure = noAnswer                            ? error
                                     : answer.outcome == Outcome::Failed ? answer.error()
                                                                         : 0;
        // The connection keeps failing to load the routine: only a new one
        // goes on, where there is one to open.
        const bool unloadable = db::routineLoadFailed(failure);
        const bool reconnect =
            ((noAnswer && db::connectionLost(error)) || unloadable) && target.canReconnect();
        // Only a conflict can go another way next time; any other failure
        // would come back the same, so it is answered at once.
        const bool conflict = unloadable || db::transactionConflict(failure);
        const std::chrono::milliseconds pause = retryPause(attempt);
        const bool outOfTime = std::chrono::steady_clock::now() - first + pause >
                               std::chrono::seconds(plan.budgetSeconds);
        if ((!reconnect && !conflict) || attempt >= plan.attempts || outOfTime) {
            if (db::DbConnection* db = target.connection()) {
                db->failedWrites = answer.outcome == Outcome::Failed ? db->failedWrites + 1 : 0;
            }
            if (answer.outcome == Outcome::Failed) {
                // The server's reason, for whoever reads the log: the player
                // is told only that the action failed.
                qWarning("%s failed after %d tries: server error %u", procedure, attempt,
                         answer.error());
            }
            return answer;
        }
        std::this_thread::sleep_for(pause);
        if (reconnect) {
            target.reconnect();
        } else if (noAnswer) {
            // A cluster may end the transaction a call left open under it;
            // what is left of it goes before the same call is made again.
            db::execute(target.connection(), QByteArray("ROLLBACK"));
        }
    }
}

} // namespace

// Within a quarter either side of its step, so that two clients whose
// writes collided do not collide again at every try.
std::chrono::milliseconds retryPause(int attempt) {
    const int step = 250 << std::min(attempt - 1, 4);
    return std::chrono::milliseconds(step * 3 / 4 +
                                     QRandomGenerator::global()->bounded(step / 2 + 1));
}

bool Target::reconnect() const {
    if (!canReconnect()) {
        return false;
    }
    if (link_->db) {
        link_->db->leaveNode();
    }
    db::Connection fresh = link_->reopen();
    if (!fresh) {
        return false;
    }
    link_->db = std::move(fresh);
    return true;
}

SignInParams signInParams(db::DbConnection* db, const QString& account) {
    return readSignInParams(db, account);
}

SignInParams signInParams(const db::ReadLink& link, const QString& account) {
    return readSignInParams(link, account);
}

QByteArray sessionArgument(db::DbConnection* db, const QString& token) {
    return sessionCredential(token, nonceOf(db));
}

QString newSessionToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

SignIn signIn(db::DbConnection* db, const QString& account, const QString& password,
              const SecretChallenge& challenge, const QString& token) {
    const QByteArray proof = secretProof(password, challenge.params);
    const QByteArray nonce = nonceOf(db);
    // A row still in clear is rewritten with the verifier of the parameters
    // it handed out.
    const db::CallArgument verifier =
        challenge.clearText ? latin(secretVerifier(proof)) : std::nullopt;
    const Answer answer(db, "tv_sign_in",
                        {text(account), latin(answerFor(password, proof, challenge, nonce)),
                         verifier, latin(challenge.params.toLatin1()),
                         latin(sealedFor(token, password, proof, challenge, nonce)),
                         clientVersion()});
    return {answer.outcome, answer.outcome == Outcome::Done ? token : QString(),
            answer.outcome == Outcome::Failed ? answer.error() : 0};
}

Outcome signOut(const Target& target, const QString& token) {
    return write(target, "tv_sign_out", withSession(token), kLeavingPlan).outcome;
}

Outcome setOnline(const Target& target, const QString& token, bool online) {
    return write(target, "tv_set_online", withSession(token, {latin(online ? "1" : "0")}),
                 kLeavingPlan)
        .outcome;
}

Outcome clearNotice(db::DbConnection* db, const QString& token) {
    return answerOf(db, "tv_clear_notice", withSession(token)).outcome;
}

AccountState accountState(db::DbConnection* db, const QString& token) {
    return readAccountState(db, token);
}

AccountState accountState(const db::ReadLink& link, const QString& token) {
    return readAccountState(link, token);
}

BoardView boardView(const db::ReadLink& link, const QString& token, int pageRows) {
    db::RecordSets sets =
        db::readSets(link, "tv_board_view", withSession(token, {QByteArray::number(pageRows)}));
    constexpr size_t kSets = 8;
    BoardView view;
    if (sets.size() != kSets || std::find(sets.begin(), sets.end(), nullptr) != sets.end()) {
        return view;
    }
    view.own = accountStateFrom(Answer(std::move(sets[0])));
    view.ownEntry = std::move(sets[1]);
    view.rowCount = numberAt(sets[2].get(), 0);
    view.deletions = numberAt(sets[2].get(), 1);
    view.newestRows = reversed(std::move(sets[3]));
    view.recommended = std::move(sets[4]);
    view.adverts = std::move(sets[5]);
    view.texts = std::move(sets[6]);
    view.prices = std::move(sets[7]);
    return view;
}

Outcome registerAccount(const Target& target, const Registration& r) {
    const QString passwordParams = newSecretParams();
    const QString answerParams = newSecretParams();
    const db::CallArgument referrer = r.referrer.isEmpty() ? db::CallArgument() : text(r.referrer);
    return write(target, "tv_register",
                 fixed({text(r.account), latin(passwordParams.toLatin1()),
                        latin(secretVerifier(secretProof(r.password, passwordParams))),
                        text(r.question), latin(answerParams.toLatin1()),
                        latin(secretVerifier(secretProof(r.answer, answerParams))), referrer,
                        clientVersion()}))
        .outcome;
}

RecoveryQuestion recoveryQuestion(db::DbConnection* db, const QString& account) {
    return readRecoveryQuestion(db, account);
}

RecoveryQuestion recoveryQuestion(const db::ReadLink& link, const QString& account) {
    return readRecoveryQuestion(link, account);
}

Outcome resetPassword(const Target& target, const QString& account, const QString& answer,
                      const SecretChallenge& challenge, const QString& newPassword) {
    const QString passwordParams = newSecretParams();
    const QByteArray answerProof = secretProof(answer, challenge.params);
    const db::CallArgument answerVerifier =
        challenge.clearText ? latin(secretVerifier(answerProof)) : std::nullopt;
    const QByteArray passwordVerifier = secretVerifier(secretProof(newPassword, passwordParams));
    return write(target, "tv_reset_password",
                 [&](db::DbConnection* db) {
                     return std::vector<db::CallArgument>{
                         text(account),
                         latin(answerFor(answer, answerProof, challenge, nonceOf(db))),
                         answerVerifier,
                         latin(challenge.params.toLatin1()),
                         latin(passwordParams.toLatin1()),
                         latin(passwordVerifier),
                         clientVersion()};
                 })
        .outcome;
}

CoinOutcome checkIn(const Target& target, const QString& token) {
    const Answer answer = write(target, "tv_check_in", withSession(token));
    return {answer.outcome, answer.field("reward")};
}

CoinOutcome buyPlace(const Target& target, const QString& token) {
    const Answer answer = write(target, "tv_buy_place", withSession(token));
    return {answer.outcome, answer.field("price")};
}

EntrySave saveEntry(const Target& target, const QString& token, const EntryValues& e,
                    const QString& previousServer, const QString& previousRoleName) {
    const Answer answer = write(target, "tv_save_entry",
                                withSession(token, {text(e.server), text(e.tier), text(e.position),
                                                    text(e.qq), text(e.roleName), text(e.intro),
                                                    text(previousServer), text(previousRoleName)}));
    return {answer.outcome, answer.field("field").toInt(), answer.field("price")};
}

} // namespace tovalin::calls
