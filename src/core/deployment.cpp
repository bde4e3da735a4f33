/*
 * Builds the deployment's settings in layers: compiled-in values first, then the ini file, then
 * environment variables, a later layer replacing an earlier one setting by setting. One table ties
 * each text setting to its ini key, its variable and its help line, and both loading and the help
 * text walk it. The time-out is a number, so it stands outside the table and is handled separately
 * in each step.
 */
#include "deployment.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

namespace tovalin {

namespace {

// One text setting. The member pointer lets a loop reach the field in whichever settings object it
// holds, as in s.*(e.text).
struct Entry {
    const char* name;
    const char* env;
    QString DeploymentSettings::*text;
    const char* help;
};

// A new text setting needs a member, a row here and a value in defaults(); loading and help then
// pick it up.
const Entry kEntries[] = {
    {"bootstrapUrl", "TOVALIN_BOOTSTRAP_URL", &DeploymentSettings::bootstrapUrl,
     "address of the operator's bootstrap page"},
    {"ipEchoUrl", "TOVALIN_IP_ECHO_URL", &DeploymentSettings::ipEchoUrl,
     "page that answers with the caller's public IP address"},
    {"lookupSiteBase", "TOVALIN_LOOKUP_SITE_BASE", &DeploymentSettings::lookupSiteBase,
     "scheme and host of the player-lookup site, no trailing slash"},
    {"qqChatBase", "TOVALIN_QQ_CHAT_BASE", &DeploymentSettings::qqChatBase,
     "scheme and host of the QQ web-chat service"},
    {"serviceQq", "TOVALIN_SERVICE_QQ", &DeploymentSettings::serviceQq,
     "customer-service QQ number"},
    {"speechServiceUrl", "TOVALIN_SPEECH_SERVICE_URL", &DeploymentSettings::speechServiceUrl,
     "speech service address"},
    {"speechAppId", "TOVALIN_SPEECH_APP_ID", &DeploymentSettings::speechAppId,
     "speech application id"},
    {"registrationMarkerPath", "TOVALIN_REGISTRATION_MARKER_PATH",
     &DeploymentSettings::registrationMarkerPath,
     "machine-wide file remembering the last registration"},
};

} // namespace

DeploymentSettings DeploymentSettings::defaults() {
    DeploymentSettings s;
    s.bootstrapUrl = QStringLiteral("https://tovalin.invalid/bootstrap.html");
    s.ipEchoUrl = QStringLiteral("https://tovalin.invalid/ip");
    s.lookupSiteBase = QStringLiteral("https://lol.tovalin.invalid");
    s.qqChatBase = QStringLiteral("http://wpa.qq.com");
    s.serviceQq = QStringLiteral("10000");
    s.speechServiceUrl = QStringLiteral("http://speech.tovalin.invalid:80/index.htm");
    s.speechAppId = QStringLiteral("5a3b1c2d");
    s.registrationMarkerPath = QStringLiteral("/var/tmp/tovalin-config.ini");
    s.httpTimeoutSeconds = 10;
    return s;
}

DeploymentSettings DeploymentSettings::load(const QString& iniPath) {
    DeploymentSettings s = defaults();
    // A missing file is no error: the defaults stand and the environment still applies.
    if (QFile::exists(iniPath)) {
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("deployment"));
        for (const Entry& e : kEntries) {
            const QString key = QString::fromLatin1(e.name);
            // Only a key that is present replaces the default, so the ini file may name just a few
            // settings.
            if (ini.contains(key)) {
                s.*(e.text) = ini.value(key).toString();
            }
        }
        if (ini.contains(QStringLiteral("httpTimeoutSeconds"))) {
            s.httpTimeoutSeconds = ini.value(QStringLiteral("httpTimeoutSeconds")).toInt();
        }
    }
    for (const Entry& e : kEntries) {
        // Set but empty counts as set, so an empty variable blanks the text from the ini file or
        // the defaults.
        if (qEnvironmentVariableIsSet(e.env)) {
            s.*(e.text) = qEnvironmentVariable(e.env);
        }
    }
    if (qEnvironmentVariableIsSet("TOVALIN_HTTP_TIMEOUT_SECONDS")) {
        s.httpTimeoutSeconds = qEnvironmentVariableIntValue("TOVALIN_HTTP_TIMEOUT_SECONDS");
    }
    // Text that is no number reads as 0 and ends up here too. With 30 in the ini file and abc in
    // the variable, the value goes from 10 to 30 to 0 and back to 10, not to 30.
    if (s.httpTimeoutSeconds <= 0) {
        s.httpTimeoutSeconds = defaults().httpTimeoutSeconds;
    }
    return s;
}

QString DeploymentSettings::helpText() {
    const DeploymentSettings d = defaults();
    QStringList lines;
    lines << QStringLiteral("Usage: tovalin [--user-config] [--help]") << QString()
          << QStringLiteral("  --user-config  keep config.ini in $XDG_CONFIG_HOME/tovalin (default")
          << QStringLiteral("                 ~/.config/tovalin) instead of the working directory;")
          << QStringLiteral("                 the menu entry starts the client this way")
          << QString()
          << QStringLiteral(
                 "Deployment settings: defaults, overridden by deployment.ini beside the")
          << QStringLiteral("executable, or /etc/tovalin/deployment.ini when installed (section")
          << QStringLiteral("[deployment]), then by environment variables.") << QString();
    for (const Entry& e : kEntries) {
        // One arg call fills both places, so a percent sequence within a default is not taken for
        // a placeholder. The defaults are shown, not the values in force.
        lines << QStringLiteral("  %1 (%2)").arg(QLatin1String(e.name), QLatin1String(e.env))
              << QStringLiteral("      %1; default %2").arg(QLatin1String(e.help), d.*(e.text));
    }
    lines << QStringLiteral("  httpTimeoutSeconds (TOVALIN_HTTP_TIMEOUT_SECONDS)")
          << QStringLiteral("      time-out of every web request, in seconds; default %1")
                 .arg(d.httpTimeoutSeconds);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace tovalin
