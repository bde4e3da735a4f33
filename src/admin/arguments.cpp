/*
 * Splits a command line into words, options with values and flags, in one pass from left to right.
 * For each option takesValue decides whether the next word belongs to it. Names are not checked
 * against a list of known options, so an unknown one ends up as a flag.
 */
#include "admin.h"

namespace tovalin::admin {

// Throwing instead of exiting lets a caller catch the refusal, with destructors run on the way.
void fail(const QString& message) {
    throw AdminError{message};
}

bool takesValue(const QString& option) {
    static const QSet<QString> withValue{
        QStringLiteral("host"),          QStringLiteral("port"),
        QStringLiteral("user"),          QStringLiteral("database"),
        QStringLiteral("password-file"), QStringLiteral("client-user"),
        QStringLiteral("client-host"),   QStringLiteral("client-password-file"),
        QStringLiteral("page"),          QStringLiteral("page-host"),
        QStringLiteral("page-port"),     QStringLiteral("welcome"),
        QStringLiteral("farewell"),      QStringLiteral("question"),
        QStringLiteral("coins"),         QStringLiteral("server"),
        QStringLiteral("limit"),         QStringLiteral("tls-fingerprint"),
        QStringLiteral("server-cert"),
    };
    return withValue.contains(option);
}

Arguments parseArguments(const QStringList& arguments) {
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // A single dash does not make an option: "-5" is a word.
        if (optionsEnded || !word.startsWith(QLatin1String("--"))) {
            parsed.words << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = word.mid(2);
        QString value;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool inline_ = equals >= 0;
        // Only the first equals sign splits, so "--welcome=a=b" gives the value "a=b".
        if (inline_) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        if (!takesValue(name)) {
            if (inline_) {
                fail(QStringLiteral("option --%1 takes no value").arg(name));
            }
            parsed.flags.insert(name);
            continue;
        }
        if (!inline_) {
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("option --%1 needs a value").arg(name));
            }
            // The next word is taken even if it starts with dashes.
            value = arguments[++i];
        }
        // A repeated option keeps its last value.
        parsed.values.insert(name, value);
    }
    return parsed;
}

} // namespace tovalin::admin
