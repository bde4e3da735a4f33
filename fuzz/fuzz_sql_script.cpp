// The SQL script splitter: a script written from statements, with DELIMITER
// lines between them, splits back into exactly those statements; any script
// splits into pieces that each stand in the script as they are.
#include "fuzz_support.h"
#include "store/sql_script.h"

using namespace tovalin;
using tovalin::fuzz::text;

namespace {

const QString kDelimiters[] = {
    QStringLiteral(";"),  QStringLiteral("$$"), QStringLiteral("//"),
    QStringLiteral(";;"), QStringLiteral("|"),  QStringLiteral("GO"),
};

QString blanks(FuzzedDataProvider& in) {
    static const QString kinds[] = {QString(), QStringLiteral(" "), QStringLiteral("\t"),
                                    QStringLiteral("\r"), QStringLiteral("  \t ")};
    return kinds[in.ConsumeIntegralInRange<size_t>(0, std::size(kinds) - 1)];
}

// A statement of one or more lines that the script form can hold: no line ends
// in the delimiter or starts a DELIMITER command, and it is not blank.
QString statement(FuzzedDataProvider& in, const QString& delimiter) {
    QStringList lines;
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < count; ++i) {
        QString line = text(in, 24);
        line.remove(QLatin1Char('\n'));
        while (line.trimmed().endsWith(delimiter)) {
            line.chop(1);
        }
        if (line.trimmed().startsWith(QLatin1String("DELIMITER "), Qt::CaseInsensitive)) {
            line.prepend(QLatin1Char('x'));
        }
        lines << line;
    }
    const QString s = lines.join(QLatin1Char('\n')).trimmed();
    return s.isEmpty() ? QStringLiteral("SELECT 1") : s;
}

void checkWritten(FuzzedDataProvider& in) {
    QStringList statements;
    QString script;
    QString delimiter = QStringLiteral(";");
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
            delimiter =
                kDelimiters[in.ConsumeIntegralInRange<size_t>(0, std::size(kDelimiters) - 1)];
            script +=
                blanks(in) +
                (in.ConsumeBool() ? QStringLiteral("DELIMITER ") : QStringLiteral("delimiter ")) +
                delimiter + blanks(in) + QLatin1Char('\n');
        }
        const QString s = statement(in, delimiter);
        statements << s;
        script += blanks(in) + s;
        // The last statement may go without its delimiter, as a script's end.
        if (i + 1 < count || in.ConsumeBool()) {
            script += delimiter + blanks(in);
        }
        script += in.ConsumeBool() ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }
    FUZZ_CHECK(db::scriptStatements(script) == statements);
}

// Every piece stands in the script as it is, once the DELIMITER lines are left out.
void checkAny(const QString& script) {
    QString statementLines;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("DELIMITER "), Qt::CaseInsensitive)) {
            statementLines += line + QLatin1Char('\n');
        }
    }
    for (const QString& piece : db::scriptStatements(script)) {
        FUZZ_CHECK(statementLines.contains(piece));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::mode(data, size, 2) == 0) {
        checkAny(QString::fromUtf8(fuzz::rest(data, size)));
    } else {
        FuzzedDataProvider in = fuzz::after(data, size);
        checkWritten(in);
    }
    return 0;
}
