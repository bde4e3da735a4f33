#pragma once

#include <QList>
#include <QString>
#include <QTextStream>
#include <QVariant>

namespace tovalin::admin {

// One named value of what a command shows: key for --json, label for people.
struct Field {
    QString key;
    QString label;
    QVariant value;
};
using Record = QList<Field>;

// The terminal: UTF-8 tables for people, JSON for scripts, lines from stdin.
// Values and sentences come out with their control characters escaped, so a
// player's text cannot drive the operator's terminal.
class Console {
public:
    Console(QTextStream& out, QTextStream& err) : out(out), err(err) {}

    void setJson(bool json) { json_ = json; }
    // One thing: label and value lines, or a JSON object.
    void record(const Record& fields);
    // Many: a table with the labels as headers, or a JSON array of objects.
    void list(const QList<Record>& rows, const QStringList& labels);
    // A change made: the sentence for people, the details for scripts.
    void done(const QString& sentence, const Record& details);
    // The next line of stdin without its line ending; fails at the end.
    QString readLine(const QString& what);

    QTextStream& out;
    QTextStream& err;

private:
    bool json_ = false;
};

// Terminal columns the text takes: wide (CJK) characters count 2.
int displayWidth(const QString& text);

} // namespace tovalin::admin
