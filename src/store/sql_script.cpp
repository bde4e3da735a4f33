/*
 * Splits a script into statements line by line, gathering lines until one ends in the current
 * delimiter. The delimiter is stripped, and DELIMITER lines switch it without becoming part of a
 * statement.
 */
#include "sql_script.h"

namespace tovalin::db {

QStringList scriptStatements(const QString& script) {
    QStringList statements;
    QString delimiter = QStringLiteral(";");
    QString current;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("DELIMITER "), Qt::CaseInsensitive)) {
            // "DELIMITER //" leaves "//" after its first ten characters.
            delimiter = trimmed.mid(10).trimmed();
            continue;
        }
        current += line + QLatin1Char('\n');
        // Only line ends are looked at, so "a; b;" on one line stays one statement, and a ";"
        // inside a body is kept while the delimiter is "//".
        if (trimmed.endsWith(delimiter)) {
            current = current.trimmed();
            current.chop(delimiter.size());
            statements << current;
            current.clear();
        }
    }
    // A last statement without its delimiter is trimmed like the others.
    current = current.trimmed();
    if (!current.isEmpty()) {
        statements << current;
    }
    return statements;
}

} // namespace tovalin::db
