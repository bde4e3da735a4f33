#include "app_context.h"

#include "core/settings_file.h"

namespace tovalin {

QString AppContext::settingsFile() const {
    return settingsFilePath();
}

} // namespace tovalin
