#pragma once

#include <QByteArray>
#include <mysql.h>

namespace tovalin::db {

// The client library, and the TLS libraries behind it, opened when first
// needed (by the first connection, on whichever thread) rather than by the
// loader before the program runs.
struct MariaDb {
    decltype(&::mariadb_get_infov) get_infov = nullptr;
    decltype(&::mysql_affected_rows) affected_rows = nullptr;
    decltype(&::mysql_character_set_name) character_set_name = nullptr;
    decltype(&::mysql_close) close = nullptr;
    decltype(&::mysql_errno) error_number = nullptr;
    decltype(&::mysql_error) error = nullptr;
    decltype(&::mysql_fetch_fields) fetch_fields = nullptr;
    decltype(&::mysql_fetch_lengths) fetch_lengths = nullptr;
    decltype(&::mysql_fetch_row) fetch_row = nullptr;
    decltype(&::mysql_field_count) field_count = nullptr;
    decltype(&::mysql_free_result) free_result = nullptr;
    decltype(&::mysql_init) init = nullptr;
    decltype(&::mysql_next_result) next_result = nullptr;
    decltype(&::mysql_num_fields) num_fields = nullptr;
    decltype(&::mysql_num_rows) num_rows = nullptr;
    decltype(&::mysql_optionsv) optionsv = nullptr;
    decltype(&::mysql_real_connect) real_connect = nullptr;
    decltype(&::mysql_real_query) real_query = nullptr;
    decltype(&::mysql_set_character_set) set_character_set = nullptr;
    decltype(&::mysql_stmt_affected_rows) stmt_affected_rows = nullptr;
    decltype(&::mysql_stmt_attr_set) stmt_attr_set = nullptr;
    decltype(&::mysql_stmt_bind_param) stmt_bind_param = nullptr;
    decltype(&::mysql_stmt_bind_result) stmt_bind_result = nullptr;
    decltype(&::mysql_stmt_close) stmt_close = nullptr;
    decltype(&::mysql_stmt_errno) stmt_errno = nullptr;
    decltype(&::mysql_stmt_error) stmt_error = nullptr;
    decltype(&::mysql_stmt_execute) stmt_execute = nullptr;
    decltype(&::mysql_stmt_fetch) stmt_fetch = nullptr;
    decltype(&::mysql_stmt_field_count) stmt_field_count = nullptr;
    decltype(&::mysql_stmt_free_result) stmt_free_result = nullptr;
    decltype(&::mysql_stmt_init) stmt_init = nullptr;
    decltype(&::mysql_stmt_next_result) stmt_next_result = nullptr;
    decltype(&::mysql_stmt_prepare) stmt_prepare = nullptr;
    decltype(&::mysql_stmt_result_metadata) stmt_result_metadata = nullptr;
    decltype(&::mysql_stmt_store_result) stmt_store_result = nullptr;
    decltype(&::mysql_store_result) store_result = nullptr;

    // False when the library or one of its functions is missing; then
    // nothing may be called.
    bool ok() const;
};

const MariaDb& mariaDb();

// The certificate the server of a TLS connection showed (DER); empty without
// TLS or when the client library's TLS is not OpenSSL 3.
QByteArray peerCertificate(MYSQL* handle);

} // namespace tovalin::db
