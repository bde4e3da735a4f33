/*
 * Runs the admin console on standard output and standard error, without the program name among its
 * arguments, and returns its exit code.
 */
#include "commands.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return tovalin::admin::runConsole(app.arguments().mid(1), out, err);
}
