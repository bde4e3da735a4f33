#pragma once

#include "store/call.h"

#include <QString>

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
SignInParams signInParams(db::DbConnection* db, const QString& account);
SignInParams signInParams(const db::ReadLink& link, const QString& account);

struct SignIn {
    Outcome outcome = Outcome::CallFailed;
    QString token;
};
SignIn signIn(db::DbConnection* db, const QString& account, const QString& password,
              const SecretChallenge& challenge);

Outcome signOut(db::DbConnection* db, const QString& token);
Outcome setOnline(db::DbConnection* db, const QString& token, bool online);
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

struct Registration {
    QString account;
    QString password;
    QString question;
    QString answer;
    QString referrer; // empty: none named
};
Outcome registerAccount(db::DbConnection* db, const Registration& registration);

struct RecoveryQuestion {
    Outcome outcome = Outcome::CallFailed;
    QString question;
    SecretChallenge challenge;
};
RecoveryQuestion recoveryQuestion(db::DbConnection* db, const QString& account);
RecoveryQuestion recoveryQuestion(const db::ReadLink& link, const QString& account);
Outcome resetPassword(db::DbConnection* db, const QString& account, const QString& answer,
                      const SecretChallenge& challenge, const QString& newPassword);

// An outcome with the operator's amount it was about (reward or price).
struct CoinOutcome {
    Outcome outcome = Outcome::CallFailed;
    QString amount;
};
CoinOutcome checkIn(db::DbConnection* db, const QString& token);
CoinOutcome buyPlace(db::DbConnection* db, const QString& token);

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
EntrySave saveEntry(db::DbConnection* db, const QString& token, const EntryValues& entry,
                    const QString& previousServer, const QString& previousRoleName);

} // namespace tovalin::calls
