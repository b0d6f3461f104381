#pragma once

#include "core/server/HttpMessage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// A browser's navigation to a command that changes something (a link in a mail, a chat or a
// PDF, a typed address, a form) is answered with a page of the server's own that names the
// command and its arguments; only the form of that page runs it. Its token, made for that one
// page and good once, goes back in the form's body, and the form must come from this
// server's own origin, so a page of another site can neither read the token nor send it.
class CommandConfirmation
{
public:
    // Tokens of pages not yet confirmed; past this the oldest goes.
    static constexpr int MaxPending = 64;
    // A page left open longer asks again.
    static constexpr qint64 LifetimeMs = 10 * 60 * 1000;
    static inline const QByteArray TokenField = QByteArrayLiteral("confirm");

    // The page asking to confirm `command` with `args`, for the request `target`.
    HttpReply page(const QString& command, const QMap<QString, QString>& args,
                   const QByteArray& target, qint64 nowMs);
    // Whether `request` is the form of a page made here for its target, within its time; the
    // token is used up. The caller checks that a page of this server's origin sent it.
    bool confirms(const HttpRequest& request, qint64 nowMs);
    int pendingCount() const { return int(pending.size()); }

private:
    struct Pending
    {
        QByteArray target;
        qint64 expiresMs = 0;
    };
    QHash<QByteArray, Pending> pending;
    // Tokens in the order they were made, to let the oldest go.
    QList<QByteArray> order;
};
