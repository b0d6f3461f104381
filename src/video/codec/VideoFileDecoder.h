#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// Decodes the video stream of a local file frame by frame, in display order,
// and positions exactly: after seek(t) the next frame is the one shown at t
// (the last frame that starts at or before t). Not thread-safe.
class VideoFileDecoder
{
public:
    VideoFileDecoder();
    ~VideoFileDecoder();

    VideoFileDecoder(const VideoFileDecoder&) = delete;
    VideoFileDecoder& operator=(const VideoFileDecoder&) = delete;

    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;

    QSize size() const;
    // Frames per second; the average one for a clip of variable rate.
    double frameRate() const;
    qint64 durationMs() const;

    // The next frame and its start in milliseconds from the start of the
    // stream; false at the end of the stream or on a decoding error.
    bool read(QImage& image, qint64& positionMs);
    // The next read() returns the frame shown at positionMs (the first frame
    // for a position before it, the last for one after the end).
    bool seek(qint64 positionMs);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
