#include "core/server/CommandConfirmation.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

HttpReply CommandConfirmation::page(const QString& command, const QMap<QString, QString>& args,
                                    const QByteArray& target, qint64 nowMs)
{
    // Unguessable: 128 bits from the system's generator.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token =
        QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
    while (order.size() >= MaxPending)
        pending.remove(order.takeFirst());
    pending.insert(token, Pending{target, nowMs + LifetimeMs});
    order.append(token);

    const auto tr = [](const char* text) {
        return QCoreApplication::translate("CommandConfirmation", text);
    };
    QString rows;
    for (auto it = args.constBegin(); it != args.constEnd(); ++it) {
        rows += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>")
                    .arg(escaped(it.key()), escaped(it.value()));
    }
    const QString arguments =
        rows.isEmpty() ? QStringLiteral("<p>%1</p>").arg(escaped(tr("No arguments.")))
                       : QStringLiteral("<table>%1</table>").arg(rows);
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
            "<style>body{font-family:sans-serif;max-width:40em;margin:2em auto}"
            "th,td{text-align:left;padding:.2em .6em;word-break:break-all}</style></head>"
            "<body><h1>%1</h1><p>%2</p><p><code>%3</code></p>%4"
            "<form method=\"post\"><input type=\"hidden\" name=\"%5\" value=\"%6\">"
            "<button type=\"submit\">%7</button></form><p>%8</p></body></html>")
            .arg(escaped(tr("Run a command?")),
                 escaped(tr("A link or a page asks this computer's Tarvex to run a command "
                            "that changes something. It runs only if you confirm.")),
                 escaped(command), arguments, QString::fromLatin1(TokenField),
                 QString::fromLatin1(token), escaped(tr("Run the command")),
                 escaped(tr("Close this page to leave everything as it is.")));

    HttpReply reply;
    reply.body = html.toUtf8();
    // No header lets a page of another origin read it (the token), frame it or keep it.
    reply.headers = {
        {"Content-Type", "text/html; charset=UTF-8"},
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "no-store"},
        {"Content-Length", QByteArray::number(reply.body.size())},
    };
    return reply;
}

bool CommandConfirmation::confirms(const HttpRequest& request, qint64 nowMs)
{
    if (request.method != "POST" || !request.body.startsWith(TokenField + '='))
        return false;
    const QByteArray token = request.body.mid(TokenField.size() + 1).trimmed();
    const auto it = pending.constFind(token);
    if (it == pending.cend())
        return false;
    const bool valid = it->target == request.target && nowMs <= it->expiresMs;
    // Good once, whether it was right or not: a token is not tried again.
    pending.remove(token);
    order.removeOne(token);
    return valid;
}
