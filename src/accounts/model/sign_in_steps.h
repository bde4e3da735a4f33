#pragma once

#include "core/session.h"
#include "store/board_calls.h"

#include <QString>

namespace tovalin {

// How to prove an account's password, read while the player is still typing
// it, so that the sign-in itself is the proof alone. Only ever touched by
// jobs on the database thread.
struct SignInParamsAhead {
    QString account;
    calls::SignInParams params;
};

// Reads the parameters of an account's password into `ahead`, on the
// sign-in window's connection.
void readSignInParamsAhead(Session& session, SignInParamsAhead& ahead, const QString& account);

// Signs in: with the parameters read ahead for this account when there are
// some (they are used once), else with parameters read now. A proof made
// with parameters read ahead that the database turns down, or that a lost
// connection leaves unanswered, is made again with parameters read now: the
// password may have changed since, and a read opens a new connection. Both
// tries sign in under one token, so they open one session between them.
calls::SignIn signInSteps(Session& session, SignInParamsAhead& ahead, const QString& account,
                          const QString& password);

} // namespace tovalin
