/*
 * Sends HTTP requests in a blocking and an asynchronous way. get and post each make their own
 * network manager and run a local event loop until the reply finishes, under a transfer time-out
 * shared through an atomic. The getAsync forms use one shared manager and answer through
 * callbacks, which run in the thread of the single instance because it is the context of their
 * connections. parseUrl stands apart and only splits a query string.
 */
#include "core/net/HttpHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace {
std::atomic<int> blockingTimeout{HttpHelper::DefaultTransferTimeout};

// Reads the time-out for each request, so a change affects later requests and not one already
// running.
QNetworkRequest blockingRequest(const QString& url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setTransferTimeout(blockingTimeout);
    return request;
}

// Decodes to bytes first and to text second, since one letter may take several escapes: "%D0%B9"
// is the single letter "й". A "+" stays a plus sign.
QString percentDecoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}
}

HttpHelper* HttpHelper::Instance()
{
    static HttpHelper* instance = [] {
        auto* helper = new HttpHelper();
        // A first use from a sync worker must not tie the time-out timers to it.
        if (QCoreApplication::instance())
            helper->moveToThread(QCoreApplication::instance()->thread());
        return helper;
    }();
    return instance;
}

// Belongs to the thread of the first call, and Qt allows its use from that thread only, so
// getAsync has to be called from there.
QNetworkAccessManager* HttpHelper::manager()
{
    static QNetworkAccessManager* shared = new QNetworkAccessManager();
    return shared;
}

int HttpHelper::transferTimeout()
{
    return blockingTimeout;
}

void HttpHelper::setTransferTimeout(int ms)
{
    blockingTimeout = ms;
}

void HttpHelper::emitProgress(QString url, qint64 received, qint64 total)
{
    emit progress(url, received, total);
}

// Returns the body whatever the reply's error state, so the page sent with an HTTP error comes
// back like a normal one. SSL errors are recorded but not ignored, so Qt still refuses the
// connection.
QByteArray HttpHelper::get(QString url, QString* sslErrors)
{
    QEventLoop loop;
    QNetworkAccessManager network;
    QObject::connect(&network, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QObject::connect(&network, &QNetworkAccessManager::sslErrors, &loop,
                     [sslErrors](QNetworkReply*, const QList<QSslError>& errors) {
                         for (const QSslError& error : errors) {
                             if (sslErrors)
                                 sslErrors->append(error.errorString());
                             qDebug() << error;
                         }
                     }, Qt::DirectConnection);

    QNetworkReply* reply = network.get(blockingRequest(url));
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [url](qint64 received, qint64 total) {
                         Instance()->emitProgress(url, received, total);
                     });
    // A quit that comes before exec has no effect, so entering the loop after the reply has
    // finished would wait forever.
    if (!reply->isFinished())
        loop.exec();

    // A reply cut off by the transfer time-out is already closed.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

// An empty body or invalid JSON gives a null document.
QJsonDocument HttpHelper::getJson(QString url)
{
    return QJsonDocument::fromJson(get(url, nullptr));
}

QByteArray HttpHelper::post(QString url, QMap<QString, QVariant> params)
{
    QUrlQuery query;
    // Parameters go out in key order, as a map holds them: a=1 and b="x y" become "a=1&b=x%20y".
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query.addQueryItem(it.key(), it.value().toString());
    const QByteArray body = query.toString(QUrl::FullyEncoded).toUtf8();

    QEventLoop loop;
    QNetworkAccessManager network;
    QObject::connect(&network, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkRequest request = blockingRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = network.post(request, body);
    if (!reply) {
        qDebug() << "There was no reply available";
        return {};
    }
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return answer;
}

QJsonDocument HttpHelper::postJson(QString url, QMap<QString, QVariant> params)
{
    return QJsonDocument::fromJson(post(url, params));
}

// Any error arrives as an empty body, which the callback cannot tell from an empty answer. No
// time-out is set here.
void HttpHelper::getAsync(const QString& url, DataCallback callback)
{
    if (!callback) {
        qWarning() << "HttpHelper::getAsync without a callback:" << url;
        return;
    }
    QNetworkReply* reply = manager()->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    QObject::connect(reply, &QNetworkReply::finished, Instance(), [reply, callback]() {
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                         : QByteArray();
        reply->deleteLater();
        callback(body);
    });
}

// Runs exactly one of the two callbacks. timeoutMs limits the whole request, not a silence: with
// 5000, a download still moving after five seconds is aborted.
void HttpHelper::getAsync(const QString& url, DataCallback callback, ErrorCallback errorCallback,
                          int timeoutMs)
{
    if (!callback || !errorCallback) {
        qWarning() << "HttpHelper::getAsync without a callback:" << url;
        return;
    }
    QNetworkReply* reply = manager()->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    // A timer must be started in its own thread, so this form has to be called in the instance's
    // thread.
    auto* timer = new QTimer(Instance());
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs);
    // The abort below makes the reply finish too; this flag keeps the error
    // callback from running twice.
    auto timedOut = std::make_shared<bool>(false);

    QObject::connect(timer, &QTimer::timeout, Instance(),
                     [reply, timer, timedOut, errorCallback]() {
                         *timedOut = true;
                         timer->deleteLater();
                         // abort() emits finished at once, so the handler below runs inside this
                         // call, schedules the reply's deletion and returns on the flag.
                         reply->abort();
                         errorCallback(QStringLiteral("Request timed out"));
                     });
    QObject::connect(reply, &QNetworkReply::finished, Instance(),
                     [reply, timer, timedOut, callback, errorCallback]() {
                         reply->deleteLater();
                         if (*timedOut)
                             return;
                         // Stopped before a callback runs: one with its own event loop could
                         // otherwise let the timer fire for a request already answered.
                         timer->stop();
                         timer->deleteLater();
                         if (reply->error() != QNetworkReply::NoError)
                             errorCallback(reply->errorString());
                         else
                             callback(reply->readAll());
                     });
    timer->start();
}

// Splits before decoding, so an escaped "&" or "=" stays inside its value. "page?a=1&b=x=y&=z"
// gives a="1" and b="x=y"; the item without a key is skipped. A repeated key keeps its last value,
// and a key without "=" gets an empty one.
QMap<QString, QString> HttpHelper::parseUrl(QString url)
{
    QMap<QString, QString> args;
    const qsizetype mark = url.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return args;
    const QStringList items = url.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        QStringList pieces = item.split(QLatin1Char('='));
        const QString key = percentDecoded(pieces.takeFirst().trimmed());
        if (key.isEmpty())
            continue;
        args.insert(key, percentDecoded(pieces.join(QLatin1Char('='))));
    }
    return args;
}
