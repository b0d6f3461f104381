#pragma once

#include "core/update/VersionInfo.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

class NTimer;
class QNetworkAccessManager;
class QNetworkReply;

// Asks the update server whether a newer version exists: an HTTP GET of
// "<server>/repo/version.php" with the application and system in the query, a
// JSON answer read into a VersionInfo. Whether an update is offered is the
// server's decision. Without a server address the check is off.
class VersionChecker : public QObject
{
    Q_OBJECT
public:
    static VersionChecker* Instance();

    // Checks every max(periodSeconds, 5) s and once at once; false stops checking.
    static void StartChecking(bool enable, int periodSeconds);
    static void FindNewVersionAsync();
    static VersionInfo LastVersion();

    // Scheme and host (optionally port and a path prefix) of the update server,
    // "https://updates.example.org"; empty (the default) switches the check off.
    static void SetServerAddress(const QString& address);
    static QString ServerAddress();

    // Seconds since the epoch, as the throttle between requests reads them.
    using Clock = qint64 (*)();
    static void SetClock(Clock clock);

    // Blocking; each call runs its own network manager and event loop.
    static VersionInfo findNewVersion(QString locale);
    static VersionInfo findNewVersion(QString app, QString version, QString locale);

    static qint64 versionToZero4Number(QString version);
    static QString versionToZero4String(QString version);
    static QString versionFromZero4String(QString text);

signals:
    void versionFound(VersionInfo info);

protected:
    VersionChecker();

    void findNewVersionAsync();
    void findNewVersionAsync(QString app, QString version, QString locale);

    // The request address; empty when no usable server address is set.
    static QString fetchUrl(QString app, QString version, QString locale);
    static VersionInfo parseVersionInfo(QByteArray bytes);

private:
    void onReplyFinished(QNetworkReply* reply);
    void setLast(const VersionInfo& info);
    static QByteArray answerOf(QNetworkReply* reply);

    NTimer* timer = nullptr;
    VersionInfo last;
    qint64 lastRequestTime = 0;
    QNetworkAccessManager* manager = nullptr;
    bool ready = true;
    bool enabled = false;
    // The blocking calls may store an answer from another thread.
    mutable QMutex lastMutex;
};
