#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct st_mysql;

namespace tovalin::db {

class NodeList;

// One open client connection; closed when the owner lets it go.
class DbConnection {
public:
    explicit DbConnection(st_mysql* handle) : handle_(handle) {}
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    st_mysql* handle() const { return handle_; }
    // A statement's result that nobody stored yet; dropped before the next one.
    bool resultPending = false;
    // The random value the database holds for this connection alone (64 hex
    // digits; empty until it answered one): secrets and session calls are
    // bound to it, so a statement read elsewhere holds on no other connection.
    QByteArray nonce;
    // Writes in a row this connection answered with a failure of the server's
    // own (not a conflict): a node whose table or trigger broke answers so.
    int failedWrites = 0;

    // The node of the process's list this connection is on; -1 for one
    // opened by address alone.
    void setNode(std::shared_ptr<NodeList> nodes, int index);
    int node() const { return node_; }
    // The connection was lost: the process moves on from its node.
    void leaveNode() const;

private:
    st_mysql* handle_;
    std::shared_ptr<NodeList> nodes_;
    int node_ = -1;
};

// The whole result of one query, fetched at once, with a row cursor.
class RecordSet {
public:
    using Row = std::vector<std::optional<QByteArray>>;
    RecordSet(QList<QByteArray> fieldNames, std::vector<Row> rows)
        : fieldNames_(std::move(fieldNames)), rows_(std::move(rows)) {}

    const QList<QByteArray>& fieldNames() const { return fieldNames_; }
    const std::vector<Row>& rows() const { return rows_; }
    qint64 cursor = 0;

private:
    QList<QByteArray> fieldNames_;
    std::vector<Row> rows_;
};

using Connection = std::unique_ptr<DbConnection>;
using Records = std::unique_ptr<RecordSet>;

struct ConnectOptions {
    int timeoutSeconds = 10;
    // The SHA-1 fingerprint of the server's certificate (hex, colons allowed).
    // Given, TLS is required and the certificate must be this one; empty, TLS
    // is used when the server offers it, unverified.
    QString tlsFingerprint;
};

// Empty texts are handed to the client library as absent, port 0 as default.
// Authentication that would send the password in clear text is refused.
Connection connect(const QString& host, const QString& user, const QString& password,
                   const QString& database, int port, ConnectOptions options = {});

bool execute(DbConnection* db, const QByteArray& statement);
// Frees a result the last statement left unread, so the next one may be sent.
void dropPendingResult(DbConnection* db);
bool execute(DbConnection* db, const QString& statement);
Records storeResult(DbConnection* db);

Records findRecords(DbConnection* db, const QString& table, const QString& fields,
                    const QString& condition, const QString& order);
bool insertRecord(DbConnection* db, const QString& table, const QString& assignments);
bool updateRecords(DbConnection* db, const QString& table, const QString& assignments,
                   const QString& condition);

// The statement texts the three builders send.
QString selectStatement(const QString& table, const QString& fields, const QString& condition,
                        const QString& order);
QString insertStatement(const QString& table, const QString& assignments);
QString updateStatement(const QString& table, const QString& assignments, const QString& condition);

// Reads the row at the cursor (the last row when past the end) without moving it.
// On failure the variable keeps its contents.
bool readFieldBytes(const RecordSet* records, const QByteArray& name, QByteArray& value);
bool readFieldBytes(const RecordSet* records, int index, QByteArray& value);
bool readField(const RecordSet* records, const QString& name, QString& value);
bool readField(const RecordSet* records, int index, QString& value);

// The field's text at the cursor, or the empty text when it cannot be read.
QString fieldText(const RecordSet* records, const QString& name);

qint64 recordCount(const RecordSet* records);
bool nextRecord(RecordSet* records);
bool seekRecord(RecordSet* records, qint64 index);
bool firstRecord(RecordSet* records);
bool lastRecord(RecordSet* records);

// A quoted SQL literal, escaped in the connection's character set (GBK, or
// UTF-8 after useCharacterSet).
QByteArray quoteValueBytes(DbConnection* db, const QByteArray& value);
QString quoteValue(DbConnection* db, const QString& value);

// The server's or client library's message for the connection's last failure.
QString lastError(DbConnection* db);

// Changes the session's character set (gbk, or utf8mb4) the way the client
// library knows of, so that quoteValueBytes escapes for it; after a SET NAMES
// statement it would still escape for the old one.
bool useCharacterSet(DbConnection* db, const char* name);

// Number of connections this process holds open right now.
int openConnectionCount();

} // namespace tovalin::db
