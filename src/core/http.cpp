/*
 * Fetches a web address into memory through libcurl, which is opened at run time on the first
 * request. The function pointers are looked up once and shared by later calls, while each request
 * makes and frees its own handle. An empty result stands for an unusable library and a failed
 * transfer alike.
 */
#include "http.h"

#include "base/run_time_library.h"

#include <cstdlib>
#include <curl/curl.h>

namespace tovalin {

namespace {

// libcurl and the two dozen libraries behind it (TLS, Kerberos, LDAP, ...)
// are opened when first needed rather than by the loader before the program
// runs.
struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;

    bool ok() const { return globalInit && easyInit && easySetopt && easyPerform && easyCleanup; }
};

Curl loadCurl() {
    Curl c;
    const RunTimeLibrary library("libcurl.so.4");
    library.resolve("curl_global_init", c.globalInit);
    library.resolve("curl_easy_init", c.easyInit);
    library.resolve("curl_easy_setopt", c.easySetopt);
    library.resolve("curl_easy_perform", c.easyPerform);
    library.resolve("curl_easy_cleanup", c.easyCleanup);
    if (c.ok()) {
        c.globalInit(CURL_GLOBAL_DEFAULT);
    }
    return c;
}

// A function-local static is initialised once even when threads race here, so curl_global_init is
// not run twice; the early start fetches on a worker thread.
const Curl& curl() {
    static const Curl loaded = loadCurl();
    return loaded;
}

// libcurl calls this for each chunk and aborts the transfer when the returned count differs from
// the bytes offered.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

} // namespace

QByteArray httpGet(const QString& url, int timeoutSeconds) {
    const Curl& c = curl();
    CURL* handle = c.ok() ? c.easyInit() : nullptr;
    if (!handle) {
        return QByteArray();
    }
    QByteArray body;
    const QByteArray address = url.toUtf8();
    c.easySetopt(handle, CURLOPT_URL, address.constData());
    c.easySetopt(handle, CURLOPT_WRITEFUNCTION, collect);
    c.easySetopt(handle, CURLOPT_WRITEDATA, &body);
    // easySetopt is variadic and converts nothing, so numeric options must be passed as long.
    c.easySetopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    c.easySetopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
    c.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    c.easySetopt(handle, CURLOPT_MAXREDIRS, 5L);
    // Keeps time-outs from relying on signals, which do not suit requests made on several threads.
    c.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    c.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
    const CURLcode rc = c.easyPerform(handle);
    c.easyCleanup(handle);
    // A partly received body is dropped on failure. An HTTP error status still counts as a
    // completed transfer and returns its page.
    return rc == CURLE_OK ? body : QByteArray();
}

} // namespace tovalin
