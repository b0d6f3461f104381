#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QNetworkAccessManager;

// Small HTTP client. The blocking calls make their own manager and event loop,
// so a worker thread may use them; the asynchronous ones run on the shared
// manager in the GUI thread.
class HttpHelper : public QObject
{
    Q_OBJECT
public:
    using DataCallback = std::function<void(QByteArray)>;
    using ErrorCallback = std::function<void(QString)>;

    static HttpHelper* Instance();
    static QNetworkAccessManager* manager();

    static QByteArray get(QString url, QString* sslErrors = nullptr);
    static QJsonDocument getJson(QString url);
    static QByteArray post(QString url, QMap<QString, QVariant> params);
    static QJsonDocument postJson(QString url, QMap<QString, QVariant> params);

    static void getAsync(const QString& url, DataCallback callback);
    static void getAsync(const QString& url, DataCallback callback, ErrorCallback errorCallback,
                         int timeoutMs);

    static QMap<QString, QString> parseUrl(QString url);

    // Longest silence a blocking call waits for before it gives up; a peer that
    // stops answering must not hang the caller (a sync worker, the GUI thread).
    static int transferTimeout();
    static void setTransferTimeout(int ms);
    static constexpr int DefaultTransferTimeout = 30000;

signals:
    void progress(QString url, qlonglong bytesReceived, qlonglong bytesTotal);

protected:
    void emitProgress(QString url, qint64 received, qint64 total);

private:
    HttpHelper() = default;
};
