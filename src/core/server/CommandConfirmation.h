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
// carries its target, the time its page was made and the host it was made for, signed with
// a key of this run: the server keeps no list of pages waiting, so no number of pages other
// sites make it answer can push out the one the user has open. Only the tokens used are
// kept, until they expire, so that each runs its command once; they are kept by the host the
// page was made for, each host holding a bounded number, so that a program that confirms
// thousands of pages makes only its own host's older pages ask again, never the user's.
//
// The page's button takes a deliberate act only: the pointer brought onto it from elsewhere
// once the page has been visible and focused for a moment, or a key pressed on it after a
// pause with no keys, the button having had the focus since and nothing typed on it. Keys
// typed on for another page (a form whose tab was sent here) never confirm: they come
// without a pause, and what they type on the button rules keys out until it has the focus
// again; a click meant for something else (the second click of a double click) lands on a
// button that does not take it. A user who reaches the button with Tab, after reading,
// confirms with Enter or Space a moment later.
class CommandConfirmation
{
public:
    // A page left open longer asks again.
    static constexpr qint64 LifetimeMs = 10 * 60 * 1000;
    // How long the page must have been visible and focused before the button takes an act.
    static constexpr int ArmMs = 1000;
    // The pause with no keys before a key pressed on the button confirms.
    static constexpr int KeyPauseMs = 1000;
    // Tokens used and not yet expired, of one host: a user confirms one page at a time. Past
    // it, that host's pages made before the oldest kept ask again.
    static constexpr int MaxUsedPerHost = 64;
    // Tokens used and hosts remembered, in all; past it the host that holds the most gives
    // up its oldest.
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

    // What became of a request that may be a confirmation.
    struct Verdict
    {
        // The form of a page made here, within its time, used now.
        bool confirmed = false;
        // Why a form that carried a token did not confirm, in the user's language; empty
        // when it confirmed or carried none.
        QString refusal;
    };

    CommandConfirmation();

    // Whether `request` sends a confirmation page's form.
    static bool carriesToken(const HttpRequest& request);
    // The page asking to confirm `subject`, for the request `target`, made for `host` (the
    // host the server counts the requesting computer as); `refusal` says why an earlier
    // confirmation did not run.
    HttpReply page(const Subject& subject, const QByteArray& target, const QString& host,
                   qint64 nowMs, const QString& refusal = QString());
    // Whether `request` is the form of a page made here for its target, within its time; the
    // token is used up. The caller checks that a page of this server's origin sent it.
    Verdict confirms(const HttpRequest& request, qint64 nowMs);
    // Why a form sent by no page of this server's origin is refused.
    static QString foreignFormRefusal();

private:
    // The tokens a host used: nonce to the time its page was made.
    struct Used
    {
        QHash<QByteArray, qint64> issued;
        // Pages made at or before this time ask again (-1 for none): their host confirmed
        // so many later pages that their tokens were no longer kept.
        qint64 floorMs = -1;
    };

    QByteArray hostTag(const QString& host) const;
    QByteArray signature(const QByteArray& nonce, qint64 issuedMs, const QByteArray& tag,
                         const QByteArray& target) const;
    // Drops what expired by `nowMs`.
    void expire(qint64 nowMs);
    // Keeps `nonce` as used by `tag`, within the bounds.
    void keep(const QByteArray& tag, const QByteArray& nonce, qint64 issuedMs);
    // Forgets the oldest token `used` holds, so that pages made before it ask again.
    void dropOldest(Used& used);

    QByteArray key;
    QHash<QByteArray, Used> usedBy;
    // Tokens kept and hosts remembered, together.
    int weight = 0;
    // Pages made at or before this time ask again, whatever their host (-1 for none): the
    // last resort once every host holds one token alone.
    qint64 floorMs = -1;
};
