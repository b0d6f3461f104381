/*
 * Requests version data in two ways, blocking through findNewVersion() and asynchronously through
 * the single instance, and keeps the latest result for LastVersion(). The asynchronous path leads
 * from the timer or a direct call through a throttle to the network manager, and then to
 * onReplyFinished(), which stores and announces the answer and opens the way for the next request.
 * Both ways share the URL building, the parsing and the mutex around the stored result. The server
 * address has to be set before a check, or no request is sent. The remaining functions convert
 * dotted versions to sortable numbers and back.
 */
#include "core/update/VersionChecker.h"

#include "core/app/AppHelper.h"
#include "core/net/HttpHelper.h"
#include "core/threads/NTimer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString VersionPath = QStringLiteral("/repo/version.php");

QString& serverAddress()
{
    static QString address;
    return address;
}

qint64 systemSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

VersionChecker::Clock& requestClock()
{
    static VersionChecker::Clock current = &systemSeconds;
    return current;
}

QNetworkRequest versionRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    // A server that stops answering must not keep the check busy for ever.
    request.setTransferTimeout(HttpHelper::transferTimeout());
    return request;
}

} // namespace

VersionChecker::VersionChecker() : QObject(nullptr)
{
    // Queued connections need the type registered to carry a VersionInfo argument, as
    // versionFound() does.
    qRegisterMetaType<VersionInfo>("VersionInfo");
}

VersionChecker* VersionChecker::Instance()
{
    // The object belongs to the thread that first calls this, and that thread's event loop has to
    // run for the timer and the queued replies to be delivered.
    static VersionChecker* const instance = new VersionChecker();
    return instance;
}

void VersionChecker::StartChecking(bool enable, int periodSeconds)
{
    VersionChecker* checker = Instance();
    if (!checker->timer) {
        checker->timer = new NTimer(checker);
        checker->timer->setObjectName(QStringLiteral("VersionCheckTimer"));
        connect(checker->timer, &QTimer::timeout, checker,
                qOverload<>(&VersionChecker::findNewVersionAsync), Qt::QueuedConnection);
    }
    checker->enabled = enable;
    if (!enable) {
        checker->timer->stop();
        return;
    }
    // A period of 2 gives 5000 ms, which is longer than the 4 seconds in which
    // findNewVersionAsync() drops a repeated request.
    checker->timer->start(std::max(periodSeconds, 5) * 1000);
    // The timer first fires after a full period, so the immediate check is made here; it passes
    // through the same throttle.
    checker->findNewVersionAsync();
}

void VersionChecker::FindNewVersionAsync()
{
    Instance()->findNewVersionAsync();
}

VersionInfo VersionChecker::LastVersion()
{
    VersionChecker* checker = Instance();
    // The copy for the caller is made before the lock is released, so a setLast() on another
    // thread cannot change it halfway.
    QMutexLocker lock(&checker->lastMutex);
    return checker->last;
}

void VersionChecker::setLast(const VersionInfo& info)
{
    QMutexLocker lock(&lastMutex);
    last = info;
}

void VersionChecker::SetServerAddress(const QString& address)
{
    serverAddress() = address.trimmed();
}

QString VersionChecker::ServerAddress()
{
    return serverAddress();
}

void VersionChecker::SetClock(Clock newClock)
{
    // A null clock brings back the system time.
    requestClock() = newClock ? newClock : &systemSeconds;
}

VersionInfo VersionChecker::findNewVersion(QString locale)
{
    return findNewVersion(QCoreApplication::applicationName(), AppHelper::appVersion(true),
                          locale);
}

VersionInfo VersionChecker::findNewVersion(QString app, QString version, QString locale)
{
    const QString url = fetchUrl(app, version, locale);
    // Without a usable address the caller gets a default VersionInfo, and the stored result stays
    // as it was.
    if (url.isEmpty())
        return VersionInfo();
    QNetworkAccessManager network;
    QEventLoop loop;
    // The local loop turns the asynchronous request into a blocking one: finished() ends exec(),
    // whether the request succeeded or failed. Events of the calling thread are still handled
    // during the wait.
    connect(&network, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply* reply = network.get(versionRequest(url));
    loop.exec();
    const VersionInfo info = parseVersionInfo(answerOf(reply));
    // The reply is a child of the local manager, so it is deleted while that manager still exists.
    delete reply;
    Instance()->setLast(info);
    return info;
}

void VersionChecker::findNewVersionAsync()
{
    findNewVersionAsync(QCoreApplication::applicationName(), AppHelper::appVersion(true),
                        QLocale::system().name());
}

void VersionChecker::findNewVersionAsync(QString app, QString version, QString locale)
{
    const qint64 now = requestClock()();
    // One request runs at a time, and a new one needs more than 4 seconds since the last was sent:
    // after one at 100, a call at 104 is dropped and one at 105 goes through. A lastRequestTime of
    // 0 means that none has been sent yet.
    if (!ready || (lastRequestTime != 0 && now - lastRequestTime <= 4))
        return;
    const QString url = fetchUrl(app, version, locale);
    if (url.isEmpty())
        return;
    // Recorded after the address check, so a call made without a server address does not hold back
    // the first real request.
    lastRequestTime = now;
    ready = false;
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this,
                &VersionChecker::onReplyFinished, Qt::QueuedConnection);
    }
    manager->get(versionRequest(url));
}

void VersionChecker::onReplyFinished(QNetworkReply* reply)
{
    // A failed request also replaces the stored result, with empty texts and false flags, and is
    // announced too. Receivers have to look at `valid`.
    setLast(parseVersionInfo(answerOf(reply)));
    emit versionFound(LastVersion());
    reply->deleteLater();
    // Set after the signal, so a directly connected receiver that asks for another check from its
    // slot is turned away.
    ready = true;
}

QByteArray VersionChecker::answerOf(QNetworkReply* reply)
{
    // An error page is no answer, even when it happens to hold JSON.
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

QString VersionChecker::fetchUrl(QString app, QString version, QString locale)
{
    QUrl url(serverAddress(), QUrl::StrictMode);
    // An address without a scheme, such as a bare host name, is refused here as well.
    if (serverAddress().isEmpty() || !url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QString();
    QString path = url.path();
    // Keeps the joined path free of double slashes: a prefix "/app/" becomes "/app" and then
    // "/app/repo/version.php".
    while (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + VersionPath);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), app);
    query.addQueryItem(QStringLiteral("version"), version);
    query.addQueryItem(QStringLiteral("locale"), locale);
    query.addQueryItem(QStringLiteral("platform"), AppHelper::OS());
    query.addQueryItem(QStringLiteral("os"), AppHelper::OSName());
    query.addQueryItem(QStringLiteral("osversion"), AppHelper::OSVersion());
    // A "+" in a value must not turn into a space on the server.
    url.setQuery(query.query(QUrl::FullyEncoded).replace('+', QLatin1String("%2B")),
                 QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

VersionInfo VersionChecker::parseVersionInfo(QByteArray bytes)
{
    // Bytes that are not a JSON object give an empty object here, so the texts below come out
    // empty and both flags false.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    VersionInfo info;
    info.version = json.value(QLatin1String("version")).toString();
    info.link = json.value(QLatin1String("link")).toString();
    info.changelog = json.value(QLatin1String("changelog")).toString();
    info.info = json.value(QLatin1String("info")).toString();
    info.date = json.value(QLatin1String("date")).toString();
    info.critical = json.value(QLatin1String("critical")).toBool(false);
    info.valid = json.value(QLatin1String("valid")).toBool(false);
    return info;
}

qint64 VersionChecker::versionToZero4Number(QString version)
{
    const QStringList parts = version.split('.');
    qint64 number = 0;
    qint64 scale = 1;
    // Goes from the last part to the first, each weighing 10000 times the one after it: "1.2.3"
    // gives 3 + 20000 + 100000000 = 100020003. Weights count from the end, so "1.2" gives 10002,
    // and numbers compare meaningfully between versions with equally many parts, each below 10000.
    // A part that is not a number counts as 0.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        number += it->toLongLong() * scale;
        scale *= 10000;
    }
    return number;
}

QString VersionChecker::versionToZero4String(QString version)
{
    // Nine digits hold a one-digit major version and two four-digit parts, so "0.2.3" becomes
    // "000020003" and such texts sort like their numbers. Longer numbers are not cut.
    return QString::number(versionToZero4Number(version)).rightJustified(9, '0');
}

QString VersionChecker::versionFromZero4String(QString text)
{
    // Reverses the three-part form: "100020003" splits into 1, 20003 / 10000 = 2 and 3, giving
    // "1.2.3". The padding zeros vanish, and text that is not a number gives "0.0.0".
    const qint64 n = text.toLongLong();
    return QStringLiteral("%1.%2.%3")
        .arg(n / 100000000)
        .arg((n % 100000000) / 10000)
        .arg(n % 10000);
}
