/*
 * Turns loosely written links into http or https addresses and hands them to the desktop's
 * browser. openInBrowser runs a link through webAddress first, so the opener receives only
 * addresses that passed its checks, and a message appears only when the opener reports failure.
 */
#include "url_opener.h"

#include "shell/messages.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace tovalin {

bool DesktopUrlOpener::open(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

namespace {

// "name:" at the start is a scheme unless what follows is a port
// ("www.example.com:8080/path" has none).
bool hasScheme(const QString& link) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression hostAndPort(
        QStringLiteral("^[A-Za-z0-9.-]+:[0-9]+(?:[/?#].*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Both patterns match "host:80", so it counts as having no scheme; "mailto:name" matches only
    // the first and keeps its scheme, which webAddress then refuses.
    return scheme.match(link).hasMatch() && !hostAndPort.match(link).hasMatch();
}

} // namespace

std::optional<QString> webAddress(const QString& link) {
    QString address = link.trimmed();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    if (!hasScheme(address)) {
        // A link starting with "//" already has the slashes, so it gets only "http:".
        address.prepend(address.startsWith(QLatin1String("//")) ? QStringLiteral("http:")
                                                                : QStringLiteral("http://"));
    }
    // Strict mode makes malformed text invalid instead of letting QUrl repair it.
    const QUrl parsed(address, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return std::nullopt;
    }
    return address;
}

void openInBrowser(UrlOpener& opener, Messages& messages, QWidget* owner, const QString& link) {
    const std::optional<QString> address = webAddress(link);
    if (address && !opener.open(*address)) {
        messages.inform(owner, kNoBrowserMessage);
    }
}

QString qqChatUrl(const QString& chatBase, const QString& qq) {
    return chatBase + QStringLiteral("/msgrd?v=3&uin=") +
           QString::fromLatin1(QUrl::toPercentEncoding(qq)) + QStringLiteral("&site=qq&menu=yes");
}

} // namespace tovalin
