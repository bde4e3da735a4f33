/*
 * Looks up one text setting: the first matching argument wins even when its value is empty, while
 * an empty environment variable counts as unset and gives the fallback.
 */
#include "bench_setting.h"

#include <string>

namespace tovalin::bench {

QString textSetting(int argc, char** argv, const char* flag, const char* variable,
                    const char* fallback) {
    const std::string prefix = std::string("--") + flag + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            return QString::fromLocal8Bit(argv[i] + prefix.size());
        }
    }
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace tovalin::bench
