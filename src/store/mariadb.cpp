#include "mariadb.h"

#include <dlfcn.h>

namespace tovalin::db {

namespace {

template <typename F> void resolve(void* library, const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(library, name));
}

MariaDb load() {
    MariaDb m;
    void* library = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return m;
    }
    resolve(library, "mariadb_get_infov", m.get_infov);
    resolve(library, "mysql_close", m.close);
    resolve(library, "mysql_error", m.error);
    resolve(library, "mysql_fetch_fields", m.fetch_fields);
    resolve(library, "mysql_fetch_lengths", m.fetch_lengths);
    resolve(library, "mysql_fetch_row", m.fetch_row);
    resolve(library, "mysql_field_count", m.field_count);
    resolve(library, "mysql_free_result", m.free_result);
    resolve(library, "mysql_init", m.init);
    resolve(library, "mysql_num_fields", m.num_fields);
    resolve(library, "mysql_num_rows", m.num_rows);
    resolve(library, "mysql_optionsv", m.optionsv);
    resolve(library, "mysql_real_connect", m.real_connect);
    resolve(library, "mysql_real_query", m.real_query);
    resolve(library, "mysql_stmt_affected_rows", m.stmt_affected_rows);
    resolve(library, "mysql_stmt_attr_set", m.stmt_attr_set);
    resolve(library, "mysql_stmt_bind_param", m.stmt_bind_param);
    resolve(library, "mysql_stmt_bind_result", m.stmt_bind_result);
    resolve(library, "mysql_stmt_close", m.stmt_close);
    resolve(library, "mysql_stmt_error", m.stmt_error);
    resolve(library, "mysql_stmt_execute", m.stmt_execute);
    resolve(library, "mysql_stmt_fetch", m.stmt_fetch);
    resolve(library, "mysql_stmt_field_count", m.stmt_field_count);
    resolve(library, "mysql_stmt_free_result", m.stmt_free_result);
    resolve(library, "mysql_stmt_init", m.stmt_init);
    resolve(library, "mysql_stmt_next_result", m.stmt_next_result);
    resolve(library, "mysql_stmt_prepare", m.stmt_prepare);
    resolve(library, "mysql_stmt_result_metadata", m.stmt_result_metadata);
    resolve(library, "mysql_stmt_store_result", m.stmt_store_result);
    resolve(library, "mysql_store_result", m.store_result);
    return m.ok() ? m : MariaDb();
}

} // namespace

bool MariaDb::ok() const {
    return get_infov && close && error && fetch_fields && fetch_lengths && fetch_row &&
           field_count && free_result && init && num_fields && num_rows && optionsv &&
           real_connect && real_query && stmt_affected_rows && stmt_attr_set && stmt_bind_param &&
           stmt_bind_result && stmt_close && stmt_error && stmt_execute && stmt_fetch &&
           stmt_field_count && stmt_free_result && stmt_init && stmt_next_result && stmt_prepare &&
           stmt_result_metadata && stmt_store_result && store_result;
}

const MariaDb& mariaDb() {
    static const MariaDb loaded = load();
    return loaded;
}

} // namespace tovalin::db
