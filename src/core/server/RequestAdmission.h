#pragma once

#include "core/server/HttpMessage.h"

#include <QString>
#include <QStringList>

// Who may use the command server, judged from a request's head alone, for HTTP
// requests and WebSocket handshakes alike. A browser page of another site must not
// drive the server, neither through a request the browser sends without asking
// (an image, a script, a form) nor through a host name rebound to this computer;
// clients that are no browser page (scripts, curl, peers) send none of the headers
// that tell a page's site and are served as before.
class RequestAdmission
{
public:
    // `allowedOrigins` as in ServerLimits; the server's own pages come from either port.
    RequestAdmission(const QStringList& allowedOrigins, int portHTTP, int portWebSocket);

    // Empty when the request may be served, otherwise why not (to be answered 403).
    QString refusal(const HttpRequest& request) const;

    // Why a request that `refusal` lets through may still not run a command that changes
    // something; empty when it may. A request the browser sends ahead of the user (a
    // prefetch or prerender, which a page of any site can ask for) only reads; so does a
    // page's request that tells no page of this server. A page of any site makes a browser
    // send such requests (an image, a script, a form) to this computer addressed by its name,
    // a LAN address or the loopback address. Navigations are the server's to confirm (see
    // isNavigation).
    static QString changeRefusal(const HttpRequest& request);
    // Whether a browser sent the request for a page (see pageMetadata): by its fetch
    // metadata when it has any, whatever its user agent, since an app built on a browser
    // engine sends the engine's agent from its main process and its windows alike. Where
    // browsers send none (plain http to a LAN address), by what browsers send and programs
    // do not: a browser engine in the user agent, client hints or the upgrade of insecure
    // requests. An Accept header, a "Mozilla/" prefix or a fetch mode alone shows none: lab
    // programs and script runtimes send them too.
    static bool showsBrowser(const HttpRequest& request);
    // Whether the request carries a browser's fetch metadata for a page: a site other than
    // this origin's own or none, or a destination other than empty (an image, a script, a
    // document...). What a browser engine sends for no page (an app's main process, the
    // browser's own requests) says "none" and "empty": no page can make it so.
    static bool pageMetadata(const HttpRequest& request);
    // Whether a browser loads the answer as the page it shows: a link, a typed address, a
    // bookmark, a form, whatever page or program opened it.
    static bool isNavigation(const HttpRequest& request);
    // Whether the browser sends it ahead of the user (a prefetch or prerender).
    static bool isPrefetch(const HttpRequest& request);
    // Whether a page of this server's own origin sent the request (its Origin tells).
    bool comesFromOwnPage(const HttpRequest& request) const;

    // Whether the host of a Host header (with or without port) names this computer in
    // a way no other site can take over: an IP address, localhost, one of this
    // computer's own names, or a host of an allowed origin.
    bool servesHost(QByteArrayView hostHeader) const;
    // Whether a page of `origin` ("scheme://host[:port]") may use the server when it
    // asked for `hostHeader`.
    bool servesOrigin(const QString& origin, QByteArrayView hostHeader) const;
    // The same for the server's own pages only: the host asked for, on either port.
    bool servesOwnOrigin(const QString& origin, QByteArrayView hostHeader) const;

    // This computer's own host names, lower case: its name, fully qualified and on
    // the local link.
    static const QStringList& localHostNames();

private:
    const QStringList& allowed;
    int httpPort;
    int wsPort;
};
