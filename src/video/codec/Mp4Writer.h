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
    // SharedThreads: as many as threadsFor gives for the writers open at the first frame,
    // sized again at a key frame when that number has changed. 0 lets the encoder choose
    // from the number of cores; more, exactly that many.
    static constexpr int SharedThreads = -1;
    int threads = SharedThreads;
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

    // Asks for the next faster preset of the ladder, taken at the next frame: an encoder
    // that falls behind its camera loses compression rather than frames. False when there
    // is none (the fastest runs, or the encoder has none).
    bool speedUp();

    bool isOpen() const;
    QString encoderName() const;
    // The encoder's preset (empty without one) and threads, known after the first frame.
    QString presetName() const;
    int encoderThreads() const;
    QSize frameSize() const;
    int framesWritten() const;

    // Constant-quality value of each quality level: CRF for H.264, the fixed
    // quantiser for MPEG-4.
    static int crfFor(QMediaRecorder::Quality quality);
    // The muxer's flags for a fragmented file.
    static constexpr const char* FragmentFlags = "+frag_keyframe+empty_moov+default_base_moof";
    // The H.264 encoder's speed preset, and the faster ones an encoder that falls behind
    // moves to in turn. Each keeps the stream's headers (entropy coder, 8x8 transform,
    // weighted prediction, header values fixed), so one file holds them all.
    static constexpr const char* Preset = "veryfast";
    static constexpr const char* FasterPresets[] = {"superfast", "ultrafast"};
    static constexpr const char* HeaderParams = "stitchable=1:cabac=1:8x8dct=1:weightp=1";
    // Encoder threads of one of several writers open at once on so many cores: one alone
    // takes what the encoder would choose for itself (one and a half per core), since with
    // two a 1080p camera beside busy work falls behind sooner and drops more frames (on a
    // machine with no CPU to spare, it drops frames with any count); several share that
    // many, so cameras started together do not take the cores from each other and from the
    // trackers.
    static int threadsFor(int cores, int writers);
    // Writers open in this process.
    static int openWriters();
    static int quantizerFor(QMediaRecorder::Quality quality);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
