#pragma once

#include "core/server/HttpMessage.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

// A browser's navigation to a command that changes something (a link in a mail, a chat or a
// PDF, a typed address, a form) is answered with a page of the server's own that says what
// the command will do and asks the user to confirm it; only the form of that page runs it.
//
// The page's token goes back in the form's body, and the form must come from this server's
// own origin, so a page of another site can neither read the token nor send it. A token
// carries its target and the time its page was made, signed with a key of this run: the
// server keeps no list of pages waiting, so no number of pages other sites make it answer
// can push out the one the user has open. Only the tokens used are kept, until they expire,
// so that each runs its command once.
//
// The page's button takes a deliberate act: it is enabled only once the page has been
// visible and focused for a moment and the pointer then comes onto it from elsewhere (or the
// user presses a key), so a click meant for something else (the second click of a double
// click on a page that sent its own tab here meanwhile) lands on a disabled button.
class CommandConfirmation
{
public:
    // A page left open longer asks again.
    static constexpr qint64 LifetimeMs = 10 * 60 * 1000;
    // How long the page must have been visible and focused before the button can be enabled.
    static constexpr int ArmMs = 1000;
    // Tokens used and not yet expired; past this many nothing more is confirmed until some
    // expire (the user confirms one page at a time).
    static constexpr int MaxUsed = 4096;
    static inline const QByteArray TokenField = QByteArrayLiteral("confirm");

    // What the page tells the user: the command's name and arguments as sent, what this run
    // of it does and what the command does, both in the user's language.
    struct Subject
    {
        QString command;
        QMap<QString, QString> args;
        QString consequence;
        QString description;
    };

    CommandConfirmation();

    // The page asking to confirm `subject`, for the request `target`.
    HttpReply page(const Subject& subject, const QByteArray& target, qint64 nowMs);
    // Whether `request` is the form of a page made here for its target, within its time; the
    // token is used up. The caller checks that a page of this server's origin sent it.
    bool confirms(const HttpRequest& request, qint64 nowMs);

private:
    QByteArray signature(const QByteArray& nonce, qint64 issuedMs, const QByteArray& target) const;

    QByteArray key;
    // The nonces of tokens used, with the time each expires.
    QHash<QByteArray, qint64> used;
};
