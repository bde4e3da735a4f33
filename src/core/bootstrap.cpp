#include "bootstrap.h"

#include "deployment.h"
#include "gbk.h"
#include "http.h"
#include "number.h"
#include "session.h"
#include "speech.h"

namespace tovalin {

QByteArray textBetween(const QByteArray& page, const QByteArray& startMarker,
                       const QByteArray& endMarker) {
    const qsizetype start = gbkFind(page, startMarker);
    if (start < 0) {
        return QByteArray();
    }
    const QByteArray rest = page.mid(start + startMarker.size());
    const qsizetype end = gbkFind(rest, endMarker);
    if (end < 0) {
        return QByteArray();
    }
    return rest.left(end);
}

QByteArray pageText(const QByteArray& body) {
    const qsizetype zero = body.indexOf('\0');
    return zero < 0 ? body : body.left(zero);
}

BootstrapConfig parseBootstrap(const QByteArray& page) {
    const auto text = [&page](const char* marker) {
        return fromGbk(textBetween(page, QByteArray(marker), QByteArray("\"")));
    };
    BootstrapConfig c;
    c.dbHost = text("FWQ=\"");
    c.dbName = text("SJK=\"");
    c.dbUser = text("ZHAO=\"");
    c.dbPassword = text("MM=\"");
    c.dbPort = textToInt32(text("DK=\""));
    c.clientVersionCheck = textToInt32(text("BB=\""));
    c.officialSiteUrl = text("GW=\"");
    c.updateLink1 = text("GX1=\"");
    c.updateLink2 = text("GX2=\"");
    c.spokenNotice1 = utf8ToGbk(textBetween(page, QByteArray("GB1=\""), QByteArray("1")));
    c.spokenNotice2 = utf8ToGbk(textBetween(page, QByteArray("GB2=\""), QByteArray("1")));
    return c;
}

void loadBootstrap(Session& session, const DeploymentSettings& deployment, NoticeSpeaker& speaker) {
    session.bootstrapPage =
        pageText(httpGet(deployment.bootstrapUrl, deployment.httpTimeoutSeconds));
    session.bootstrap = parseBootstrap(session.bootstrapPage);
    speaker.speak(session.bootstrap.spokenNotice1);
}

} // namespace tovalin
