#pragma once

#include <QString>

namespace tovalin::bench {

// A bench's setting: --flag=value on the command line, else the environment
// variable, else the fallback.
QString textSetting(int argc, char** argv, const char* flag, const char* variable,
                    const char* fallback);

} // namespace tovalin::bench
