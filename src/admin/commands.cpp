/*
 * Turns a command line into one call of a command's function and an exit status. runConsole parses
 * the words, picks the command, checks options and operands against its entry, and only then
 * resolves the connection and calls run. So help and usage mistakes are dealt with before the
 * settings file is read. A fail() in a handler ends at the one catch, which prints the message and
 * makes the status 1.
 */
#include "commands.h"

#include "connection_settings.h"
#include "visible_text.h"

namespace tovalin::admin {

namespace {

// Closes each help text. The names here have to agree with kConnectionOptions and with the
// variables in resolveConnection.
const char* const kConnectionHelp =
    "Connection (flags win over the environment, which wins over the settings file):\n"
    "  --host HOST            TOVALIN_ADMIN_HOST      host = ...\n"
    "  --port PORT            TOVALIN_ADMIN_PORT      port = ...\n"
    "  --user USER            TOVALIN_ADMIN_USER      user = ...\n"
    "  --password-file FILE   TOVALIN_ADMIN_PASSWORD  password = ...\n"
    "  --database NAME        TOVALIN_ADMIN_DATABASE  database = ...\n"
    "  --tls-fingerprint FP   TOVALIN_ADMIN_TLS_FINGERPRINT  tls-fingerprint = ...\n"
    "                         SHA-1 fingerprint of the server's certificate (hex): TLS is\n"
    "                         then required and the server verified; without it TLS is\n"
    "                         used unverified when the server offers it.\n"
    "Passwords are never sent in clear text (mysql_clear_password, dialog are refused).\n"
    "Settings file: $XDG_CONFIG_HOME/tovalin/admin.ini (default ~/.config/tovalin/admin.ini),\n"
    "key = value lines; refused unless only its owner may read it (chmod 600).\n"
    "A password is never taken as an argument: it would show in the process list.\n"
    "  --json                 print JSON instead of tables\n"
    "  --help                 this help, or a command's with COMMAND --help\n";

// The order here is the order of the overview. findCommand returns a pointer into this list, so
// the caller has to keep the list alive.
QList<Command> allCommands() {
    return boardCommands() + settingsCommands() + accountCommands() + entryCommands() +
           checkCommands();
}

// Compares whole words, and an empty prefix matches everything. findCommand asks whether the typed
// words begin with a command's path; for groups the question is turned round.
bool startsWith(const QStringList& words, const QStringList& prefix) {
    if (words.size() < prefix.size()) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (words[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The command named by the longest prefix of the words.
const Command* findCommand(const QList<Command>& commands, const QStringList& words) {
    // "entries remove 7" matches the path "entries remove" and leaves 7 as an operand. With equal
    // lengths the first match stays.
    const Command* best = nullptr;
    for (const Command& c : commands) {
        if (startsWith(words, c.path) && (!best || c.path.size() > best->path.size())) {
            best = &c;
        }
    }
    return best;
}

void printOverview(QTextStream& out, const QList<Command>& commands, const QStringList& group) {
    out << "Usage: tovalin-admin [connection options] COMMAND [arguments] [--json]\n\n"
        << "The operator console of a Tovalin board database.\n\nCommands:\n";
    // Measured over all commands, so the summaries start at the same column when only one group is
    // listed.
    int width = 0;
    for (const Command& c : commands) {
        width = std::max(width, static_cast<int>(c.path.join(QLatin1Char(' ')).size()));
    }
    for (const Command& c : commands) {
        if (startsWith(c.path, group)) {
            out << "  " << c.path.join(QLatin1Char(' ')).leftJustified(width) << "  " << c.summary
                << '\n';
        }
    }
    out << "\nSee tovalin-admin COMMAND --help for a command's arguments.\n\n" << kConnectionHelp;
}

void printCommandHelp(QTextStream& out, const Command& c) {
    out << "Usage: tovalin-admin " << c.usage << "\n\n" << c.summary << '\n';
    if (!c.help.isEmpty()) {
        out << '\n' << c.help << '\n';
    }
    out << '\n' << kConnectionHelp;
}

// Accepted with each command, so commands don't list them in their own options.
const QStringList kConnectionOptions{QStringLiteral("host"),     QStringLiteral("port"),
                                     QStringLiteral("user"),     QStringLiteral("password-file"),
                                     QStringLiteral("database"), QStringLiteral("json"),
                                     QStringLiteral("help"),     QStringLiteral("tls-fingerprint")};

} // namespace

// Returns 0 for success or for help that was asked for, 1 for an AdminError, and 2 when the words
// name only a group and help wasn't asked for.
int runConsole(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    Console console(out, err);
    try {
        const Arguments args = parseArguments(arguments);
        const QList<Command> commands = allCommands();
        const Command* command = findCommand(commands, args.words);
        const bool help = args.flags.contains(QStringLiteral("help"));
        if (!command) {
            // No words at all count as a group too, as the empty prefix matches: a bare call
            // prints the full overview to err, and --help alone prints it to out.
            const bool group = std::any_of(commands.begin(), commands.end(), [&](const Command& c) {
                return startsWith(c.path, args.words);
            });
            if (group) {
                // "tovalin-admin account" lists the account commands.
                printOverview(help ? out : err, commands, args.words);
                return help ? 0 : 2;
            }
            fail(QStringLiteral("unknown command \"%1\"; see tovalin-admin --help")
                     .arg(args.words.join(QLatin1Char(' '))));
        }
        if (help) {
            printCommandHelp(out, *command);
            return 0;
        }
        // Options with a value and flags are kept apart, so both are gone through. Help has
        // returned by now and skips this check.
        for (const QString& name : args.values.keys() + args.flags.values()) {
            if (!kConnectionOptions.contains(name) && !command->options.contains(name)) {
                fail(QStringLiteral("%1 takes no option --%2")
                         .arg(command->path.join(QLatin1Char(' ')), name));
            }
        }
        const QStringList operands = args.words.mid(command->path.size());
        // "entries find a b" has two operands where one is allowed and gets the usage line. After
        // this the handlers can read the operands they require.
        if (operands.size() < command->minOperands || operands.size() > command->maxOperands) {
            fail(QStringLiteral("usage: tovalin-admin %1").arg(command->usage));
        }
        console.setJson(args.flags.contains(QStringLiteral("json")));
        Admin admin(args, console, resolveConnection(args));
        command->run(admin, operands);
        out.flush();
        return 0;
    } catch (const AdminError& error) {
        // Output already written goes out first, so the error follows it on a shared terminal. The
        // error is plain text even with --json.
        out.flush();
        err << "tovalin-admin: " << visibleText(error.message) << '\n';
        err.flush();
        return 1;
    }
}

} // namespace tovalin::admin
