/*
 * Gives the path of config.ini, preferring settingsDir to the working directory.
 */
#include "app_context.h"

#include "core/settings_file.h"

namespace tovalin {

QString AppContext::settingsFile() const {
    return settingsDir.isEmpty() ? settingsFilePath() : settingsDir + QStringLiteral("/config.ini");
}

} // namespace tovalin
