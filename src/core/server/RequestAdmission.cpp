#include "core/server/RequestAdmission.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

namespace {

// The host of a Host header: without port or IPv6 brackets, without the final dot
// of an absolute name, lower case; empty when the header is no host.
QString hostOf(QByteArrayView header)
{
    const QUrl url(QStringLiteral("http://") + QString::fromUtf8(header).trimmed(),
                   QUrl::StrictMode);
    if (!url.isValid() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return QString();
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// "scheme://host[:port]" of a URL, as a page of it would send as its origin; empty
// when the URL has no such origin.
QString originOf(const QByteArray& referer)
{
    const QUrl url(QString::fromUtf8(referer).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QString();
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                        | QUrl::RemoveFragment)
        .toString();
}

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

RequestAdmission::RequestAdmission(const QStringList& allowedOrigins, int portHTTP,
                                   int portWebSocket)
    : allowed(allowedOrigins), httpPort(portHTTP), wsPort(portWebSocket)
{
}

const QStringList& RequestAdmission::localHostNames()
{
    static const QStringList names = [] {
        QStringList found;
        const QString host = QHostInfo::localHostName().toLower();
        const QString domain = QHostInfo::localDomainName().toLower();
        if (!host.isEmpty()) {
            found << host << host + QStringLiteral(".local");
            if (!domain.isEmpty() && !host.contains(QLatin1Char('.')))
                found << host + QLatin1Char('.') + domain;
        }
        return found;
    }();
    return names;
}

bool RequestAdmission::servesHost(QByteArrayView hostHeader) const
{
    const QString host = hostOf(hostHeader);
    if (host.isEmpty())
        return false;
    // An address cannot be rebound to another computer: it is the computer.
    if (!QHostAddress(host).isNull() || host == QLatin1String("localhost")
        || localHostNames().contains(host))
        return true;
    for (const QString& origin : allowed) {
        if (origin == QLatin1String("*"))
            return true;
        const QUrl url(withoutTrailingSlashes(origin.trimmed()), QUrl::StrictMode);
        if (url.isValid() && url.host().compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool RequestAdmission::servesOrigin(const QString& origin, QByteArrayView hostHeader) const
{
    for (const QString& entry : allowed) {
        if (entry == QLatin1String("*")
            || withoutTrailingSlashes(entry).compare(origin, Qt::CaseInsensitive) == 0)
            return true;
    }
    // The server's own pages: the host the client asked for, on either port.
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()
        || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const int port = url.port(80);
    if (port != httpPort && port != wsPort)
        return false;
    const QString host = hostOf(hostHeader);
    QString originHost = url.host().toLower();
    if (originHost.endsWith(QLatin1Char('.')))
        originHost.chop(1);
    return !host.isEmpty() && host == originHost;
}

bool RequestAdmission::isBrowserWithoutOrigin(const HttpRequest& request)
{
    if (request.hasHeader("Origin") || request.hasHeader("Referer")
        || request.hasHeader("Sec-Fetch-Site"))
        return false;
    const QByteArray accept = request.header("Accept").toLower();
    // Every browser describes itself after the product; a bare "Mozilla/5.0" is what
    // Qt's network access sends for programs that name none.
    const QByteArray agent = request.header("User-Agent").trimmed();
    return (agent.startsWith("Mozilla/") && agent.contains(' '))
           || request.hasHeader("Upgrade-Insecure-Requests") || request.hasHeader("Sec-CH-UA")
           || accept.contains("text/html") || accept.contains("image/");
}

QString RequestAdmission::refusal(const HttpRequest& request) const
{
    // A client that names no host is no browser, which always does.
    if (request.hasHeader("Host") && !servesHost(request.header("Host")))
        return HttpMessage::HostRefused;
    const QByteArray host = request.header("Host");
    // The first of these a request carries tells the site of the page that sent it.
    if (request.hasHeader("Origin")) {
        const QString origin = QString::fromUtf8(request.header("Origin")).trimmed();
        return servesOrigin(origin, host) ? QString() : HttpMessage::OriginRefused;
    }
    if (request.hasHeader("Referer")) {
        const QString origin = originOf(request.header("Referer"));
        return !origin.isEmpty() && servesOrigin(origin, host) ? QString()
                                                               : HttpMessage::OriginRefused;
    }
    if (request.hasHeader("Sec-Fetch-Site")) {
        const QByteArray site = request.header("Sec-Fetch-Site").trimmed().toLower();
        return site == "same-origin" || site == "none" ? QString() : HttpMessage::OriginRefused;
    }
    return QString();
}
