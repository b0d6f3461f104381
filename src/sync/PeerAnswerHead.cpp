#include "sync/PeerAnswerHead.h"

#include "core/server/HttpMessage.h"

namespace {
// The next line from `from` without its line end; `next` is where the one after starts,
// -1 when the line has not ended.
QByteArrayView nextLine(QByteArrayView bytes, qsizetype from, qsizetype& next)
{
    const qsizetype end = bytes.indexOf('\n', from);
    if (end < 0) {
        next = -1;
        return {};
    }
    next = end + 1;
    QByteArrayView line = bytes.sliced(from, end - from);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// "HTTP/1.x", a space, three digits, and nothing or a space and a reason.
bool parseStatusLine(QByteArrayView line, int& minorVersion, int& status)
{
    if (line.size() < 12 || line.at(8) != ' ' || (line.size() > 12 && line.at(12) != ' '))
        return false;
    const QByteArrayView version = line.first(8);
    if (version == "HTTP/1.1")
        minorVersion = 1;
    else if (version == "HTTP/1.0")
        minorVersion = 0;
    else
        return false;
    status = 0;
    for (const char c : line.sliced(9, 3)) {
        if (c < '0' || c > '9')
            return false;
        status = status * 10 + (c - '0');
    }
    for (const char c : line.sliced(12)) {
        if ((uchar(c) < ' ' && c != '\t') || c == 127)
            return false;
    }
    return status >= 100;
}
}

qsizetype PeerAnswerHead::measure(QByteArrayView bytes)
{
    qsizetype from = 0;
    for (;;) {
        qsizetype next = 0;
        const QByteArrayView line = nextLine(bytes, from, next);
        if (next < 0)
            return -1;
        if (line.isEmpty())
            return next;
        from = next;
    }
}

bool PeerAnswerHead::parse(QByteArrayView text, PeerAnswerHead& head)
{
    head = PeerAnswerHead();
    // The server's reader keeps the fields in a request; only the headers are used here.
    HttpRequest fields;
    qsizetype next = 0;
    if (!parseStatusLine(nextLine(text, 0, next), fields.minorVersion, head.status) || next < 0)
        return false;
    for (qsizetype from = next;;) {
        const QByteArrayView line = nextLine(text, from, next);
        if (next < 0 || line.isEmpty())
            break;
        if (!HttpMessage::parseHeaderLine(line, fields))
            return false;
        from = next;
    }
    // An interim answer is never due: nothing here asks for one.
    if (head.status < 200)
        return false;
    qint64 length = 0;
    const int refusal = HttpMessage::bodyFraming(fields, length);
    // 501 is a coding the server does not read: the body then runs to the close.
    if (refusal != 0 && refusal != 501)
        return false;
    if (head.status == 204 || head.status == 304)
        head.length = 0;
    else if (refusal == 0 && length >= 0 && fields.hasHeader("Content-Length"))
        head.length = length;
    const QByteArray type = fields.header("Content-Type");
    head.raw = type.split(';').first().trimmed().toLower() == "application/octet-stream";
    head.close = fields.headerHasToken("Connection", "close")
                 || (fields.minorVersion == 0 && !fields.headerHasToken("Connection", "keep-alive"));
    return true;
}
