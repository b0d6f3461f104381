#pragma once

#include "core/server/ArgumentInfo.h"
#include "core/server/HeldReply.h"
#include "core/server/PreparedValue.h"
#include "core/server/Referrer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <utility>

class HTWSCommandCategory;

// Base of every command the command server runs. The class name, lower-cased,
// is the command name on the wire, so every subclass declares Q_OBJECT.
//
// processCommand runs synchronously on the GUI thread, writes its outputs as
// keys of `result`, a failure as text under "error", and returns true on
// success. Raw bytes for an HTTP caller go Base64-encoded under "outbody64".
// A long plain string may go beside `result` instead (setPreparedString); every
// caller sees it as one more key of the reply.
class HTWSCommand : public QObject
{
    Q_OBJECT
public:
    // The two fixed keys of every reply.
    static inline const QString ErrorKey = QStringLiteral("error");
    static inline const QString ResultKey = QStringLiteral("result");

    explicit HTWSCommand(QObject* parent = nullptr, HTWSCommandCategory* category = nullptr);

    void addAlias(QString alias);
    QList<QString> aliases() const { return aliasList; }
    bool hasAliases() const { return !aliasList.isEmpty(); }

    HTWSCommandCategory* category() const { return commandCategory; }
    void setCategory(HTWSCommandCategory* category) { commandCategory = category; }

    // The value of the first key equal to `name` ignoring case, in key order.
    static QString argumentCaseInsensitive(const QMap<QString, QString>& args, const QString& name,
                                           const QString& defaultValue = QString());

    virtual QString name() const;
    virtual bool canSubscribe() const { return false; }
    // True makes the server emit handleClient after the command ran.
    virtual bool handleClient() const { return false; }
    virtual bool isSecret() const { return false; }
    // Whether a run with these arguments changes anything (settings, files, records, what
    // a later request gets): a browser that tells no origin may run only commands that
    // do not. A command changes something unless it says otherwise.
    virtual bool changes(const QMap<QString, QString>& args) const
    {
        Q_UNUSED(args);
        return true;
    }
    // The most bytes a run with these arguments may answer, when that can pass what a
    // small answer takes; the server takes that room before the run and refuses the
    // request as busy when it cannot. 0: a small answer.
    virtual qint64 replyBound(const QMap<QString, QString>& args) const
    {
        Q_UNUSED(args);
        return 0;
    }
    virtual bool processCommand(Referrer referrer, QJsonObject& result,
                                QMap<QString, QString>& args) = 0;
    // Called instead of processCommand when an HTTP request carried a body.
    virtual bool processCommandWithBody(Referrer referrer, QJsonObject& result,
                                        QMap<QString, QString>& args, QByteArray& body);
    // Descriptions are written in English, for the help command's readers; in the user's
    // language they are their translations in this context.
    static constexpr const char* HelpContext = "ServerCommand";
    virtual QString getDescription() const { return helpText; }
    // The description in the user's language, for the page that asks to confirm a run.
    QString userDescription() const;
    // What a run with these arguments does, in the user's language, for the page that asks
    // the user to confirm it: the folder, file or setting it acts on and what becomes of it.
    // Empty when the description says it all.
    virtual QString consequence(const QMap<QString, QString>& args) const
    {
        Q_UNUSED(args);
        return QString();
    }
    virtual QMap<QString, QString> getArgumentDescriptions() const { return helpArguments; }
    // What the help command tells of a command whose class does not describe itself:
    // one line of what it does and the arguments it reads.
    void describe(QString description, QList<ArgumentInfo>&& arguments = {});
    virtual QMap<QString, QString> getReturnsDescriptions() const { return {}; }

    // The address of the client whose request runs now; null for a message
    // typed into the server by hand. The server sets it before each run.
    QHostAddress peerAddress() const { return requestPeer; }
    void setPeerAddress(const QHostAddress& address) { requestPeer = address; }
    // When the message that runs the command arrived, in microseconds since the epoch on
    // ArrivalClock::nowUs, so that what it stamps is not late by the time it waited to
    // run, and lies apart from what else that clock stamped within the same millisecond.
    qint64 arrivalUs() const { return requestArrival; }
    qint64 arrivalMs() const { return requestArrival / 1000; }
    void setArrivalUs(qint64 us) { requestArrival = us; }
    // Whether the HTTP request that runs the command sent a body (a POST, PUT or PATCH),
    // an empty one too, which reaches processCommand.
    bool carriedBody() const { return requestCarriedBody; }
    void setCarriedBody(bool carried) { requestCarriedBody = carried; }

    // Whether the reply is written indented (an HTTP request that asks for "pretty"), so
    // that a member made ahead is made in that form.
    bool indentedReply() const { return requestIndented; }
    void setIndentedReply(bool indented) { requestIndented = indented; }

    // A long string of the reply kept out of `result` as bytes that need no escape in
    // JSON (printable ASCII without quote or backslash, e.g. Base64), so an HTTP reply
    // writes it once into its body instead of through the JSON writer.
    using PreparedString = PreparedValue;
    void setPreparedString(const QString& key, QByteArray text);
    // Bytes that an HTTP caller gets as the whole answer (application/octet-stream) when
    // the run succeeds, and any other caller as Base64 under `key`.
    void setPreparedBytes(const QString& key, QByteArray bytes);
    // An empty array to write a prepared string of up to `size` bytes into, with room
    // around it for the rest of an HTTP reply, which is then made without copying it.
    static QByteArray preparedBuffer(qsizetype size);
    // The member `key` = `value` of a reply, made now in the form of the reply, so that a
    // worker thread can make a long one and the server only copies it in (see
    // HeldReply::complete).
    static PreparedValue prepareJson(const QString& key, const QJsonValue& value, bool indented);
    // The server takes it after every run; empty when the run set none.
    PreparedString takePreparedString() { return std::exchange(prepared, {}); }

    // Within processCommand, for work that ends after it returns: the reply is sent
    // when the held one is completed, and what processCommand returns is not. Invalid
    // where no client waits for an answer (a message typed into the server): the
    // command then answers at once.
    HeldReply holdReply();
    // The server's side: whether the run may hold its reply, and the reply it held.
    void setReplyHoldable(bool value) { holdable = value; }
    HeldReply takeHeldReply() { return std::exchange(held, {}); }

protected:
    static QMap<QString, QString> createArgs(QList<ArgumentInfo>&& infos);
    // The value of the first of `names` present among the arguments (exact
    // match); without one, writes "Please specify any of ..." under "error"
    // and returns an invalid QVariant.
    static QVariant getAnyArgumentOrErrorIfNeeded(QList<QString> names, QString& foundName,
                                                  QJsonObject& result,
                                                  QMap<QString, QString>& args);

private:
    HTWSCommandCategory* commandCategory;
    QList<QString> aliasList;
    QHostAddress requestPeer;
    qint64 requestArrival = 0;
    bool requestCarriedBody = false;
    bool requestIndented = false;
    PreparedString prepared;
    bool holdable = false;
    HeldReply held;
    QString helpText;
    QMap<QString, QString> helpArguments;
};
