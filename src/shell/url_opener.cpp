#include "url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovalin {

void DesktopUrlOpener::open(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

bool isWebAddress(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void openInBrowser(UrlOpener& opener, const QString& url) {
    if (isWebAddress(url)) {
        opener.open(url.trimmed());
    }
}

QString qqChatUrl(const QString& chatBase, const QString& qq) {
    return chatBase + QStringLiteral("/msgrd?v=3&uin=") +
           QString::fromLatin1(QUrl::toPercentEncoding(qq)) + QStringLiteral("&site=qq&menu=yes");
}

} // namespace tovalin
