/*
 * Gathers the connection settings key by key from the settings file, the environment and the
 * options, each replacing what came before. resolveConnection sets that order and turns the
 * winning values into ConnectionSettings; a key that no source gives stays empty, and the port
 * becomes 0. A malformed file, a bad port or an unreadable password file ends in fail().
 */
#include "connection_settings.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace tovalin::admin {

namespace {

// key = value lines; [sections], blank lines and # or ; comments are skipped.
QHash<QString, QString> readSettingsFile(const QString& path) {
    QHash<QString, QString> values;
    struct stat info {};
    // A file that isn't there is no error: the environment and the options may supply everything.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return values;
    }
    // It holds a password: refuse it while anyone else may read it.
    if ((info.st_mode & 077) != 0) {
        // Mode 0600 gives 0 with the mask 077 and passes; 0640 gives 040 and is refused.
        fail(QStringLiteral("%1 is accessible by group or others; chmod 600 it").arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(path));
    }
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Counted before lines are skipped, so the error names the line as an editor numbers it.
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('['))) {
            continue;
        }
        // Only the first = divides, so "password = a=b" gives "a=b". Without one, left(-1) returns
        // the whole line, and a lone "host" would pass as a known key but for the equals < 0 test.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        static const QStringList known{
            QStringLiteral("host"),     QStringLiteral("port"),
            QStringLiteral("user"),     QStringLiteral("password"),
            QStringLiteral("database"), QStringLiteral("tls-fingerprint")};
        if (equals < 0 || !known.contains(key)) {
            fail(QStringLiteral("%1:%2: expected host, port, user, password, database or "
                                "tls-fingerprint = value")
                     .arg(path)
                     .arg(number));
        }
        // A key given twice keeps its last value.
        values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

int portNumber(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        fail(QStringLiteral("port must be a number from 1 to 65535, not \"%1\"").arg(text));
    }
    return port;
}

} // namespace

QString settingsFilePath() {
    // An empty XDG_CONFIG_HOME counts as unset.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/tovalin/admin.ini");
}

QString firstLineOf(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the %1 file %2").arg(what, path));
    }
    // Only line ends are cut: spaces stay part of the password, unlike in the settings file, where
    // values are trimmed.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

ConnectionSettings resolveConnection(const Arguments& args) {
    QHash<QString, QString> values = readSettingsFile(settingsFilePath());
    const struct {
        const char* key;
        const char* variable;
    } variables[] = {{"host", "TOVALIN_ADMIN_HOST"},
                     {"port", "TOVALIN_ADMIN_PORT"},
                     {"user", "TOVALIN_ADMIN_USER"},
                     {"password", "TOVALIN_ADMIN_PASSWORD"},
                     {"database", "TOVALIN_ADMIN_DATABASE"},
                     {"tls-fingerprint", "TOVALIN_ADMIN_TLS_FINGERPRINT"}};
    for (const auto& v : variables) {
        // A variable that is set but empty still replaces the file's value, here with an empty
        // one.
        if (qEnvironmentVariableIsSet(v.variable)) {
            values.insert(QString::fromLatin1(v.key), qEnvironmentVariable(v.variable));
        }
    }
    // password is left out, as it isn't taken as an option; --password-file below supplies it and
    // wins over the other two sources.
    for (const char* key : {"host", "port", "user", "database", "tls-fingerprint"}) {
        const QString name = QString::fromLatin1(key);
        if (args.values.contains(name)) {
            values.insert(name, args.value(name));
        }
    }
    if (args.values.contains(QStringLiteral("password-file"))) {
        values.insert(
            QStringLiteral("password"),
            firstLineOf(args.value(QStringLiteral("password-file")), QStringLiteral("password")));
    }
    ConnectionSettings settings;
    settings.host = values.value(QStringLiteral("host"));
    const QString port = values.value(QStringLiteral("port"));
    // Checked on the winning value, so a bad port in the file doesn't matter when --port replaces
    // it.
    settings.port = port.isEmpty() ? 0 : portNumber(port);
    settings.user = values.value(QStringLiteral("user"));
    settings.password = values.value(QStringLiteral("password"));
    settings.database = values.value(QStringLiteral("database"));
    settings.tlsFingerprint = values.value(QStringLiteral("tls-fingerprint"));
    return settings;
}

} // namespace tovalin::admin
