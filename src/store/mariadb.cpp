/*
 * Fills a table of function pointers from the MariaDB client library at run time, and reads a
 * server's TLS certificate through the same connection. A first call to mariaDb() runs load(),
 * which resolves each pointer by name and keeps the table only when ok() finds it complete.
 * peerCertificate() asks that table which TLS library is in use before it reaches into the
 * connection's internals, then uses a second, smaller table of OpenSSL functions to copy the
 * certificate out.
 */
#include "mariadb.h"

#include "base/run_time_library.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

// The connection's TLS state is reached through the library's own plugin
// headers, which expect these two from its build.
using uchar = unsigned char;
#define HAVE_TLS
#include <ma_pvio.h>

namespace tovalin::db {

namespace {

MariaDb load() {
    MariaDb m;
    // The pointers are used long after this local object is gone, so they rely on the library
    // staying loaded.
    const RunTimeLibrary library("libmariadb.so.3");
    library.resolve("mariadb_get_infov", m.get_infov);
    library.resolve("mysql_affected_rows", m.affected_rows);
    library.resolve("mysql_character_set_name", m.character_set_name);
    library.resolve("mysql_close", m.close);
    library.resolve("mysql_errno", m.error_number);
    library.resolve("mysql_error", m.error);
    library.resolve("mysql_fetch_fields", m.fetch_fields);
    library.resolve("mysql_fetch_lengths", m.fetch_lengths);
    library.resolve("mysql_fetch_row", m.fetch_row);
    library.resolve("mysql_field_count", m.field_count);
    library.resolve("mysql_free_result", m.free_result);
    library.resolve("mysql_init", m.init);
    library.resolve("mysql_next_result", m.next_result);
    library.resolve("mysql_num_fields", m.num_fields);
    library.resolve("mysql_num_rows", m.num_rows);
    library.resolve("mysql_optionsv", m.optionsv);
    library.resolve("mysql_real_connect", m.real_connect);
    library.resolve("mysql_real_query", m.real_query);
    library.resolve("mysql_set_character_set", m.set_character_set);
    library.resolve("mysql_stmt_affected_rows", m.stmt_affected_rows);
    library.resolve("mysql_stmt_attr_set", m.stmt_attr_set);
    library.resolve("mysql_stmt_bind_param", m.stmt_bind_param);
    library.resolve("mysql_stmt_bind_result", m.stmt_bind_result);
    library.resolve("mysql_stmt_close", m.stmt_close);
    library.resolve("mysql_stmt_errno", m.stmt_errno);
    library.resolve("mysql_stmt_error", m.stmt_error);
    library.resolve("mysql_stmt_execute", m.stmt_execute);
    library.resolve("mysql_stmt_fetch", m.stmt_fetch);
    library.resolve("mysql_stmt_field_count", m.stmt_field_count);
    library.resolve("mysql_stmt_free_result", m.stmt_free_result);
    library.resolve("mysql_stmt_init", m.stmt_init);
    library.resolve("mysql_stmt_next_result", m.stmt_next_result);
    library.resolve("mysql_stmt_prepare", m.stmt_prepare);
    library.resolve("mysql_stmt_result_metadata", m.stmt_result_metadata);
    library.resolve("mysql_stmt_store_result", m.stmt_store_result);
    library.resolve("mysql_store_result", m.store_result);
    // All or nothing: one missing function discards the whole table, so a caller that sees one
    // pointer set may count on the rest.
    return m.ok() ? m : MariaDb();
}

// OpenSSL is already loaded by the client library; only what reads a peer's
// certificate is resolved.
struct PeerCertificateCalls {
    decltype(&::SSL_get1_peer_certificate) peer = nullptr;
    decltype(&::i2d_X509) encode = nullptr;
    decltype(&::X509_free) free = nullptr;
};

const PeerCertificateCalls& peerCertificateCalls() {
    // Resolved once, on first use; the static's initialisation is thread-safe. Missing functions
    // stay null and are checked by the caller.
    static const PeerCertificateCalls calls = [] {
        PeerCertificateCalls c;
        const RunTimeLibrary library("libssl.so.3");
        library.resolve("SSL_get1_peer_certificate", c.peer);
        library.resolve("i2d_X509", c.encode);
        library.resolve("X509_free", c.free);
        return c;
    }();
    return calls;
}

} // namespace

QByteArray peerCertificate(MYSQL* handle) {
    const char* tlsLibrary = nullptr;
    // The order matters: a null handle must not reach get_infov, and the name is compared only
    // once it is set. Ten characters are compared, so "OpenSSL 3.0.11" passes while "OpenSSL
    // 1.1.1" fails. The table must already be loaded, since get_infov is called here without
    // asking ok().
    if (!handle || mariaDb().get_infov(handle, MARIADB_TLS_LIBRARY, &tlsLibrary) != 0 ||
        !tlsLibrary || qstrncmp(tlsLibrary, "OpenSSL 3.", 10) != 0) {
        return QByteArray();
    }
    const MARIADB_PVIO* pvio = handle->net.pvio;
    if (!pvio || !pvio->ctls || !pvio->ctls->ssl) {
        return QByteArray();
    }
    const PeerCertificateCalls& calls = peerCertificateCalls();
    if (!calls.peer || !calls.encode || !calls.free) {
        return QByteArray();
    }
    // The cast holds only because the TLS library was found to be OpenSSL above. The call returns
    // a reference of our own, which has to be freed on each path from here on.
    X509* certificate = calls.peer(static_cast<SSL*>(pvio->ctls->ssl));
    if (!certificate) {
        return QByteArray();
    }
    QByteArray der;
    // With no buffer, the encoder just reports the length; zero or less means it failed, and der
    // stays empty.
    const int size = calls.encode(certificate, nullptr);
    if (size > 0) {
        der.resize(size);
        // The encoder moves the pointer it is given past what it wrote, so it gets a copy and not
        // der's own.
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        if (calls.encode(certificate, &out) != size) {
            der.clear();
        }
    }
    calls.free(certificate);
    return der;
}

// A function added to the table needs a line in load() and a term here; without the term, a
// library lacking it would still pass.
bool MariaDb::ok() const {
    return get_infov && affected_rows && character_set_name && close && error_number && error &&
           next_result && fetch_fields && fetch_lengths && fetch_row && field_count &&
           free_result && init && num_fields && num_rows && optionsv && real_connect &&
           real_query && set_character_set && stmt_affected_rows && stmt_attr_set &&
           stmt_bind_param && stmt_bind_result && stmt_close && stmt_errno && stmt_error &&
           stmt_execute && stmt_fetch && stmt_field_count && stmt_free_result && stmt_init &&
           stmt_next_result && stmt_prepare && stmt_result_metadata && stmt_store_result &&
           store_result;
}

const MariaDb& mariaDb() {
    // Loaded once per process, even when several threads ask together. A failed load is kept too:
    // later calls get the same empty table and do not try again.
    static const MariaDb loaded = load();
    return loaded;
}

} // namespace tovalin::db
