#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// What the referrer box shows while nobody is named.
inline const QString kReferrerHint = QStringLiteral("可不填");

// Section and key of the machine-wide record of the last registration.
inline const QString kMarkerSection = QStringLiteral("系统配置");
inline const QString kMarkerKey = QStringLiteral("IP地址");

// The address an IP-echo page reports: the text after "var ipaddress = '"
// (any letter case) up to the next "'". NUL bytes are dropped first, so a
// UTF-16 page reads like an 8-bit one. Empty without the marker, or when no
// "'" closes an address of at most 15 characters.
QString publicAddressFromPage(const QByteArray& page);

struct RegistrationForm {
    QString account;
    QString password;
    QString repeat;
    bool questionChosen = false;
    QString answer;
};

// The message of the first form check a registration fails, or an empty
// text when the form is complete. Lengths count GBK bytes.
QString registrationFormProblem(const RegistrationForm& form);

// A referrer is named unless the box is empty or still shows the hint.
bool referrerGiven(const QString& referrerText);

struct RecoveryForm {
    QString account;
    QString answer;
    QString newPassword;
    QString repeat;
};

// Same for a password reset, before the answer is checked.
QString recoveryFormProblem(const RecoveryForm& form);

} // namespace tovalin
