#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tovalin::test {

struct AdminRun {
    int exitCode = -1; // -1: crashed or did not finish
    QString out;
    QString err;
};

// Runs the tovalin-admin program at path with the arguments and environment,
// its standard input the given bytes, and waits up to a minute.
AdminRun runAdmin(const QString& path, const QStringList& arguments,
                  const QProcessEnvironment& environment, const QByteArray& input = {});

} // namespace tovalin::test
