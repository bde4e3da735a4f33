#pragma once

#include "admin.h"
#include "console.h"

namespace tovalin::admin {

// One command: the words that name it, its usage and help, the options it
// takes besides the connection's, and what it does with its operands.
struct Command {
    QStringList path;
    QString usage;
    QString summary;
    QString help;
    QStringList options;
    int minOperands = 0;
    int maxOperands = 0;
    void (*run)(Admin& admin, const QStringList& operands) = nullptr;
};

QList<Command> boardCommands();
QList<Command> settingsCommands();
QList<Command> accountCommands();
QList<Command> entryCommands();
QList<Command> checkCommands();

// Runs a command line; the exit status.
int runConsole(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tovalin::admin
