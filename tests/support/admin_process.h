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

class TestDatabase;

// This process's environment with the operator's connection to the test
// database (TLS pinned) and a settings folder of the test's own.
QProcessEnvironment adminEnvironment(const TestDatabase& database, const QString& configHome);

} // namespace tovalin::test
