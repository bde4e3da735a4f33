/*
 * Holds the checks of the account forms and the reading of an address page as plain functions
 * without window, network or database. Each form check tests its fields in a fixed order and
 * returns at the first failure, so a caller has one message to show and takes an empty text as a
 * pass.
 */
#include "account_rules.h"

#include "base/gbk.h"

namespace tovalin {

namespace {

constexpr qsizetype kMinimumLength = 6;
constexpr qsizetype kLongestAddress = 15;

// Counts bytes, so three Chinese characters of two bytes each reach the minimum of six.
bool tooShort(const QString& text) {
    return gbkLength(text) < kMinimumLength;
}

} // namespace

QString publicAddressFromPage(const QByteArray& page) {
    static const QByteArray marker("var ipaddress = '");
    QByteArray text = page;
    text.replace('\0', QByteArray());
    // Lowering the case keeps the length, so a position found in the lowered copy also holds in
    // text.
    const qsizetype at = text.toLower().indexOf(marker);
    if (at < 0) {
        return QString();
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf('\'', start);
    if (end < 0 || end - start > kLongestAddress) {
        return QString();
    }
    return fromGbk(text.mid(start, end - start));
}

// Emptiness is tested before length, so an empty box gets its own message.
QString registrationFormProblem(const RegistrationForm& form) {
    if (form.account.isEmpty()) {
        return QStringLiteral("请输入注册账号！");
    }
    if (tooShort(form.account)) {
        return QStringLiteral("注册账号必须6位以上！");
    }
    if (form.password.isEmpty()) {
        return QStringLiteral("请输入注册密码！");
    }
    if (tooShort(form.password)) {
        return QStringLiteral("密码必须6位以上！");
    }
    if (form.repeat.isEmpty()) {
        return QStringLiteral("请输入第二次密码！");
    }
    if (toGbk(form.password) != toGbk(form.repeat)) {
        return QStringLiteral("两次密码不正确");
    }
    if (!form.questionChosen) {
        return QStringLiteral("请选择密保问题！");
    }
    if (form.answer.isEmpty()) {
        return QStringLiteral("请输入密保答案！");
    }
    return QString();
}

bool referrerGiven(const QString& referrerText) {
    return !referrerText.isEmpty() && referrerText != kReferrerHint;
}

QString recoveryFormProblem(const RecoveryForm& form) {
    if (form.account.isEmpty()) {
        return QStringLiteral("请输入找回账号！");
    }
    if (form.answer.isEmpty()) {
        return QStringLiteral("请输入密保答案！");
    }
    if (form.newPassword.isEmpty()) {
        return QStringLiteral("请输入新密码！");
    }
    if (tooShort(form.newPassword)) {
        return QStringLiteral("密码必须6位以上！");
    }
    if (form.repeat.isEmpty()) {
        return QStringLiteral("请输入第二次密码！");
    }
    if (toGbk(form.newPassword) != toGbk(form.repeat)) {
        return QStringLiteral("两次密码不正确");
    }
    return QString();
}

} // namespace tovalin
