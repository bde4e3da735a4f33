/*
 * Runs the admin program as a child process for tests and collects its exit code and output. A
 * test builds the child's variables with adminEnvironment() and passes them to runAdmin(), which
 * blocks until the child ends or the wait runs out.
 */
#include "admin_process.h"

#include "test_db.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace tovalin::test {

AdminRun runAdmin(const QString& path, const QStringList& arguments,
                  const QProcessEnvironment& environment, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(path, arguments);
    p.write(input);
    // The channel closes once the queued input is written, so a child reading standard input to
    // its end sees end of file instead of waiting for more.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000)) << arguments.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QProcessEnvironment adminEnvironment(const TestDatabase& database, const QString& configHome) {
    // Starting from the inherited environment keeps variables such as PATH; insert() replaces a
    // value of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVALIN_ADMIN_HOST", database.host());
    env.insert("TOVALIN_ADMIN_PORT", QString::number(database.port()));
    env.insert("TOVALIN_ADMIN_USER", database.user());
    env.insert("TOVALIN_ADMIN_PASSWORD", database.password());
    env.insert("TOVALIN_ADMIN_DATABASE", database.name());
    env.insert("TOVALIN_ADMIN_TLS_FINGERPRINT", database.tlsFingerprint());
    env.insert("XDG_CONFIG_HOME", configHome);
    return env;
}

} // namespace tovalin::test
