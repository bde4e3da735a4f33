#pragma once

#include "store/db.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QTextStream;

namespace tovalin::admin {

// A refusal: one line on stderr and a non-zero exit, nothing changed.
struct AdminError {
    QString message;
};
[[noreturn]] void fail(const QString& message);

// One command line: the words (command and operands) and the options.
struct Arguments {
    QStringList words;
    QHash<QString, QString> values;
    QSet<QString> flags;

    bool has(const QString& name) const { return values.contains(name) || flags.contains(name); }
    QString value(const QString& name) const { return values.value(name); }
};

// Options that take a value; every other option is a flag.
bool takesValue(const QString& option);
Arguments parseArguments(const QStringList& arguments);

struct ConnectionSettings {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
    // SHA-1 fingerprint of the server's certificate; empty: unverified TLS.
    QString tlsFingerprint;
};

class Console;

// What a command works with: its options, the terminal and the board database.
class Admin {
public:
    Admin(const Arguments& arguments, Console& console, ConnectionSettings settings);
    ~Admin();

    const Arguments& args;
    Console& console;
    const ConnectionSettings settings;

    bool json() const { return args.flags.contains(QStringLiteral("json")); }
    // The board database in the GBK session the client uses.
    db::DbConnection* board();
    // The server without a database chosen, in a UTF-8 session for the scripts.
    db::DbConnection* server();
    void dropBoardConnection();

private:
    db::Connection board_;
    db::Connection server_;
};

} // namespace tovalin::admin
