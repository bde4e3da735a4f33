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
    calls::SignIn first;
    if (readAhead && session.loginDb) {
        first = calls::signIn(session.loginDb.get(), account, password, early, token);
        if (first.outcome != Outcome::WrongPassword && first.outcome != Outcome::CallFailed) {
            return first;
        }
    }
    const calls::SignInParams params =
        calls::signInParams(sessionLink(session, session.loginDb), account);
    if (params.outcome != Outcome::Done) {
        return {params.outcome, {}};
    }
    if (first.outcome == Outcome::WrongPassword && sameChallenge(params.challenge, early)) {
        return first;
    }
    return calls::signIn(session.loginDb.get(), account, password, params.challenge, token);
}

} // namespace tovalin
