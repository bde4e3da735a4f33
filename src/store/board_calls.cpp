#include "board_calls.h"

#include "base/gbk.h"
#include "store/call.h"
#include "store/secret_proof.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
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
    Answer(const db::ReadLink& link, const char* procedure,
           const std::vector<db::CallArgument>& args)
        : Answer(db::callRead(link, QByteArray(procedure), args)) {}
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
    db::Records records_;
};

SecretChallenge challengeFrom(const Answer& answer) {
    return {answer.field("kind") == QLatin1String("clear"), answer.field("params")};
}

// The secret itself is sent only to a row that still holds it in clear.
db::CallArgument clearSecret(const QString& secret, const SecretChallenge& challenge) {
    return challenge.clearText ? text(secret) : std::nullopt;
}

// The reads below run on a bare connection or on one a read may replace.
template <typename Link> SignInParams readSignInParams(const Link& link, const QString& account) {
    const Answer answer(link, "tv_sign_in_params", {text(account)});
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
    return accountStateFrom(Answer(link, "tv_account_state", {latin(token.toLatin1())}));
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
    const Answer answer(link, "tv_recovery_question", {text(account)});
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

Answer write(const Target& target, const char* procedure, std::vector<db::CallArgument> args,
             WritePlan plan = kActionPlan) {
    args.push_back(newRequestId());
    const auto first = std::chrono::steady_clock::now();
    for (int attempt = 1;; ++attempt) {
        unsigned int error = 0;
        Answer answer(db::callProcedure(target.connection(), procedure, args, error));
        const bool noAnswer = answer.outcome == Outcome::CallFailed;
        const bool reconnect = noAnswer && db::connectionLost(error) && target.canReconnect();
        // Only a conflict can go another way next time; any other failure
        // would come back the same, so it is answered at once.
        const bool conflict =
            (noAnswer && db::transactionConflict(error)) ||
            (answer.outcome == Outcome::Failed && db::transactionConflict(answer.error()));
        const std::chrono::milliseconds pause = retryPause(attempt);
        const bool outOfTime = std::chrono::steady_clock::now() - first + pause >
                               std::chrono::seconds(plan.budgetSeconds);
        if ((!reconnect && !conflict) || attempt >= plan.attempts || outOfTime) {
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

QString newSessionToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

SignIn signIn(db::DbConnection* db, const QString& account, const QString& password,
              const SecretChallenge& challenge, const QString& token) {
    const QByteArray proof = secretProof(password, challenge.params);
    // The digest is what the database keeps of a session.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromHex(token.toLatin1()), QCryptographicHash::Sha256)
            .toHex();
    const Answer answer(db, "tv_sign_in",
                        {text(account), latin(proof), clearSecret(password, challenge),
                         latin(challenge.params.toLatin1()), latin(digest)});
    return {answer.outcome, answer.outcome == Outcome::Done ? token : QString()};
}

Outcome signOut(const Target& target, const QString& token) {
    return write(target, "tv_sign_out", {latin(token.toLatin1())}, kLeavingPlan).outcome;
}

Outcome setOnline(const Target& target, const QString& token, bool online) {
    return write(target, "tv_set_online", {latin(token.toLatin1()), latin(online ? "1" : "0")},
                 kLeavingPlan)
        .outcome;
}

Outcome clearNotice(db::DbConnection* db, const QString& token) {
    return Answer(db, "tv_clear_notice", {latin(token.toLatin1())}).outcome;
}

AccountState accountState(db::DbConnection* db, const QString& token) {
    return readAccountState(db, token);
}

AccountState accountState(const db::ReadLink& link, const QString& token) {
    return readAccountState(link, token);
}

BoardView boardView(const db::ReadLink& link, const QString& token, int pageRows) {
    db::RecordSets sets = db::readSets(link, "tv_board_view",
                                       {latin(token.toLatin1()), QByteArray::number(pageRows)});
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
                 {text(r.account), latin(passwordParams.toLatin1()),
                  latin(secretProof(r.password, passwordParams)), text(r.question),
                  latin(answerParams.toLatin1()), latin(secretProof(r.answer, answerParams)),
                  referrer})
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
    return write(target, "tv_reset_password",
                 {text(account), latin(secretProof(answer, challenge.params)),
                  clearSecret(answer, challenge), latin(challenge.params.toLatin1()),
                  latin(passwordParams.toLatin1()),
                  latin(secretProof(newPassword, passwordParams))})
        .outcome;
}

CoinOutcome checkIn(const Target& target, const QString& token) {
    const Answer answer = write(target, "tv_check_in", {latin(token.toLatin1())});
    return {answer.outcome, answer.field("reward")};
}

CoinOutcome buyPlace(const Target& target, const QString& token) {
    const Answer answer = write(target, "tv_buy_place", {latin(token.toLatin1())});
    return {answer.outcome, answer.field("price")};
}

EntrySave saveEntry(const Target& target, const QString& token, const EntryValues& e,
                    const QString& previousServer, const QString& previousRoleName) {
    const Answer answer =
        write(target, "tv_save_entry",
              {latin(token.toLatin1()), text(e.server), text(e.tier), text(e.position), text(e.qq),
               text(e.roleName), text(e.intro), text(previousServer), text(previousRoleName)});
    return {answer.outcome, answer.field("field").toInt(), answer.field("price")};
}

} // namespace tovalin::calls
