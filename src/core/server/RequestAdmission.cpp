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
    return servesOwnOrigin(origin, hostHeader);
}

bool RequestAdmission::servesOwnOrigin(const QString& origin, QByteArrayView hostHeader) const
{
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

bool RequestAdmission::pageMetadata(const HttpRequest& request)
{
    const QByteArray site = request.header("Sec-Fetch-Site").trimmed().toLower();
    const QByteArray destination = request.header("Sec-Fetch-Dest").trimmed().toLower();
    return (request.hasHeader("Sec-Fetch-Site") && site != "same-origin" && site != "none")
           || (request.hasHeader("Sec-Fetch-Dest") && destination != "empty");
}

bool RequestAdmission::showsBrowser(const HttpRequest& request)
{
    // Fetch metadata tell what a page made the browser send, whatever the agent says of
    // itself; a fetch mode alone is no page's (Node's fetch sends "Sec-Fetch-Mode: cors").
    if (request.hasHeader("Sec-Fetch-Site") || request.hasHeader("Sec-Fetch-Dest"))
        return pageMetadata(request);
    const QByteArray agent = request.header("User-Agent");
    // Blink and WebKit name their engine; Gecko names its build date, then Firefox. Chromium
    // says "like Gecko" without the slash, and programs that call themselves Mozilla
    // (PowerShell, WinHttp, Office, Qt) name no engine at all.
    const qsizetype gecko = agent.indexOf("Gecko/");
    if (agent.contains("AppleWebKit/") || (gecko >= 0 && agent.indexOf("Firefox/", gecko) > 0))
        return true;
    for (const HttpHeader& header : request.headers) {
        const QByteArray name = header.first.toLower();
        if (name.startsWith("sec-ch-ua") || name == "upgrade-insecure-requests")
            return true;
    }
    return false;
}

bool RequestAdmission::isNavigation(const HttpRequest& request)
{
    if (!showsBrowser(request) || isPrefetch(request))
        return false;
    if (request.hasHeader("Sec-Fetch-Mode"))
        return request.header("Sec-Fetch-Mode").trimmed().compare("navigate", Qt::CaseInsensitive)
               == 0;
    // Without fetch metadata (a plain-http address of the LAN) a navigation asks for a page
    // and names no origin, which every script's or form's request of another kind would.
    if (request.hasHeader("Origin") || (request.method != "GET" && request.method != "HEAD"))
        return false;
    return request.hasHeader("Upgrade-Insecure-Requests")
           || request.header("Accept").toLower().contains("text/html");
}

bool RequestAdmission::isPrefetch(const HttpRequest& request)
{
    // Browsers tell a request made ahead of the user by one of these; no program sends them.
    for (const QByteArrayView purpose : {"Sec-Purpose", "Purpose", "X-Purpose", "X-Moz"}) {
        if (request.hasHeader(purpose))
            return true;
    }
    return false;
}

bool RequestAdmission::comesFromOwnPage(const HttpRequest& request) const
{
    // Browsers send the Origin with every form they post; the origin must be this server's
    // own, not merely an allowed one, since "*" allows every page.
    const QString origin = QString::fromUtf8(request.header("Origin")).trimmed();
    return request.hasHeader("Origin") && servesOwnOrigin(origin, request.header("Host"));
}

QString RequestAdmission::changeRefusal(const HttpRequest& request)
{
    if (isPrefetch(request))
        return HttpMessage::PrefetchMayOnlyRead;
    // `refusal` has judged the page that tells its origin.
    if (request.hasHeader("Origin") || request.hasHeader("Referer"))
        return QString();
    if (!showsBrowser(request))
        return QString();
    if (request.hasHeader("Sec-Fetch-Site")) {
        // "none" is also what the browser says of a request it makes of itself, and of a
        // link opened from another program: neither is a page of this server.
        return request.header("Sec-Fetch-Site").trimmed().toLower() == "same-origin"
                   ? QString()
                   : HttpMessage::UntypedMayOnlyRead;
    }
    return HttpMessage::BrowserMayOnlyRead;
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
    // The browser's own word for the site of the page, whatever the agent says it is.
    const QByteArray site = request.header("Sec-Fetch-Site").trimmed().toLower();
    if (request.hasHeader("Sec-Fetch-Site") && site != "same-origin" && site != "none")
        return HttpMessage::OriginRefused;
    return QString();
}
