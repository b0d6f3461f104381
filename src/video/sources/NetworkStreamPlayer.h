#pragma once

#include "video/sources/FrameSource.h"

#include <QString>
#include <QUrl>

#include <memory>

// Frames of a network video stream (HTTP MJPEG, RTSP and the like), read and
// decoded on a thread of its own. A failure is reported through errorOccurred
// once: the same failure again is not repeated until frames have come in or
// the address changed, so an owner that retries at once does not spin.
class NetworkStreamPlayer : public FrameSource
{
    Q_OBJECT
public:
    explicit NetworkStreamPlayer(QObject* parent = nullptr);
    ~NetworkStreamPlayer() override;

    QUrl source() const { return url; }
    // Stops a running stream; an empty URL leaves the player without source.
    void setSource(const QUrl& source);
    bool isActive() const override;

    // Schemes of the network protocols a stream may come through.
    static bool isSupported(const QUrl& url);

    // How long opening a stream may take before it counts as failed.
    void setOpenTimeoutMs(int value) { openTimeoutMs = value; }

public slots:
    void play();
    void start() override { play(); }
    void stop() override;

private:
    struct Reader;

    void frameArrived(const QImage& image, qint64 timestampMs);
    void readerFailed(const QString& message);

    QUrl url;
    std::shared_ptr<Reader> reader;
    QString lastReportedError;
    int openTimeoutMs = 10000;
};
