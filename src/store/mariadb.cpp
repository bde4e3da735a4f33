#include "mariadb.h"

#include "base/run_time_library.h"

namespace tovalin::db {

namespace {

MariaDb load() {
    MariaDb m;
    const RunTimeLibrary library("libmariadb.so.3");
    library.resolve("mariadb_get_infov", m.get_infov);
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
    return m.ok() ? m : MariaDb();
}

} // namespace

bool MariaDb::ok() const {
    return get_infov && close && error_number && error && next_result && fetch_fields &&
           fetch_lengths && fetch_row && field_count && free_result && init && num_fields &&
           num_rows && optionsv && real_connect && real_query && stmt_affected_rows &&
           stmt_attr_set && stmt_bind_param && stmt_bind_result && stmt_close && stmt_errno &&
           stmt_error && stmt_execute && stmt_fetch && stmt_field_count && stmt_free_result &&
           stmt_init && stmt_next_result && stmt_prepare && stmt_result_metadata &&
           stmt_store_result && store_result;
}

const MariaDb& mariaDb() {
    static const MariaDb loaded = load();
    return loaded;
}

} // namespace tovalin::db
