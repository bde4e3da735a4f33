#pragma once

#include <QString>

namespace tovalin {

// Settings of one deployment: compiled-in defaults, then the given
// deployment.ini (section [deployment]), then TOVALIN_* environment variables.
struct DeploymentSettings {
    QString bootstrapUrl;
    QString ipEchoUrl;
    QString lookupSiteBase;
    QString qqChatBase;
    QString serviceQq;
    QString speechServiceUrl;
    QString speechAppId;
    QString registrationMarkerPath;
    int httpTimeoutSeconds = 10;

    static DeploymentSettings defaults();
    static DeploymentSettings load(const QString& iniPath);
    static QString helpText();
};

} // namespace tovalin
