#pragma once

#include "store/call.h"

#include <QString>
#include <chrono>

namespace tovalin {

// This client's version. The page's BB names the version to use: any other
// is offered an update. 2 proves secrets and sessions per connection; the
// database refuses the calls of version 1.
inline constexpr int kClientVersion = 2;

} // namespace tovalin

namespace tovalin::calls {

// What a procedure answered. The numbers are the database's outcome codes
// (db/procedures.sql); CallFailed stands for a call that got no answer.
enum class Outcome {
    Done = 0,
    NoSession = 1,
    NoAccount = 2,
    WrongPassword = 3,
    AccountTaken = 4,
    NoReferrer = 5,
    WrongAnswer = 6,
    CheckedInToday = 7,
    BarFull = 8,
    AlreadyPlaced = 9,
    TooFewCoins = 10,
    AdvertisingWord = 11,
    NothingChanged = 12,
    FieldMissing = 13,
    EntryTaken = 14,
    EntryChanged = 15,
    NoEntry = 16,
    Malformed = 17,
    AccountLocked = 18,
    TooManyAttempts = 19, // guessing guard or registration limit
    Failed = 99,
    CallFailed = -1,
};

// How a stored secret is proven: by a proof alone, or (an old clear-text
// row) by the secret itself together with the proof that replaces it.
struct SecretChallenge {
    bool clearText = false;
    QString params;
};

struct SignInParams {
    Outcome outcome = Outcome::CallFailed;
    SecretChallenge challenge;
};
// Where a write goes: a bare connection, or one it may replace with a new one
// (ReadLink) when the old one is lost.
class Target {
public:
    Target(db::DbConnection* db) : bare_(db) {}
    Target(const db::ReadLink& link) : link_(&link) {}
    db::DbConnection* connection() const { return link_ ? link_->db.get() : bare_; }
    bool canReconnect() const { return link_ && link_->reopen; }
    // Opens a new connection in place of a lost one; false when none opens.
    bool reconnect() const;

private:
    db::DbConnection* bare_ = nullptr;
    const db::ReadLink* link_ = nullptr;
};

// Every write below carries a request id made once per call, so the database
// does it at most once. A write whose connection was lost (when the target
// can reconnect), or that lost a conflict with another (db::transactionConflict:
// the call's own error, or the one a procedure answers beside outcome Failed),
// is made again with the same id: kWriteAttempts times at
// most, pausing 0.25, 0.5, 1, 2, then 4 s between tries, each a quarter more
// or less at random (so a database restarting for a few seconds is waited
// for, and clients whose writes collided spread apart), and no new try once
// kWriteBudgetSeconds have passed since the first. A lost connection is
// replaced by one to the next node of a cluster, and so is one a routine of
// the call would not load for (db::routineLoadFailed). The answer is then the true
// outcome of the first try that went through. Any other failure (a data error,
// a broken table or trigger) would fail the same way again: it is answered
// at once.
// A connection whose writes failed so kWritesFailedBeforeMoving times in a row
// is replaced (by one to the next node of a cluster) before the next write.
constexpr int kWriteAttempts = 8;
constexpr int kWritesFailedBeforeMoving = 2;
constexpr int kWriteBudgetSeconds = 20;
// The pause before try attempt + 1.
std::chrono::milliseconds retryPause(int attempt);
// The online mark and sign-out are made on the way out and must not hold the
// player: two tries within 3 s (a session left behind expires by itself).
constexpr int kLeavingAttempts = 2;
constexpr int kLeavingBudgetSeconds = 3;

SignInParams signInParams(db::DbConnection* db, const QString& account);
SignInParams signInParams(const db::ReadLink& link, const QString& account);

// A session token: 64 hex digits of the system's random source. The client
// makes one per sign-in action and sends it sealed for the connection (the
// database keeps only its digest and a key derived from it), so every try of
// that action opens the same one session.
QString newSessionToken();

// What a call over db names the token's session by: valid on that connection
// only (its nonce is asked for once when the connection has none).
QByteArray sessionArgument(db::DbConnection* db, const QString& token);

struct SignIn {
    Outcome outcome = Outcome::CallFailed;
    QString token;          // the token signed in when the outcome is Done
    unsigned int error = 0; // the server's error beside outcome Failed
};
// Signs in under token (from newSessionToken). A try repeated with the same
// token after a lost answer answers Done again and opens no second session.
SignIn signIn(db::DbConnection* db, const QString& account, const QString& password,
              const SecretChallenge& challenge, const QString& token = newSessionToken());

Outcome signOut(const Target& target, const QString& token);
Outcome setOnline(const Target& target, const QString& token, bool online);
Outcome clearNotice(db::DbConnection* db, const QString& token);

// The signed-in account's own values, as stored, and the server's day (the
// day every daily rule counts by).
struct AccountState {
    Outcome outcome = Outcome::CallFailed;
    QString account;
    QString coins;
    QString checkInDay;
    QString roleName;
    QString server;
    QString notice;
    QString today;
};
AccountState accountState(db::DbConnection* db, const QString& token);
AccountState accountState(const db::ReadLink& link, const QString& token);

// Everything a board refresh draws, from one call. own.outcome is CallFailed
// when the call got no answer; the record sets are then empty.
struct BoardView {
    AccountState own;
    // The account's own entry with the day it holds a recommended place.
    db::Records ownEntry;
    qint64 rowCount = 0;
    qint64 deletions = 0;
    // The board's newest rows (pageRows of them at most), oldest first.
    db::Records newestRows;
    db::Records recommended;
    db::Records adverts;
    db::Records texts;
    db::Records prices;
};
BoardView boardView(const db::ReadLink& link, const QString& token, int pageRows);

struct Registration {
    QString account;
    QString password;
    QString question;
    QString answer;
    QString referrer; // empty: none named
};
Outcome registerAccount(const Target& target, const Registration& registration);

struct RecoveryQuestion {
    Outcome outcome = Outcome::CallFailed;
    QString question;
    SecretChallenge challenge;
};
RecoveryQuestion recoveryQuestion(db::DbConnection* db, const QString& account);
RecoveryQuestion recoveryQuestion(const db::ReadLink& link, const QString& account);
Outcome resetPassword(const Target& target, const QString& account, const QString& answer,
                      const SecretChallenge& challenge, const QString& newPassword);

// An outcome with the operator's amount it was about (reward or price).
struct CoinOutcome {
    Outcome outcome = Outcome::CallFailed;
    QString amount;
};
CoinOutcome checkIn(const Target& target, const QString& token);
CoinOutcome buyPlace(const Target& target, const QString& token);

struct EntryValues {
    QString server;
    QString tier;
    QString position;
    QString qq;
    QString roleName;
    QString intro;
};
struct EntrySave {
    Outcome outcome = Outcome::CallFailed;
    int missingField = 0; // 1 server ... 6 introduction
    QString price;
};
// Publishes the account's entry, or modifies the one loaded as
// previousServer and previousRoleName.
EntrySave saveEntry(const Target& target, const QString& token, const EntryValues& entry,
                    const QString& previousServer, const QString& previousRoleName);

} // namespace tovalin::calls
