#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

class EarlyStart;
class NoticeSpeaker;
struct DeploymentSettings;
struct Session;

// The values the operator publishes on the bootstrap page.
struct BootstrapConfig {
    QString dbHost;
    QString dbName;
    QString dbUser;
    QString dbPassword;
    int dbPort = 0;
    // SHA-1 fingerprint of the database server's certificate; empty when the
    // page names none, and then the server is not verified.
    QString dbTlsFingerprint;
    int clientVersionCheck = 0;
    QString officialSiteUrl;
    QString updateLink1;
    QString updateLink2;
    QByteArray spokenNotice1; // GBK
    QByteArray spokenNotice2; // GBK
};

// The value between the first start marker and the next end marker after it;
// empty when either is missing. Markers are only found on character
// boundaries, whether the page around them is UTF-8 or GBK.
QByteArray textBetween(const QByteArray& page, const QByteArray& startMarker,
                       const QByteArray& endMarker);

// The response body up to its first zero byte.
QByteArray pageText(const QByteArray& body);

BootstrapConfig parseBootstrap(const QByteArray& page);

// Fetches the page (or takes it from early, when that fetched it) and fills
// the session's bootstrap values; a wait for the web, on any thread.
void readBootstrap(Session& session, const DeploymentSettings& deployment,
                   EarlyStart* early = nullptr);
// The same, then has the first notice spoken.
void loadBootstrap(Session& session, const DeploymentSettings& deployment, NoticeSpeaker& speaker,
                   EarlyStart* early = nullptr);

} // namespace tovalin
