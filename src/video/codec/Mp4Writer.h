#pragma once

#include <QImage>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QSize>
#include <QString>

#include <memory>

struct RawPicture;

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
    // The step of the preset ladder the encoder starts at; -1: the one this computer was found
    // to hold for the frame size and rate (Mp4Writer::heldStep).
    int startStep = -1;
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
    // A camera's picture in its own layout, converted by the encoder's converter directly.
    bool write(const RawPicture& picture, qint64 ptsMs, QString* error);
    // Drains the encoder and completes the file; a file without frames is removed. The last
    // frame lasts until endPtsMs, or one frame period when that is not after it.
    bool finish(QString* error, qint64 endPtsMs = -1);
    // The frames a written file holds, read back from it (after a failed write, only the
    // fragments that reached the disk count); -1 when it cannot be read at all.
    static int framesInFile(const QString& path);

    // Asks for the next faster preset of the ladder, taken at the next frame: an encoder
    // that falls behind its camera loses compression rather than frames. False when there
    // is none (the fastest runs, or the encoder has none).
    bool speedUp();

    bool isOpen() const;
    QString encoderName() const;
    // The encoder's preset (empty without one) and threads, known after the first frame.
    QString presetName() const;
    // The step of the preset ladder it runs at now and the one it began with.
    int presetStep() const;
    int startStep() const;
    int encoderThreads() const;
    QSize frameSize() const;
    double frameRate() const;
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

    // The name of a step of the preset ladder (Preset, then FasterPresets).
    static QString presetNameAt(int step);
    static int presetSteps();
    // Where an encoder of this frame size and rate starts on the preset ladder on this
    // computer: what a recording here last had to move to, or what a probe found it holds;
    // the fastest while a probe is finding out, else 0 (Preset) while neither has said.
    static int heldStep(QSize size, double frameRate);
    static bool knowsHeldStep(QSize size, double frameRate);
    static void rememberHeldStep(QSize size, double frameRate, int step);
    // Encodes camera-like pictures (sensor noise over a lit scene) of this size at each
    // preset, slowest first, with the threads a writer opening now would take, and remembers
    // the first preset that encodes them at least HoldMargin times as fast as the rate. Takes
    // a second or two of CPU at 1080p: run it off the GUI thread, before recording. It gives
    // way to recordings: -1, and nothing learnt, when a writer is open or opens meanwhile.
    static int probeHeldStep(QSize size, double frameRate);
    // The same on a worker thread, once per size and rate, unless the step is known already;
    // one that gave way runs again once no writer is open. Until it has said, a recording of
    // that size and rate starts at the fastest preset.
    static void probeHeldStepSoon(QSize size, double frameRate);
    static constexpr double HoldMargin = 1.5;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
