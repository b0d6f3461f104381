#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

using HttpHeader = std::pair<QByteArray, QByteArray>;

// One request as the command server's HTTP side reads it: the target exactly as
// sent, the headers in their order and the whole body in one array.
struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    // HTTP/1.x
    int minorVersion = 1;
    QList<HttpHeader> headers;
    QByteArray body;
    QHostAddress peer;
    // When its last byte came (ArrivalClock::nowUs); -1 when not known.
    qint64 receivedUs = -1;

    // The first header of that name (names ignore case); empty when there is none.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Whether a comma-separated header holds the token (ignoring case), as
    // "Connection: keep-alive, Upgrade" holds "upgrade".
    bool headerHasToken(QByteArrayView name, QByteArrayView token) const;
};

struct HeldHttpReply;

// A reply is sent exactly as given: the headers state the body's length, and a
// reply to HEAD carries the headers of the body it leaves out.
struct HttpReply
{
    // A body made with this much free room before its bytes (see bodyWithHeadRoom)
    // takes the status line and headers there, so a large reply is not copied to
    // be sent in one piece; the room after it takes what follows a prepared string.
    static constexpr qsizetype HeadRoom = 1024;
    static constexpr qsizetype TailRoom = 256;

    int status = 200;
    QList<HttpHeader> headers;
    QByteArray body;
    // A file whose first `fileBytes` bytes follow the body, read from disk as the
    // client takes them, so that a large file is never held whole.
    QString file;
    qint64 fileBytes = 0;
    // Set instead of the rest when the reply comes later (see HeldHttpReply).
    std::shared_ptr<HeldHttpReply> held;
};

// A reply that comes later: its connection reads nothing more of the client until then,
// and a connection that has gone drops it.
struct HeldHttpReply
{
    // Set by the connection that waits; whoever has the reply calls it.
    std::function<void(HttpReply)> deliver;
};

namespace HttpMessage {
// The refusal of a page from an origin that may not use the server.
inline const QString OriginRefused = QStringLiteral("This origin may not use the server");
// The refusal of a command that changes something, asked by a browser that tells no origin.
inline const QString BrowserMayOnlyRead = QStringLiteral(
    "A browser that tells no origin may only read: this command changes something. Pages "
    "of this server keep their Referer; other clients send no browser's user agent");
// The same, asked by a request the browser sent ahead of the user (a prefetch or prerender).
inline const QString PrefetchMayOnlyRead = QStringLiteral(
    "A prefetch or prerender may only read: this command changes something, and runs only "
    "when the user asks for it");
// The same, asked by a browser's request that the user did not type into the address bar
// and no page of this server or an allowed origin made.
inline const QString UntypedMayOnlyRead = QStringLiteral(
    "A browser's request that no page of this server made and the user did not type may "
    "only read: this command changes something");
// The refusal of a request for a host name that another computer could answer to.
inline const QString HostRefused = QStringLiteral(
    "This host name is not served here; address the computer by its IP address or its own "
    "name, or add the name to the allowed origins");

// The pieces of a request's framing, strictly as RFC 9112 has them: whatever
// they refuse is answered 400 (501 for a transfer coding other than chunked) and
// the connection closed, so that no two readers can disagree on where it ends.
bool parseRequestLine(QByteArrayView line, HttpRequest& request);
// The same, telling why a line is refused: 0 when it is read, 505 for a version of
// HTTP other than 1.x, 400 for anything else.
int requestLineStatus(QByteArrayView line, HttpRequest& request);
// Appends the header; false for a line that is no header field.
bool parseHeaderLine(QByteArrayView line, HttpRequest& request);
// A Content-Length value: decimal digits only; -1 otherwise.
qint64 parseContentLength(QByteArrayView text);
// A chunk-size line, its extensions read past: hexadecimal digits only; -1 otherwise.
qint64 parseChunkSize(QByteArrayView line);
// How the body of the request is framed: 0 when it is, with `length` (-1 for
// chunked), or the status to refuse it with.
int bodyFraming(const HttpRequest& request, qint64& length);

// Every reply of the command server carries these, so pages of any origin may call it.
const QList<HttpHeader>& corsHeaders();
QByteArray reasonPhrase(int status);
// The status line and the header lines of the reply, up to the empty line.
QByteArray head(const HttpReply& reply);
// An empty array with room for `size` bytes and HttpReply::TailRoom more, and
// HttpReply::HeadRoom free before them.
QByteArray bodyWithHeadRoom(qsizetype size);
// A refusal told as the protocol tells failures: {"error": text, "result": false}.
HttpReply errorReply(int status, const QString& error);
}
