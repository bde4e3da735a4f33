#include "accounts/model/sign_in_steps.h"

#include "board/model/board_reads.h"

#include <utility>

namespace tovalin {

namespace {

bool sameChallenge(const calls::SecretChallenge& a, const calls::SecretChallenge& b) {
    return a.clearText == b.clearText && a.params == b.params;
}

} // namespace

void readSignInParamsAhead(Session& session, SignInParamsAhead& ahead, const QString& account) {
    ahead.params = calls::signInParams(sessionLink(session, session.loginDb), account);
    ahead.account = account;
}

calls::SignIn signInSteps(Session& session, SignInParamsAhead& ahead, const QString& account,
                          const QString& password) {
    using calls::Outcome;
    const bool readAhead = ahead.account == account && ahead.params.outcome == Outcome::Done;
    const calls::SecretChallenge early = std::exchange(ahead, {}).params.challenge;
    // One token for every try: a first try that went through without an
    // answer reaching us and the try made again share one session.
    const QString token = calls::newSessionToken();
    // A routine of the sign-in that would not load on this connection (a
    // cluster node cut its load short) fails there every time: the steps go
    // on over a new connection, once.
    bool movedOn = false;
    const auto moveOn = [&session, &movedOn](const calls::SignIn& tried) {
        if (movedOn || tried.outcome != Outcome::Failed || !db::routineLoadFailed(tried.error)) {
            return false;
        }
        movedOn = true;
        return calls::Target(sessionLink(session, session.loginDb)).reconnect();
    };
    calls::SignIn first;
    if (readAhead && session.loginDb) {
        first = calls::signIn(session.loginDb.get(), account, password, early, token);
        if (first.outcome != Outcome::WrongPassword && first.outcome != Outcome::CallFailed &&
            !moveOn(first)) {
            return first;
        }
    }
    for (;;) {
        const calls::SignInParams params =
            calls::signInParams(sessionLink(session, session.loginDb), account);
        if (params.outcome != Outcome::Done) {
            return {params.outcome, {}};
        }
        if (first.outcome == Outcome::WrongPassword && sameChallenge(params.challenge, early)) {
            return first;
        }
        const calls::SignIn made =
            calls::signIn(session.loginDb.get(), account, password, params.challenge, token);
        if (!moveOn(made)) {
            return made;
        }
    }
}

} // namespace tovalin
