#include "core/server/HTWSServer.h"

#include "core/files/FileUtilities.h"
#include "core/net/HttpHelper.h"
#include "core/net/ListenAddress.h"
#include "core/platform/ArrivalClock.h"
#include "core/server/AdmittingTcpServer.h"
#include "core/server/CommandConfirmation.h"
#include "core/server/ConnectionBudget.h"
#include "core/server/HeldReply.h"
#include "core/server/HTWSCommandHelp.h"
#include "core/server/HttpCommandListener.h"
#include "core/server/RequestAdmission.h"
#include "core/server/WebSocketConnection.h"
#include "core/server/WebSocketFrame.h"
#include "core/text/TextHelper.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
const QString CommandKey = QStringLiteral("command");
const QString TimeKey = QStringLiteral("time");
const QString LessKey = QStringLiteral("less");
const QString PrettyKey = QStringLiteral("pretty");
const QString PleaseSpecifyCommand =
    QStringLiteral("Please specify a command (e.g. '{\"command\":\"listDevices\"}')");

int portFromEnvironment(const char* variable, int port)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok && value >= 0 && value <= 65535 ? value : port;
}

QString nowText()
{
    // Replies of one millisecond share the stamp: making it takes longer than many a
    // reply to a peer that pulls a file.
    thread_local qint64 stampedMs = -1;
    thread_local QString stamp;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != stampedMs) {
        stampedMs = now;
        stamp = TextHelper::DateTimeFileString(QDateTime::fromMSecsSinceEpoch(now), true);
    }
    return stamp;
}

QString compactText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Whether the JSON writer copies every character as it stands: printable ASCII without
// quote or backslash. No early exit, so the loop runs on vectors.
template <typename Unit>
bool needsNoEscape(const Unit* units, qsizetype size)
{
    unsigned escaped = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned u = std::make_unsigned_t<Unit>(units[i]);
        escaped |= unsigned(u - 0x20u >= 0x5fu) | unsigned(u == '"') | unsigned(u == '\\');
    }
    return escaped == 0;
}

// The same for bytes, which must be printable ASCII, many at a time: a prepared string
// is tens of kilobytes for every range a peer pulls.
bool needsNoEscape(const QByteArray& text)
{
    const char* bytes = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool escaped = false;
#if defined(__SSE2__)
    // Bytes from 0x80 up are negative, so one signed comparison also finds them.
    __m128i found = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        found = _mm_or_si128(found, _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f))));
        found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    }
    escaped = _mm_movemask_epi8(found) != 0;
#endif
    return !escaped && needsNoEscape(bytes + i, size - i);
}

// Whether the writer writes the key as it stands, so that its member can be found in
// the writer's text.
bool isPlainKey(const QString& key)
{
    return !key.isEmpty()
           && needsNoEscape(reinterpret_cast<const char16_t*>(key.constData()), key.size());
}

// Where the writer's text of an object holds the empty string of each member in `members`
// (`"key":""`, or `"key": ""` indented) of the object itself: the offset of the value's
// opening quote and the member's index, in text order.
QList<std::pair<qsizetype, qsizetype>> emptyStringsOf(const QByteArray& json,
                                                      const QList<QByteArray>& members)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        // A member of the object itself starts after its brace or a comma between members.
        if (depth != 1 || (c != '{' && c != ','))
            continue;
        qsizetype at = i + 1;
        while (at < json.size() && (json.at(at) == ' ' || json.at(at) == '\n'))
            ++at;
        const QByteArrayView rest = QByteArrayView(json).sliced(at);
        for (qsizetype k = 0; k < members.size(); ++k) {
            if (!rest.startsWith(members.at(k)))
                continue;
            qsizetype value = at + members.at(k).size();
            if (value < json.size() && json.at(value) == ' ')
                ++value;
            if (QByteArrayView(json).sliced(value).startsWith("\"\""))
                found.append({value, k});
            break;
        }
    }
    return found;
}

// The JSON of `object` with the `prepared` members (of plain keys) among its keys, each
// written as it stands where the writer would put it: the writer's own text of the object
// that holds them all, without passing their bytes through the writer.
QByteArray jsonWith(const QJsonObject& object, QList<PreparedValue> prepared, bool indented)
{
    const auto format = indented ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (prepared.isEmpty())
        return QJsonDocument(object).toJson(format);
    // The writer places an empty string under each key; the texts go there.
    QJsonObject marked = object;
    QList<QByteArray> members;
    qsizetype size = 0;
    for (const PreparedValue& value : std::as_const(prepared)) {
        marked.insert(value.key, QLatin1String(""));
        members.append('"' + value.key.toLatin1() + "\":");
        size += value.text.size();
    }
    const QByteArray json = QJsonDocument(marked).toJson(format);
    const QList<std::pair<qsizetype, qsizetype>> places = emptyStringsOf(json, members);
    // A string goes between the quotes, a JSON value in their place.
    const auto span = [&](qsizetype open, qsizetype k) {
        return prepared.at(k).json ? std::pair{open, open + 2} : std::pair{open + 1, open + 1};
    };
    if (places.size() == 1) {
        // The rest goes around the one text, into the room made for it if there is some.
        const auto [open, k] = places.first();
        const auto [from, to] = span(open, k);
        QByteArray out = std::move(prepared[k].text);
        out.prepend(QByteArrayView(json).first(from));
        out.append(QByteArrayView(json).sliced(to));
        return out;
    }
    QByteArray out = HttpMessage::bodyWithHeadRoom(json.size() + size);
    qsizetype copied = 0;
    for (const auto& [open, k] : places) {
        const auto [from, to] = span(open, k);
        out.append(json.constData() + copied, from - copied);
        out.append(prepared.at(k).text);
        copied = to;
    }
    out.append(json.constData() + copied, json.size() - copied);
    return out;
}

// Whether the reply's text can take the prepared member as it stands, rather than through
// the writer: beside raw bytes, under a key the server wrote, when it would need escapes
// or is made for the other form, or is raw bytes itself (they go as Base64), it cannot.
bool takesAsItStands(const QJsonObject& reply, const PreparedValue& prepared, bool indented)
{
    const QString outBodyKey = QStringLiteral("outbody64");
    if (prepared.isEmpty() || prepared.raw || prepared.key == outBodyKey
        || reply.contains(outBodyKey)
        || reply.contains(prepared.key) || !isPlainKey(prepared.key))
        return false;
    return prepared.json ? prepared.indented == indented
                         : !indented && needsNoEscape(prepared.text);
}

// The JSON text of a reply with the prepared member of its command, which the caller has
// found it takes as it stands. Long strings that need no escapes (the Base64 of a file's
// bytes) are copied in whole instead of through the writer's escaping, which takes most
// of the time of a large reply; the text is the writer's own.
QByteArray replyText(const QJsonObject& reply, PreparedValue prepared, bool indented)
{
    constexpr qsizetype LongText = 4096;
    QList<PreparedValue> plain;
    for (auto it = reply.constBegin(); it != reply.constEnd() && !indented; ++it) {
        if (!it->isString())
            continue;
        const QString text = it->toString();
        if (text.size() >= LongText
            && needsNoEscape(reinterpret_cast<const char16_t*>(text.constData()), text.size())
            && isPlainKey(it.key()))
            plain.append({it.key(), text.toLatin1()});
    }
    if (!prepared.isEmpty())
        plain.append(std::move(prepared));
    return jsonWith(reply, std::move(plain), indented);
}

const QMimeDatabase& mimeDatabase()
{
    static const QMimeDatabase database;
    return database;
}

bool leavesFolder(const QString& target)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(target.toUtf8()));
    for (const QString& text : {target, decoded}) {
        // A name is never cut short at a NUL, it is refused.
        if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))
            || text.contains(QChar(0)))
            return true;
        const QStringList segments = text.split(QLatin1Char('/'));
        if (segments.contains(QStringLiteral("..")))
            return true;
    }
    return false;
}

// Files up to this size are read whole and sent with their head.
constexpr qint64 SmallFile = 64 * 1024;
// The room a command's reply needs in the budget before the command runs.
constexpr qint64 SmallReplyBytes = 64 * 1024;

HttpReply okReply(QList<HttpHeader> headers, const QByteArray& body, bool withBody)
{
    HttpReply reply;
    reply.headers = std::move(headers);
    if (withBody)
        reply.body = body;
    return reply;
}

// The text of the request URL as the command protocol reads it: what follows the
// first "/" once every "http://" is gone, e.g. startRecord?pretty=1 or js/app.js.
QString targetText(const QByteArray& target)
{
    QString text = QUrl::fromEncoded(target).toString();
    text.remove(QStringLiteral("http://"));
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : text.mid(slash + 1);
}
}

HTWSServer::HTWSServer(int portHTTP, int portWebSocket, QString webFolder, QString serverName,
                       QObject* parent)
    : QObject(parent), budget(new ConnectionBudget(this)), name(std::move(serverName)),
      tcpServer(new AdmittingTcpServer(budget, AdmittingTcpServer::Reading::ByOwner, this)),
      webSocketTcpServer(
          new AdmittingTcpServer(budget, AdmittingTcpServer::Reading::Buffered, this)), retryTimer(new QTimer(this)),
      httpServer(new HttpCommandListener(budget, this)), helpCommand(new Help(&commands, this)),
      wsPort(portFromEnvironment("TARVEX_WS_PORT", portWebSocket)),
      httpPort(portFromEnvironment("TARVEX_HTTP_PORT", portHTTP)),
      folder(FileUtilities::FolderSlash(webFolder))
{
    qRegisterMetaType<HTWSCommand*>("HTWSCommand");
    clock.start();
    originCheck = [this](const HttpRequest& request) { return refusalOf(request); };
    sweeper = new QTimer(this);
    connect(sweeper, &QTimer::timeout, this, &HTWSServer::sweepWebSockets);
    connect(webSocketTcpServer, &AdmittingTcpServer::admitted, this,
            &HTWSServer::takeWebSocketSockets);
    httpServer->bind(tcpServer);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(DefaultListenRetryIntervalMs);
    connect(retryTimer, &QTimer::timeout, this, &HTWSServer::retryListen);

    if (!listenHttp()) {
        qDebug() << "BAD LINK TCP" << httpPort << tcpServer->errorString();
        httpWaiting = true;
        scheduleRetry();
    }
    updateCommandReference();
}

HTWSServer::~HTWSServer()
{
    // Connections give their bytes back to the budget, so they go before it; closed
    // ones not yet deleted are children too.
    clients.clear();
    connections.clear();
    const QList<WebSocketConnection*> open =
        findChildren<WebSocketConnection*>(Qt::FindDirectChildrenOnly);
    for (WebSocketConnection* socket : open) {
        socket->disconnect(this);
        delete socket;
    }
    messageQueue.clear();
    delete httpServer;
    delete tcpServer;
    delete webSocketTcpServer;
}

bool HTWSServer::listenHttp()
{
    ArrivalClock::begin();
    if (!tcpServer->listen(listenAddress(), quint16(httpPort)))
        return false;
    httpPort = tcpServer->serverPort();
    httpListens = true;
    emit httpListening(httpPort);
    return true;
}

bool HTWSServer::listenWebSocket()
{
    started = webSocketTcpServer->listen(listenAddress(), quint16(wsPort));
    if (started) {
        wsPort = webSocketTcpServer->serverPort();
        emit webSocketListening(wsPort);
    }
    return started;
}

void HTWSServer::setListenRetry(int intervalMs, int windowMs)
{
    retryTimer->setInterval(std::max(1, intervalMs));
    retryWindowMs = std::max(0, windowMs);
}

void HTWSServer::scheduleRetry()
{
    if (!retryClock.isValid())
        retryClock.start();
    if (!retryTimer->isActive())
        retryTimer->start();
}

void HTWSServer::retryListen()
{
    // After a restart the old process may still hold the ports for a moment.
    if (httpWaiting && listenHttp()) {
        httpWaiting = false;
        qDebug() << "TCP listening on" << httpPort << "after" << retryClock.elapsed() << "ms";
    }
    if (webSocketWaiting && listenWebSocket()) {
        webSocketWaiting = false;
        qDebug() << "WS listening on" << wsPort << "after" << retryClock.elapsed() << "ms";
    }
    if (!httpWaiting && !webSocketWaiting) {
        retryClock.invalidate();
        return;
    }
    if (retryClock.elapsed() < retryWindowMs) {
        retryTimer->start();
        return;
    }
    if (httpWaiting) {
        const QString reason = QStringLiteral("HTTP port %1: %2").arg(httpPort).arg(
            tcpServer->errorString());
        qWarning().noquote() << "Command server gave up listening on" << reason;
        emit portUnavailable(false, httpPort, tcpServer->errorString());
        emit listenFailed(reason);
    }
    if (webSocketWaiting) {
        const QString reason = QStringLiteral("WebSocket port %1: %2").arg(wsPort).arg(
            webSocketTcpServer->errorString());
        qWarning().noquote() << "Command server gave up listening on" << reason;
        emit portUnavailable(true, wsPort, webSocketTcpServer->errorString());
        emit listenFailed(reason);
    }
    httpWaiting = webSocketWaiting = false;
    retryClock.invalidate();
}

bool HTWSServer::start()
{
    if (listenWebSocket()) {
        webSocketWaiting = false;
    } else {
        qDebug() << "BAD LINK WS" << wsPort << webSocketTcpServer->errorString();
        webSocketWaiting = true;
        scheduleRetry();
    }

    httpServer->setHandler(
        [this](const HttpRequest& request) { return handleHttpRequest(request); });
    return started;
}

void HTWSServer::stop()
{
    webSocketWaiting = false;
    webSocketTcpServer->close();
    started = false;
}

void HTWSServer::updateCommandReference()
{
    commandMap.clear();
    for (HTWSCommand* command : std::as_const(commands)) {
        commandMap.insert(command->name().toLower(), command);
        for (const QString& alias : command->aliases()) {
            if (!commandMap.contains(alias))
                commandMap.insert(alias, command);
        }
    }
    // A script sent to "help" by the unsupported-command answer finds it.
    const QString help = helpCommand->name();
    if (!commandMap.contains(help))
        commandMap.insert(help, helpCommand);
}

QString HTWSServer::processManualMessage(QString message)
{
    return compactText(processAnyMessage(message, QByteArray(), nullptr));
}

QJsonObject HTWSServer::processAnyMessage(QString message, QByteArray body, QObject* sender)
{
    CommandRun run;
    QJsonObject result = runMessage(message, std::move(body), sender, run);
    mergePrepared(result, std::move(run.prepared));
    return result;
}

QJsonObject HTWSServer::runMessage(const QString& message, QByteArray body, QObject* sender,
                                   CommandRun& run)
{
    QJsonObject result;
    QString command;
    QMap<QString, QString> args;

    if (message.startsWith(QLatin1Char('{'))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            result.insert(QStringLiteral("jsonError"), error.errorString());
        } else {
            const QJsonObject object = document.object();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                const QString key = it.key().toLower();
                if (key == CommandKey)
                    command = it.value().toString();
                else
                    args.insert(key, it.value().isNull() ? QString()
                                                         : it.value().toVariant().toString());
            }
        }
    } else if (!message.contains(QLatin1Char('?'))) {
        command = message;
    } else {
        const QStringList parts = message.split(QLatin1Char('?'));
        if (parts.size() == 2) {
            command = parts.at(0);
            const QStringList items = parts.at(1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
            for (const QString& item : items) {
                const QStringList pieces = item.split(QLatin1Char('='));
                args.insert(pieces.at(0), pieces.size() > 1 ? pieces.at(1) : QString());
            }
        }
    }

    const bool terse = args.contains(LessKey);
    if (command.isEmpty()) {
        result.insert(HTWSCommand::ErrorKey, PleaseSpecifyCommand);
        result.insert(HTWSCommand::ResultKey, false);
    } else {
        if (!terse)
            result.insert(CommandKey, command);
        const bool ok =
            runCommand(Referrer::WebSocket, command, result, std::move(body), args, sender, run);
        result.insert(HTWSCommand::ResultKey, ok);
    }
    if (!terse)
        result.insert(TimeKey, nowText());
    return result;
}

bool HTWSServer::processMessage(Referrer referrer, QString& action, QJsonObject& result,
                                QByteArray body, QMap<QString, QString>& args, QObject* sender)
{
    CommandRun run;
    const bool ok = runCommand(referrer, action, result, std::move(body), args, sender, run);
    mergePrepared(result, std::move(run.prepared));
    return ok;
}

void HTWSServer::mergePrepared(QJsonObject& result, HTWSCommand::PreparedString prepared)
{
    // What the server wrote after the command ran stays.
    if (prepared.isEmpty() || result.contains(prepared.key))
        return;
    if (prepared.raw) {
        result.insert(prepared.key, QString::fromLatin1(prepared.text.toBase64()));
        return;
    }
    if (!prepared.json) {
        result.insert(prepared.key, QString::fromLatin1(prepared.text));
        return;
    }
    const QJsonArray value = QJsonDocument::fromJson('[' + prepared.text + ']').array();
    result.insert(prepared.key, value.first());
}

bool HTWSServer::runCommand(Referrer referrer, QString& action, QJsonObject& result,
                            QByteArray body, QMap<QString, QString>& args, QObject* sender,
                            CommandRun& run)
{
    HTWSCommand* command = commandFor(action, args);
    if (!args.contains(LessKey))
        result.insert(CommandKey, action);
    if (!command) {
        result.insert(HTWSCommand::ErrorKey,
                      QStringLiteral("Unsupported command '") + action
                          + QStringLiteral("'. Please use 'help' command to see the list of "
                                           "supported commands"));
        return false;
    }
    const auto* socket = qobject_cast<WebSocketConnection*>(sender);
    command->setPeerAddress(socket                        ? socket->peerAddress()
                            : referrer == Referrer::Http ? run.peer
                                                          : QHostAddress());
    command->setArrivalUs(run.arrivalUs >= 0 ? run.arrivalUs : ArrivalClock::nowUs());
    command->setCarriedBody(referrer == Referrer::Http && run.carriesBody);
    command->setIndentedReply(referrer == Referrer::Http && args.contains(PrettyKey));
    command->setReplyHoldable(run.mayHold);
    // A client waits: a large answer takes its room before it is made, or is refused as
    // busy without running.
    if (const qint64 bound = run.mayHold ? command->replyBound(args) : 0; bound > 0) {
        run.room = budget->reserve(bound, socket ? socket->budgetHost()
                                                 : budget->hostOf(run.peer));
        if (!run.room) {
            command->setReplyHoldable(false);
            run.refusedAsBusy = true;
            result.insert(HTWSCommand::ErrorKey, ConnectionBudget::BusyReason);
            return false;
        }
    }
    const bool ok = body.isEmpty() ? command->processCommand(referrer, result, args)
                                   : command->processCommandWithBody(referrer, result, args, body);
    command->setReplyHoldable(false);
    run.held = command->takeHeldReply();
    if (run.held.isValid())
        run.held.keepUntilSent(std::exchange(run.room, {}));
    run.prepared = command->takePreparedString();
    // The prepared string stands for the command's own key of that name.
    if (!run.prepared.key.isEmpty())
        result.remove(run.prepared.key);
    if (command->handleClient()) {
        mergePrepared(result, std::exchange(run.prepared, {}));
        emit handleClient(sender, command, result, args);
    }
    return ok;
}

HTWSCommand* HTWSServer::commandFor(QString& action, const QMap<QString, QString>& args) const
{
    action = action.toLower();
    if (action.contains(QLatin1Char(':'))
        && args.value(QStringLiteral("action")) == QLatin1String("check_user"))
        action = QStringLiteral("saverecord");
    return commandMap.value(action);
}

HttpReply HTWSServer::handleHttpRequest(const HttpRequest& request)
{
    const RequestAdmission admission(limits().allowedOrigins, httpPort, wsPort);
    const QString refusal = admission.refusal(request);
    if (refusal == HttpMessage::HostRefused)
        return HttpMessage::errorReply(403, refusal);
    QString target = targetText(request.target);
    QString name = QString(target).remove(QLatin1Char('/')).toLower();
    name = name.section(QLatin1Char('?'), 0, 0);
    QMap<QString, QString> args = HttpHelper::parseUrl(target);

    bool isFile = name.contains(QLatin1Char('.'));
    if (name.isEmpty() && QFileInfo(folder + QStringLiteral("index.html")).isFile()) {
        isFile = true;
        target = QStringLiteral("index.html");
    }
    QString action = name;
    const HTWSCommand* found = isFile ? nullptr : commandFor(action, args);
    const bool changing = found && found->changes(args);
    // A link of another site's page (a web mail's) is a navigation too: the user may
    // confirm what it asks, and nothing else of that site is served.
    const bool asks = changing && RequestAdmission::isNavigation(request);
    if (!refusal.isEmpty() && !asks)
        return HttpMessage::errorReply(403, refusal);

    const bool isHead = request.method == "HEAD";
    // Files are only read, never the answer to a request that sends or changes data.
    if (isFile && (isHead || request.method == "GET")) {
        // Pages ask for their scripts with a query to get past caches (app.js?v=2).
        const QString fileTarget = target.section(QLatin1Char('?'), 0, 0);
        QFile file(webFilePath(fileTarget));
        if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
            const qint64 size = file.size();
            // A small file goes in one piece with its head; a larger one is read as the
            // client takes it.
            const QByteArray content = size <= SmallFile ? file.readAll() : QByteArray();
            const qint64 length = size <= SmallFile ? content.size() : size;
            const QString path = folder + fileTarget;
            QString mime = mimeDatabase().mimeTypeForFile(path).name();
            if (path.endsWith(QStringLiteral(".js"), Qt::CaseInsensitive))
                mime = QStringLiteral("application/javascript");
            if (mime.contains(QStringLiteral("html")) || mime.contains(QStringLiteral("javascript"))
                || mime.contains(QStringLiteral("json")) || mime.contains(QStringLiteral("plain")))
                mime += QStringLiteral("; charset=UTF-8");

            QList<HttpHeader> headers = HttpMessage::corsHeaders();
            headers.append(HttpHeader{"Content-Type", mime.toUtf8()});
            headers.append(HttpHeader{"Content-Length", QByteArray::number(length)});
            headers.append(HttpHeader{"Accept-Ranges", "bytes"});
            headers.append(HttpHeader{"Connection", "keep-alive"});
            headers.append(HttpHeader{"Keep-Alive", "timeout=30, max=1000"});
            if (file.fileName().startsWith(attachmentRoot())) {
                headers.append(HttpHeader{"Content-Disposition", "attachment"});
                headers.append(HttpHeader{"X-Content-Type-Options", "nosniff"});
                headers.append(HttpHeader{"Content-Security-Policy", "sandbox"});
            }
            // An empty video has no byte range to name.
            if ((mime.endsWith(QStringLiteral("mp4")) || mime.endsWith(QStringLiteral("webm")))
                && length > 0) {
                headers.append(HttpHeader{"Content-Range", "bytes 0-"
                                                     + QByteArray::number(length - 1) + "/"
                                                     + QByteArray::number(length)});
            }
            HttpReply reply = okReply(headers, content, !isHead);
            if (size > SmallFile && !isHead) {
                reply.file = file.fileName();
                reply.fileBytes = length;
            }
            return reply;
        }
    }

    // The form of the server's own confirmation page runs what the page named, without
    // its token as a body; one that does not is told why.
    CommandConfirmation::Verdict verdict;
    if (changing && CommandConfirmation::carriesToken(request)) {
        // The page's age is that of the form when it came, not when this thread got round
        // to it: a loaded machine may hold the request here for seconds.
        const qint64 waitedMs =
            request.receivedUs < 0
                ? 0
                : std::clamp<qint64>((ArrivalClock::nowUs() - request.receivedUs) / 1000, 0,
                                     clock.elapsed());
        if (refusal.isEmpty() && admission.comesFromOwnPage(request))
            verdict = confirmation.confirms(request, clock.elapsed() - waitedMs);
        else
            verdict.refusal = CommandConfirmation::foreignFormRefusal();
    }
    const bool confirmed = verdict.confirmed;
    if (asks && !confirmed) {
        HttpReply page = confirmation.page(
            {action, args, found->consequence(args), found->userDescription()}, request.target,
            budget->hostKey(request.peer), clock.elapsed(), verdict.refusal);
        if (request.method == "HEAD")
            page.body.clear();
        return page;
    }
    // Such a request may come from a page of any site: it only reads.
    if (const QString only = RequestAdmission::changeRefusal(request);
        changing && !confirmed && !only.isEmpty())
        return HttpMessage::errorReply(403, only);

    QJsonObject result;
    CommandRun run;
    run.peer = request.peer;
    run.arrivalUs = request.receivedUs;
    // Without Content-Length or Transfer-Encoding, a request's body is empty.
    run.carriesBody = !confirmed && (request.method == "POST" || request.method == "PUT"
                                     || request.method == "PATCH");
    run.mayHold = true;
    const bool ok = runCommand(Referrer::Http, name, result,
                               confirmed ? QByteArray() : request.body, args, nullptr, run);
    // Given back once the reply is made, before the connection counts what it holds.
    const std::shared_ptr<void> room = std::move(run.room);
    if (run.refusedAsBusy)
        return HttpMessage::errorReply(503, ConnectionBudget::BusyReason);
    if (run.held.isValid())
        return holdHttpReply(run.held, result, args, isHead);
    return commandReply(result, ok, args, std::move(run.prepared), isHead);
}

HttpReply HTWSServer::holdHttpReply(const HeldReply& held, const QJsonObject& result,
                                    const QMap<QString, QString>& args, bool isHead)
{
    HttpReply reply;
    reply.held = std::make_shared<HeldHttpReply>();
    held.sendWith(this, [this, later = reply.held, result, args, isHead](
                            const QJsonObject& values, bool ok, PreparedValue prepared) {
        QJsonObject complete = result;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            complete.insert(it.key(), it.value());
        if (later->deliver)
            later->deliver(commandReply(complete, ok, args, std::move(prepared), isHead));
    });
    return reply;
}

HttpReply HTWSServer::commandReply(QJsonObject& result, bool ok,
                                   const QMap<QString, QString>& args,
                                   HTWSCommand::PreparedString prepared, bool isHead)
{
    result.insert(HTWSCommand::ResultKey, ok);
    if (!args.contains(LessKey))
        result.insert(TimeKey, nowText());

    const QString outBodyKey = QStringLiteral("outbody64");
    const bool pretty = args.contains(PrettyKey);
    const bool rawBytes = prepared.raw && ok && !result.contains(outBodyKey);
    if (!rawBytes && !takesAsItStands(result, prepared, pretty))
        mergePrepared(result, std::exchange(prepared, {}));

    QByteArray body;
    QByteArray mime;
    const auto rawBody = result.constFind(outBodyKey);
    if (rawBytes) {
        body = std::move(prepared.text);
        mime = "application/octet-stream";
    } else if (rawBody != result.constEnd()) {
        body = FileUtilities::base64_decode_as_bytes(rawBody->toString());
        mime = mimeDatabase().mimeTypeForData(body).name().toUtf8();
    } else {
        body = replyText(result, std::move(prepared), pretty);
        mime = "application/json; charset=UTF-8";
    }
    QList<HttpHeader> headers{{"Content-Type", mime}};
    headers.append(HttpMessage::corsHeaders());
    headers.append(HttpHeader{"Content-Length", QByteArray::number(body.size())});
    return okReply(headers, body, !isHead);
}

QString HTWSServer::webFilePath(const QString& target) const
{
    if (target.isEmpty() || leavesFolder(target))
        return QString();
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo file(folder + target);
    const QString path = file.canonicalFilePath();
    // Canonical paths also catch links that point out of the folder.
    if (root.isEmpty() || path.isEmpty() || !file.isFile()
        || !path.startsWith(root + QLatin1Char('/')))
        return QString();
    return path;
}

void HTWSServer::setLimits(const ServerLimits& value)
{
    budget->setLimits(value);
}

const ServerLimits& HTWSServer::limits() const
{
    return budget->limits();
}

qint64 HTWSServer::bufferedBytes() const
{
    return budget->bytesHeld();
}

qint64 HTWSServer::bufferedBytesFor(const QHostAddress& peer) const
{
    return budget->bytesHeldFor(peer);
}

QString HTWSServer::hostOf(const QHostAddress& peer) const
{
    return budget->hostKey(peer);
}

int HTWSServer::openConnections() const
{
    return budget->open();
}

int HTWSServer::openConnectionsFor(const QHostAddress& peer) const
{
    return budget->openFor(peer);
}

QString HTWSServer::refusalOf(const HttpRequest& request) const
{
    return RequestAdmission(limits().allowedOrigins, httpPort, wsPort).refusal(request);
}

QString HTWSServer::attachmentRoot() const
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return root.isEmpty() ? QString()
                          : root + QLatin1Char('/') + AttachmentFolder + QLatin1Char('/');
}

void HTWSServer::takeWebSocketSockets()
{
    while (QAbstractSocket* socket = webSocketTcpServer->nextAdmitted()) {
        auto* connection = new WebSocketConnection(socket, budget, &clock, &originCheck, this);
        connections.append(connection);
        connect(connection, &WebSocketConnection::opened, this, &HTWSServer::onNewConnection);
        connect(connection, &WebSocketConnection::textMessage, this,
                &HTWSServer::processTextMessage);
        connect(connection, &WebSocketConnection::closed, this, &HTWSServer::socketDisconnected);
    }
    if (!connections.isEmpty() && !sweeper->isActive()) {
        const ServerLimits& value = limits();
        // Time-outs fall due within an eighth of the shorter one.
        sweeper->start(
            std::clamp(std::min(value.idleTimeoutMs, value.requestTimeoutMs) / 8, 10, 1000));
    }
}

void HTWSServer::sweepWebSockets()
{
    const qint64 now = clock.elapsed();
    for (const QPointer<WebSocketConnection>& socket :
         QList<QPointer<WebSocketConnection>>(connections.begin(), connections.end())) {
        if (socket)
            socket->checkDeadline(now);
    }
    if (connections.isEmpty())
        sweeper->stop();
}

void HTWSServer::onNewConnection()
{
    if (auto* socket = qobject_cast<WebSocketConnection*>(sender()))
        clients.append(socket);
}

void HTWSServer::processTextMessage(const QString& message, qint64 arrivedUs)
{
    auto* socket = qobject_cast<WebSocketConnection*>(sender());
    if (!socket || !clients.contains(socket))
        return;
    const qint64 bytes = message.size() * qint64(sizeof(QChar));
    if (messageQueue.size() >= maxQueuedMessages
        || !budget->takeBytes(bytes, socket->budgetHost())) {
        QJsonObject reply;
        reply.insert(HTWSCommand::ResultKey, false);
        reply.insert(HTWSCommand::ErrorKey,
                     QStringLiteral("Too many messages are waiting; this one was dropped"));
        socket->sendText(compactText(reply));
        return;
    }
    messageQueue.append({socket, message, arrivedUs, socket->budgetHost()});
    updateWaiting(socket, 1);
    scheduleQueue();
}

void HTWSServer::updateWaiting(WebSocketConnection* socket, int delta)
{
    int& count = waitingMessages[socket];
    count += delta;
    socket->setWaitingMessages(count, MaxWaitingPerClient);
    if (count <= 0)
        waitingMessages.remove(socket);
}

void HTWSServer::scheduleQueue()
{
    if (queueScheduled)
        return;
    queueScheduled = true;
    // Commands run from the event loop, never inside the socket's own signal.
    QMetaObject::invokeMethod(this, &HTWSServer::processQueue, Qt::QueuedConnection);
}

qsizetype HTWSServer::nextRunnable() const
{
    qsizetype next = -1;
    quint64 nextTurn = std::numeric_limits<quint64>::max();
    for (qsizetype i = 0; i < messageQueue.size() && nextTurn > 0; ++i) {
        const QueuedMessage& queued = messageQueue.at(i);
        if (heldClients.contains(queued.socket.data()))
            continue;
        const quint64 turn = servedTurn.value(budget->hostKeyOf(queued.host));
        if (turn < nextTurn) {
            next = i;
            nextTurn = turn;
        }
    }
    return next;
}

void HTWSServer::holdWebSocketReply(const HeldReply& held, const QJsonObject& reply,
                                    WebSocketConnection* socket)
{
    // The client's later messages wait for this answer, so that its answers keep their
    // order; other clients are answered meanwhile.
    heldClients.insert(socket);
    const QPointer<WebSocketConnection> client(socket);
    held.sendWith(this, [this, client, socket, reply](const QJsonObject& values, bool ok,
                                                      PreparedValue prepared) {
        heldClients.remove(socket);
        QJsonObject complete = reply;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            complete.insert(it.key(), it.value());
        complete.insert(HTWSCommand::ResultKey, ok);
        if (complete.contains(TimeKey))
            complete.insert(TimeKey, nowText());
        if (client && clients.contains(client)) {
            if (!takesAsItStands(complete, prepared, false))
                mergePrepared(complete, std::exchange(prepared, {}));
            client->sendUtf8(replyText(complete, std::move(prepared), false));
            updateWaiting(client, -1);
        }
        if (nextRunnable() >= 0)
            scheduleQueue();
    });
}

void HTWSServer::processQueue()
{
    queueScheduled = false;
    for (int ran = 0; ran < MessagesPerTurn; ++ran) {
        const qsizetype next = nextRunnable();
        if (next < 0)
            break;
        const QueuedMessage queued = messageQueue.takeAt(next);
        servedTurn.insert(budget->hostKeyOf(queued.host), ++turns);
        // Only hosts that wait are told apart.
        if (messageQueue.isEmpty())
            servedTurn.clear();
        const qint64 bytes = queued.message.size() * qint64(sizeof(QChar));
        budget->giveBytes(bytes, queued.host);
        WebSocketConnection* socket = queued.socket.data();
        if (!socket || !clients.contains(socket))
            continue;
        // Without room for even a small reply the command is not run: whatever it would
        // answer could not be held.
        if (!budget->hasRoomFor(SmallReplyBytes, socket->budgetHost())) {
            updateWaiting(socket, -1);
            socket->close(WebSocketFrame::TryAgainLater, ConnectionBudget::BusyReason);
            continue;
        }
        CommandRun run;
        run.arrivalUs = queued.arrivedUs;
        run.mayHold = true;
        QJsonObject reply = runMessage(queued.message, QByteArray(), socket, run);
        mergePrepared(reply, std::move(run.prepared));
        std::shared_ptr<void> room = std::move(run.room);
        const bool busy = run.refusedAsBusy;
        if (run.held.isValid()) {
            holdWebSocketReply(run.held, reply, socket);
            continue;
        }
        // The command may have let the event loop run; the client can be gone.
        if (!queued.socket || !clients.contains(socket))
            continue;
        if (busy) {
            updateWaiting(socket, -1);
            socket->close(WebSocketFrame::TryAgainLater, ConnectionBudget::BusyReason);
            continue;
        }
        const QString text = compactText(reply);
        room.reset();
        socket->sendText(text);
        updateWaiting(socket, -1);
    }
    if (nextRunnable() >= 0)
        scheduleQueue();
}

void HTWSServer::socketDisconnected()
{
    auto* socket = qobject_cast<WebSocketConnection*>(sender());
    if (!socket)
        return;
    clients.removeOne(socket);
    connections.removeOne(socket);
    waitingMessages.remove(socket);
    heldClients.remove(socket);
    socket->deleteLater();
}
