#include "admin_process.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace tovalin::test {

AdminRun runAdmin(const QString& path, const QStringList& arguments,
                  const QProcessEnvironment& environment, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(path, arguments);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000)) << arguments.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace tovalin::test
