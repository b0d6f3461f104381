/*
 * Turns the text of an HTTP/1.x request into an HttpRequest, and an HttpReply back into bytes,
 * without touching a socket. The request line comes first and sets the version, then each header
 * line is appended, and the framing of the body is judged last, since it needs the version and all
 * the headers. The parsers keep nothing between calls: what they learn goes into the request or
 * the result. Reply headers are written as they stand, so whoever fills a reply states its body
 * length.
 */
#include "core/server/HttpMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Empty stands both for a missing header and for one sent without a value; hasHeader tells them
// apart. Later headers of the same name are not seen here.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const HttpHeader& item : headers) {
        if (QByteArrayView(item.first).compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    }
    return QByteArray();
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const HttpHeader& item : headers) {
        if (QByteArrayView(item.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Looks through every header of that name, not just the first: "Connection: keep-alive" followed
// by a second line "Connection: Upgrade" holds "upgrade" too.
bool HttpRequest::headerHasToken(QByteArrayView name, QByteArrayView token) const
{
    for (const HttpHeader& item : headers) {
        if (QByteArrayView(item.first).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : item.second.split(',')) {
            if (QByteArrayView(part.trimmed()).compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

namespace {

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        // Where char is signed, bytes from 128 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second.
        if (c <= ' ' || c >= 127 || c == ':' || c == '"' || c == '(' || c == ')' || c == ','
            || c == '/' || c == ';' || c == '<' || c == '=' || c == '>' || c == '?'
            || c == '@' || c == '[' || c == '\\' || c == ']' || c == '{' || c == '}')
            return false;
    }
    return true;
}

// Strips spaces and tabs but no other white space, so a stray carriage return stays in a header
// value and parseHeaderLine refuses it. The result still points into the caller's bytes.
QByteArrayView trimmedView(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Digits of the base, no sign or prefix, at most `maxDigits` of them.
qint64 parseDigits(QByteArrayView text, int base, int maxDigits)
{
    // The digit limit keeps the sum below from overflowing: 18 decimal digits stay under 10^18 and
    // 15 hexadecimal ones under 2^60, both within qint64. Leading zeros count towards it.
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

} // namespace

namespace HttpMessage {

bool parseRequestLine(QByteArrayView line, HttpRequest& request)
{
    return requestLineStatus(line, request) == 0;
}

int requestLineStatus(QByteArrayView line, HttpRequest& request)
{
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 bytes from 4. A
    // single space, or nothing between the two, is refused.
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    if (first <= 0 || last <= first + 1)
        return 400;
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = line.sliced(first + 1, last - first - 1);
    const QByteArrayView version = line.sliced(last + 1);
    if (!isToken(method) || target.contains(' '))
        return 400;
    for (const char c : target) {
        if (uchar(c) <= ' ' || c == 127)
            return 400;
    }
    // The match is exact, case included: "HTTP/2.0" gives 505 and "http/1.1" gives 400. The
    // request is written to from here on, so a refused line leaves it unchanged.
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return version.startsWith("HTTP/") ? 505 : 400;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    return 0;
}

bool parseHeaderLine(QByteArrayView line, HttpRequest& request)
{
    // The first colon ends the name, so a value may hold more of them, as "Host: a:80" does. White
    // space before the colon fails the token check.
    const qsizetype colon = line.indexOf(':');
    // A folded line (leading white space) is no longer allowed in requests.
    if (colon <= 0 || !isToken(line.first(colon)))
        return false;
    const QByteArrayView value = trimmedView(line.sliced(colon + 1));
    for (const char c : value) {
        if (c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    request.headers.append(HttpHeader{line.first(colon).toByteArray(), value.toByteArray()});
    return true;
}

qint64 parseContentLength(QByteArrayView text)
{
    return parseDigits(trimmedView(text), 10, 18);
}

qint64 parseChunkSize(QByteArrayView line)
{
    // "1A;name=v" is cut at the semicolon and gives 26; with nothing before the semicolon the
    // result is -1.
    const qsizetype extension = line.indexOf(';');
    return parseDigits(trimmedView(extension < 0 ? line : line.first(extension)), 16, 15);
}

int bodyFraming(const HttpRequest& request, qint64& length)
{
    length = 0;
    QList<QByteArray> codings;
    qint64 announced = -1;
    bool hasLength = false;
    for (const HttpHeader& header : request.headers) {
        if (header.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& coding : header.second.split(','))
                codings.append(coding.trimmed().toLower());
        } else if (header.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 value = parseContentLength(header.second);
            // Repeated lengths pass when they agree. A list in one header, such as "5, 5", is
            // refused because a comma is no digit.
            if (value < 0 || (hasLength && value != announced))
                return 400;
            announced = value;
            hasLength = true;
        }
    }
    if (!codings.isEmpty()) {
        // Both headers at once is how requests are smuggled past a proxy.
        if (hasLength || request.minorVersion == 0)
            return 400;
        // "chunked, chunked" ends in 400 at its first entry, since another follows; "gzip,
        // chunked" ends in 501. An empty header value splits into one empty coding and gives 400.
        for (qsizetype i = 0; i < codings.size(); ++i) {
            if (codings[i].isEmpty())
                return 400;
            // Only chunked framing is read here, and it must come last, once.
            if (codings[i] != "chunked")
                return 501;
            if (i != codings.size() - 1)
                return 400;
        }
        length = -1;
        return 0;
    }
    length = hasLength ? announced : 0;
    return 0;
}

const QList<HttpHeader>& corsHeaders()
{
    static const QList<HttpHeader> headers{
        {"Allow", "*"},
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Language", "*"},
        {"Access-Control-Allow-Encoding", "*"},
        {"Access-Control-Allow-Method", "*"},
        {"Access-Control-Allow-Headers", "*"},
    };
    return headers;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // An unlisted status still gets a phrase, so 418 is sent as "418 Status".
    default: return "Status";
    }
}

QByteArray head(const HttpReply& reply)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + reasonPhrase(reply.status) + "\r\n";
    for (const HttpHeader& header : reply.headers)
        text += header.first + ": " + header.second + "\r\n";
    return text + "\r\n";
}

QByteArray bodyWithHeadRoom(qsizetype size)
{
    // The one byte beyond the head room is what remains when the front is dropped below;
    // truncating then empties the array.
    QByteArray body(HttpReply::HeadRoom + 1, Qt::Uninitialized);
    body.reserve(HttpReply::HeadRoom + size + HttpReply::TailRoom);
    // Bytes dropped from the front, while some remain, only move where the array
    // begins; the room stays before it.
    body.remove(0, HttpReply::HeadRoom);
    body.truncate(0);
    return body;
}

HttpReply errorReply(int status, const QString& error)
{
    HttpReply reply;
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), error},
                                           {QStringLiteral("result"), false}})
                     .toJson(QJsonDocument::Compact);
    reply.headers.append(HttpHeader{"Content-Type", "application/json; charset=UTF-8"});
    reply.headers.append(corsHeaders());
    // Taken from the finished body, so it counts the bytes of its UTF-8 text, not characters.
    reply.headers.append(HttpHeader{"Content-Length", QByteArray::number(reply.body.size())});
    return reply;
}

} // namespace HttpMessage
