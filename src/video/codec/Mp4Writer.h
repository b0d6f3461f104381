#pragma once

#include <QImage>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QSize>
#include <QString>

#include <memory>

// What an MP4 file is written with. The frame size is taken from the first frame.
struct Mp4WriterSettings
{
    QString path;
    // H264 (also for Unspecified) falls back to MPEG4 when no H.264 encoder opens.
    QMediaFormat::VideoCodec codec = QMediaFormat::VideoCodec::H264;
    QMediaRecorder::Quality quality = QMediaRecorder::LowQuality;
    // Nominal rate: the encoder's rate hint and the key-frame distance (2 s).
    double frameRate = 30.0;
    // A few threads: the encoders of several cameras start together, and with a thread
    // for every core each they would take the cores from the cameras and trackers for
    // seconds. 0 lets the encoder choose from the number of cores.
    static constexpr int DefaultThreads = 2;
    int threads = DefaultThreads;
};

// Encodes images into an MP4 file with libavcodec/libavformat. Timestamps are
// milliseconds from the start of the file and must rise. The file is fragmented: a
// fragment goes to disk at every key frame (2 s apart), so a crash loses at most the
// fragment being made. Not thread-safe; one thread at a time may use it.
class Mp4Writer
{
public:
    Mp4Writer();
    ~Mp4Writer();

    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Creates the file at once, so that a path that cannot be written fails
    // before the first frame.
    bool open(const Mp4WriterSettings& settings, QString* error);
    // Frames of another size than the first are scaled to the first one's size.
    bool write(const QImage& image, qint64 ptsMs, QString* error);
    // Drains the encoder and completes the file; a file without frames is removed.
    bool finish(QString* error);

    bool isOpen() const;
    QString encoderName() const;
    QSize frameSize() const;
    int framesWritten() const;

    // Constant-quality value of each quality level: CRF for H.264, the fixed
    // quantiser for MPEG-4.
    static int crfFor(QMediaRecorder::Quality quality);
    // The muxer's flags for a fragmented file.
    static constexpr const char* FragmentFlags = "+frag_keyframe+empty_moov+default_base_moof";
    // The H.264 encoder's speed preset.
    static constexpr const char* Preset = "veryfast";
    static int quantizerFor(QMediaRecorder::Quality quality);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
