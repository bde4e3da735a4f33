#include "db.h"

#include "base/gbk.h"
#include "store/mariadb.h"
#include "store/nodes.h"

#include <QCryptographicHash>
#include <atomic>
#include <cstring>
#include <errmsg.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace tovalin::db {

namespace {

std::mutex initLock;
std::atomic<int> liveConnections{0};

const char* cString(const QByteArray& bytes) {
    return bytes.isEmpty() ? nullptr : bytes.constData();
}

// The client library sets itself up in the first mysql_init, which must not
// race; connecting needs no lock, so threads never wait for each other's
// handshakes.
MYSQL* newHandle() {
    std::lock_guard<std::mutex> guard(initLock);
    const MariaDb& library = mariaDb();
    return library.ok() ? library.init(nullptr) : nullptr;
}

} // namespace

DbConnection::~DbConnection() {
    if (handle_) {
        mariaDb().close(handle_);
        --liveConnections;
    }
}

void DbConnection::setNode(std::shared_ptr<NodeList> nodes, int index) {
    nodes_ = std::move(nodes);
    node_ = index;
}

void DbConnection::leaveNode() const {
    if (nodes_) {
        nodes_->leave(node_);
    }
}

QString lastError(DbConnection* db) {
    return db ? QString::fromUtf8(mariaDb().error(db->handle())) : QString();
}

bool useCharacterSet(DbConnection* db, const char* name) {
    if (!db) {
        return false;
    }
    dropPendingResult(db);
    return mariaDb().set_character_set(db->handle(), name) == 0;
}

int openConnectionCount() {
    return liveConnections.load();
}

namespace {

// A pinned certificate, once a connection has shown it, is the only CA of the
// later connections pinned to it: the client library then reads no system
// certificate store (most of a connect's time) and still compares the pin
// before anything is authenticated. One in-memory file per pin, kept for the
// life of the process.
class PinnedAnchors {
public:
    // The CA file for the pin; empty while none is known or when the
    // certificate cannot be its own anchor.
    QByteArray file(const QByteArray& pin) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto known = files_.find(normal(pin));
        return known == files_.end() ? QByteArray() : known->second;
    }

    // The certificate a connection pinned to this pin was shown, unless the
    // pin is known already.
    void learn(const QByteArray& pin, const QByteArray& certificate) {
        const QByteArray key = normal(pin);
        if (certificate.isEmpty() ||
            QCryptographicHash::hash(certificate, QCryptographicHash::Sha1).toHex().toUpper() !=
                key) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (files_.count(key)) {
            return;
        }
        const int fd = memfd_create("tovalin-pinned-certificate", MFD_CLOEXEC);
        if (fd < 0) {
            return;
        }
        QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
        const QByteArray base64 = certificate.toBase64();
        for (qsizetype at = 0; at < base64.size(); at += 64) {
            pem += base64.mid(at, 64) + '\n';
        }
        pem += "-----END CERTIFICATE-----\n";
        if (::write(fd, pem.constData(), static_cast<size_t>(pem.size())) != pem.size()) {
            ::close(fd);
            return;
        }
        files_[key] = "/proc/self/fd/" + QByteArray::number(fd);
    }

    // The certificate is not accepted as its own anchor (issued by a CA,
    // expired, not for servers): the pin alone decides, as it did before.
    void cannotAnchor(const QByteArray& pin) {
        std::lock_guard<std::mutex> guard(lock_);
        files_[normal(pin)] = QByteArray();
    }

private:
    static QByteArray normal(const QByteArray& pin) {
        QByteArray key = pin.toUpper();
        return key.replace(':', QByteArray());
    }

    std::mutex lock_;
    std::map<QByteArray, QByteArray> files_;
};

PinnedAnchors& pinnedAnchors() {
    static PinnedAnchors anchors;
    return anchors;
}

// One handshake; on failure the handle is closed and its error number kept.
MYSQL* attempt(const QByteArray& host, const QByteArray& user, const QByteArray& password,
               const QByteArray& database, int port, const ConnectOptions& options,
               const QByteArray& anchor, unsigned int& error) {
    error = 0;
    MYSQL* handle = newHandle();
    if (!handle) {
        return nullptr;
    }
    // GBK on the client side makes the escaping of quoteValue multibyte-aware.
    mariaDb().optionsv(handle, MYSQL_SET_CHARSET_NAME, "gbk");
    unsigned int timeout = static_cast<unsigned int>(options.timeoutSeconds);
    mariaDb().optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mariaDb().optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mariaDb().optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    // Only plugins that never hand the password over as it is: a server (or
    // whoever answers in its place) asking for mysql_clear_password or dialog
    // gets no password.
    bool secured = mariaDb().optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH,
                                      "mysql_native_password,client_ed25519,"
                                      "caching_sha2_password,sha256_password") == 0;
    // Asks for TLS; this library still goes on in plain text when the server
    // offers none. A fingerprint makes TLS required and pins the certificate
    // before anything is authenticated.
    my_bool tls = 1;
    secured = secured && mariaDb().optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &tls) == 0;
    const QByteArray fingerprint = options.tlsFingerprint.toLatin1();
    if (!fingerprint.isEmpty()) {
        secured = secured &&
                  mariaDb().optionsv(handle, MARIADB_OPT_TLS_PEER_FP, fingerprint.constData()) == 0;
    }
    if (!anchor.isEmpty()) {
        secured = secured && mariaDb().optionsv(handle, MYSQL_OPT_SSL_CA, anchor.constData()) == 0;
    }
    if (!secured) {
        mariaDb().close(handle);
        return nullptr;
    }
    if (!mariaDb().real_connect(handle, cString(host), cString(user), cString(password),
                                cString(database), port > 0 ? static_cast<unsigned int>(port) : 0,
                                nullptr, 0)) {
        error = mariaDb().error_number(handle);
        mariaDb().close(handle);
        return nullptr;
    }
    return handle;
}

} // namespace

Connection connect(const QString& host, const QString& user, const QString& password,
                   const QString& database, int port, ConnectOptions options) {
    const QByteArray h = toGbk(host), u = toGbk(user), p = toGbk(password), d = toGbk(database);
    const QByteArray pin = options.tlsFingerprint.toLatin1();
    const QByteArray anchor = pin.isEmpty() ? QByteArray() : pinnedAnchors().file(pin);
    unsigned int error = 0;
    MYSQL* handle = attempt(h, u, p, d, port, options, anchor, error);
    if (!handle && !anchor.isEmpty() && error == CR_SSL_CONNECTION_ERROR) {
        // Refused by the anchor: a server showing another certificate, or one
        // the pinned certificate does not verify as a CA would. The pin alone
        // tells them apart.
        handle = attempt(h, u, p, d, port, options, QByteArray(), error);
        if (handle) {
            pinnedAnchors().cannotAnchor(pin);
        }
    } else if (handle && !pin.isEmpty() && anchor.isEmpty()) {
        pinnedAnchors().learn(pin, peerCertificate(handle));
    }
    if (!handle) {
        return nullptr;
    }
    ++liveConnections;
    return std::make_unique<DbConnection>(handle);
}

bool execute(DbConnection* db, const QByteArray& statement) {
    if (!db) {
        return false;
    }
    dropPendingResult(db);
    if (mariaDb().real_query(db->handle(), statement.constData(),
                             static_cast<unsigned long>(statement.size())) != 0) {
        return false;
    }
    db->resultPending = mariaDb().field_count(db->handle()) > 0;
    return true;
}

void dropPendingResult(DbConnection* db) {
    if (db->resultPending) {
        mariaDb().free_result(mariaDb().store_result(db->handle()));
        db->resultPending = false;
    }
}

bool execute(DbConnection* db, const QString& statement) {
    return execute(db, toGbk(statement));
}

Records storeResult(DbConnection* db) {
    if (!db) {
        return nullptr;
    }
    if (!db->resultPending) {
        return nullptr;
    }
    db->resultPending = false;
    MYSQL_RES* result = mariaDb().store_result(db->handle());
    if (!result) {
        return nullptr;
    }
    const unsigned int fieldCount = mariaDb().num_fields(result);
    MYSQL_FIELD* fields = mariaDb().fetch_fields(result);
    QList<QByteArray> names;
    names.reserve(fieldCount);
    for (unsigned int i = 0; i < fieldCount; ++i) {
        names.append(QByteArray(fields[i].name, static_cast<qsizetype>(fields[i].name_length)));
    }
    std::vector<RecordSet::Row> rows;
    rows.reserve(static_cast<size_t>(mariaDb().num_rows(result)));
    while (MYSQL_ROW row = mariaDb().fetch_row(result)) {
        unsigned long* lengths = mariaDb().fetch_lengths(result);
        RecordSet::Row values(fieldCount);
        for (unsigned int i = 0; i < fieldCount; ++i) {
            if (row[i]) {
                values[i] = QByteArray(row[i], static_cast<qsizetype>(lengths[i]));
            }
        }
        rows.push_back(std::move(values));
    }
    mariaDb().free_result(result);
    return std::make_unique<RecordSet>(std::move(names), std::move(rows));
}

QString selectStatement(const QString& table, const QString& fields, const QString& condition,
                        const QString& order) {
    QString statement = QStringLiteral("select ") + fields + QStringLiteral(" from ") + table;
    if (!condition.isEmpty()) {
        statement += QStringLiteral(" where ") + condition;
    }
    if (!order.isEmpty()) {
        statement += QStringLiteral(" order by ") + order;
    }
    return statement;
}

QString insertStatement(const QString& table, const QString& assignments) {
    return QStringLiteral("insert into ") + table + QStringLiteral(" set ") + assignments;
}

QString updateStatement(const QString& table, const QString& assignments,
                        const QString& condition) {
    QString statement = QStringLiteral("update ") + table + QStringLiteral(" set ") + assignments;
    if (!condition.isEmpty()) {
        statement += QStringLiteral(" where ") + condition;
    }
    return statement;
}

Records findRecords(DbConnection* db, const QString& table, const QString& fields,
                    const QString& condition, const QString& order) {
    if (!execute(db, selectStatement(table, fields, condition, order))) {
        return nullptr;
    }
    return storeResult(db);
}

bool insertRecord(DbConnection* db, const QString& table, const QString& assignments) {
    return execute(db, insertStatement(table, assignments));
}

bool updateRecords(DbConnection* db, const QString& table, const QString& assignments,
                   const QString& condition) {
    return execute(db, updateStatement(table, assignments, condition));
}

namespace {

const RecordSet::Row* cursorRow(const RecordSet* records) {
    const auto& rows = records->rows();
    if (rows.empty()) {
        return nullptr;
    }
    const qint64 count = static_cast<qint64>(rows.size());
    const qint64 at = records->cursor >= count ? count - 1 : std::max<qint64>(records->cursor, 0);
    return &rows[static_cast<size_t>(at)];
}

bool readAt(const RecordSet* records, qsizetype index, QByteArray& value) {
    if (!records || index < 0 || index >= records->fieldNames().size()) {
        return false;
    }
    const RecordSet::Row* row = cursorRow(records);
    if (!row) {
        return false;
    }
    const auto& field = (*row)[static_cast<size_t>(index)];
    if (!field) {
        value.clear();
        return true;
    }
    const qsizetype zero = field->indexOf('\0');
    value = zero < 0 ? *field : field->left(zero);
    return true;
}

} // namespace

bool readFieldBytes(const RecordSet* records, const QByteArray& name, QByteArray& value) {
    if (!records) {
        return false;
    }
    return readAt(records, records->fieldNames().indexOf(name), value);
}

bool readFieldBytes(const RecordSet* records, int index, QByteArray& value) {
    return readAt(records, index, value);
}

bool readField(const RecordSet* records, const QString& name, QString& value) {
    QByteArray bytes;
    if (!readFieldBytes(records, toGbk(name), bytes)) {
        return false;
    }
    value = fromGbk(bytes);
    return true;
}

bool readField(const RecordSet* records, int index, QString& value) {
    QByteArray bytes;
    if (!readFieldBytes(records, index, bytes)) {
        return false;
    }
    value = fromGbk(bytes);
    return true;
}

QString fieldText(const RecordSet* records, const QString& name) {
    QString value;
    readField(records, name, value);
    return value;
}

qint64 recordCount(const RecordSet* records) {
    return records ? static_cast<qint64>(records->rows().size()) : 0;
}

bool nextRecord(RecordSet* records) {
    if (!records || records->cursor >= recordCount(records)) {
        return false;
    }
    ++records->cursor;
    return true;
}

bool seekRecord(RecordSet* records, qint64 index) {
    if (!records || index < 0 || index >= recordCount(records)) {
        return false;
    }
    records->cursor = index;
    return true;
}

bool firstRecord(RecordSet* records) {
    if (!records) {
        return false;
    }
    records->cursor = 0;
    return true;
}

bool lastRecord(RecordSet* records) {
    if (!records) {
        return false;
    }
    const qint64 count = recordCount(records);
    records->cursor = count > 0 ? count - 1 : 0;
    return true;
}

namespace {

// Escaping for a GBK session, or byte by byte for a UTF-8 one (where no
// byte of a longer character is a quote or a backslash). In GBK a lead byte
// without a valid trail byte is escaped too: left bare, the server would pair
// it with the backslash that escapes the next quote and end the literal early.
QByteArray escapeFor(const QByteArray& value, bool gbk) {
    QByteArray out;
    out.reserve(value.size() * 2);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (!gbk && c >= 0x80) {
            out.append(static_cast<char>(c));
            continue;
        }
        if (c >= 0x81 && c <= 0xFE && i + 1 < value.size()) {
            const auto t = static_cast<unsigned char>(value[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) {
                out.append(value[i]).append(value[i + 1]);
                ++i;
                continue;
            }
        }
        if (c >= 0x81 && c <= 0xFE) {
            out.append('\\').append(static_cast<char>(c));
            continue;
        }
        switch (c) {
        case 0:
            out.append("\\0");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\'':
            out.append("\\'");
            break;
        case '"':
            out.append("\\\"");
            break;
        case 0x1A:
            out.append("\\Z");
            break;
        default:
            out.append(static_cast<char>(c));
        }
    }
    return out;
}

// Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so the
// only escape is a doubled quote.
QByteArray doubleQuotes(const QByteArray& value) {
    QByteArray out = value;
    return out.replace('\'', QByteArray("''"));
}

bool backslashesAreText(DbConnection* db) {
    unsigned int status = 0;
    return db &&
           mariaDb().get_infov(db->handle(), MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
           (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

// Whether the client library sends in GBK, the connections' own set;
// useCharacterSet may have moved it to UTF-8.
bool gbkSession(DbConnection* db) {
    const char* name = db ? mariaDb().character_set_name(db->handle()) : nullptr;
    return !name || qstrncmp(name, "utf8", 4) != 0;
}

} // namespace

QByteArray quoteValueBytes(DbConnection* db, const QByteArray& value) {
    const QByteArray escaped =
        backslashesAreText(db) ? doubleQuotes(value) : escapeFor(value, gbkSession(db));
    return '\'' + escaped + '\'';
}

QString quoteValue(DbConnection* db, const QString& value) {
    return fromGbk(quoteValueBytes(db, toGbk(value)));
}

} // namespace tovalin::db
