#include "core/server/HttpMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const HttpHeader& item : headers) {
        if (QByteArrayView(item.first).compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    }
    return QByteArray();
}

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

namespace HttpMessage {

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
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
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

HttpReply errorReply(int status, const QString& error)
{
    HttpReply reply;
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), error},
                                           {QStringLiteral("result"), false}})
                     .toJson(QJsonDocument::Compact);
    reply.headers.append(HttpHeader{"Content-Type", "application/json; charset=UTF-8"});
    reply.headers.append(corsHeaders());
    reply.headers.append(HttpHeader{"Content-Length", QByteArray::number(reply.body.size())});
    return reply;
}

} // namespace HttpMessage
