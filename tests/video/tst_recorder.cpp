#include "video/codec/Mp4Writer.h"
#include "video/codec/PictureBuffer.h"
#include "video/codec/VideoRecorder.h"
#include "support/GeneratedCamera.h"
#include "support/StalledPipe.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <csignal>
#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

QJsonObject videoStream(const QJsonObject& probe)
{
    return probe.value(QStringLiteral("streams")).toArray().at(0).toObject();
}

double durationSeconds(const QJsonObject& probe)
{
    return probe.value(QStringLiteral("format")).toObject()
        .value(QStringLiteral("duration")).toString().toDouble();
}

// A frame showing its index, with noise below the code, so that the file grows as a camera's
// does.
QImage noisyBarcode(int index, QSize size)
{
    QImage picture = VideoClips::barcodeFrame(index, size);
    quint32 noise = 2654435761u * quint32(index + 1);
    for (int y = size.height() / 2; y < size.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < int(picture.bytesPerLine()); ++x) {
            noise = noise * 1664525u + 1013904223u;
            line[x] = uchar(noise >> 24);
        }
    }
    return picture;
}

// What a stalled disk took: written to a file that can be read back.
QString savedFrom(StalledPipe& disk, const QString& file)
{
    QFile copy(file);
    if (copy.open(QIODevice::WriteOnly))
        copy.write(disk.contents());
    return file;
}

bool strictlyRising(const QList<int>& indices)
{
    for (int i = 0; i < indices.size(); ++i)
        if (indices[i] < 0 || (i > 0 && indices[i] <= indices[i - 1]))
            return false;
    return true;
}

}

class TestRecorder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsTimedFramesAsPlayableMp4_data();
    void recordsTimedFramesAsPlayableMp4();
    void untimedFramesFollowAtTheFrameRate();
    void framesWithoutANewMillisecondAreDropped();
    void fullQueueDropsFramesAndKeepsTheTimeline();
    void aVideoEndingAfterAGapLastsToItsLastFrame();
    void oddFrameSizesAreRecordedEven_data();
    void oddFrameSizesAreRecordedEven();
    void threadsAreSharedByTheWritersOpen_data();
    void threadsAreSharedByTheWritersOpen();
    void encodersOfSeveralCamerasStartWithAFewThreadsEach_data();
    void encodersOfSeveralCamerasStartWithAFewThreadsEach();
    void aCameraRecordingAloneSharesWhenOthersStart();
    void fasterPresetsKeepEveryFrame_data();
    void fasterPresetsKeepEveryFrame();
    void aRecorderFallingBehindSpeedsUpBeforeDropping();
    void aRecordStartsAtThePresetThisComputerHolds_data();
    void aRecordStartsAtThePresetThisComputerHolds();
    void aProbeGivesWayToARecording();
    void higherQualityKeepsMoreDetail();
    void unwritableLocationFailsAtOnce();
    void recordingWithoutFramesLeavesNoFile();
    void everyFrameGivenIsInTheFileOrCounted_data();
    void everyFrameGivenIsInTheFileOrCounted();
    void aFramePutOutOfAFullQueueIsCountedLost();
    void aFrameThatComesAfterTheCloseIsCountedLostWhenTakenInTheRecord_data();
    void aFrameThatComesAfterTheCloseIsCountedLostWhenTakenInTheRecord();
    void picturesArePreparedForANewSizeWhenTheOldOnesFillTheMemoryKept_data();
    void picturesArePreparedForANewSizeWhenTheOldOnesFillTheMemoryKept();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestRecorder::initTestCase()
{
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg and ffprobe are needed to check recordings");
    QVERIFY(dir.isValid());
}

void TestRecorder::recordsTimedFramesAsPlayableMp4_data()
{
    QTest::addColumn<QMediaFormat::VideoCodec>("codec");
    QTest::addColumn<QString>("codecName");
    QTest::addColumn<QString>("encoder");
    QTest::newRow("unspecified is H.264") << QMediaFormat::VideoCodec::Unspecified
                                          << QStringLiteral("h264") << QStringLiteral("libx264");
    QTest::newRow("H.264") << QMediaFormat::VideoCodec::H264 << QStringLiteral("h264")
                           << QStringLiteral("libx264");
    QTest::newRow("MPEG-4") << QMediaFormat::VideoCodec::MPEG4 << QStringLiteral("mpeg4")
                            << QStringLiteral("mpeg4");
}

void TestRecorder::recordsTimedFramesAsPlayableMp4()
{
    QFETCH(QMediaFormat::VideoCodec, codec);
    const QString file = path(QStringLiteral("timed-%1.mp4").arg(QTest::currentDataTag()));
    VideoRecorder recorder;
    // Frames come faster than real time here; none may be dropped.
    recorder.setQueueCapacity(64);
    QMediaFormat format;
    format.setVideoCodec(codec);
    recorder.setMediaFormat(format);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    QSignalSpy states(&recorder, &VideoRecorder::recorderStateChanged);
    recorder.record();
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    QCOMPARE(recorder.actualLocation().toLocalFile(), file);

    // 30 frames a second as a camera stamps them, from an arbitrary clock origin.
    const qint64 origin = 5'000'000;
    for (int i = 0; i < 30; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i), origin + i * 100 / 3);
    QCOMPARE(recorder.duration(), qint64(966 + 33));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(states.count(), 2);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    QTEST(recorder.encoderName(), "encoder");
    QCOMPARE(recorder.droppedFrames(), 0);

    const QJsonObject probe = VideoClips::probe(file);
    const QJsonObject stream = videoStream(probe);
    QTEST(stream.value(QStringLiteral("codec_name")).toString(), "codecName");
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(stream.value(QStringLiteral("height")).toInt(), 240);
    QCOMPARE(stream.value(QStringLiteral("nb_read_frames")).toString(), QStringLiteral("30"));
    QVERIFY2(qAbs(durationSeconds(probe) - 1.0) < 0.05,
             qPrintable(QString::number(durationSeconds(probe))));
    QList<int> expected;
    for (int i = 0; i < 30; ++i)
        expected << i;
    QCOMPARE(VideoClips::barcodes(file, QSize(320, 240)), expected);
}

void TestRecorder::untimedFramesFollowAtTheFrameRate()
{
    const QString file = path(QStringLiteral("untimed.mp4"));
    VideoRecorder recorder;
    recorder.setQueueCapacity(64);
    recorder.setVideoFrameRate(12.0);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    QSignalSpy durations(&recorder, &VideoRecorder::durationChanged);
    recorder.record();
    for (int i = 0; i < 24; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i));
    QCOMPARE(recorder.duration(), qint64(2000));
    QCOMPARE(durations.last().at(0).toLongLong(), qint64(2000));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);

    const QJsonObject probe = VideoClips::probe(file);
    QVERIFY(qAbs(durationSeconds(probe) - 2.0) < 0.05);
    const QList<double> times = VideoClips::frameTimes(file);
    QCOMPARE(times.size(), 24);
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(qAbs(times[i] - i * 1000.0 / 12.0) <= 1.0, qPrintable(QString::number(i)));
}

void TestRecorder::framesWithoutANewMillisecondAreDropped()
{
    const QString file = path(QStringLiteral("same-ms.mp4"));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    recorder.addFrame(VideoClips::barcodeFrame(0), 100);
    recorder.addFrame(VideoClips::barcodeFrame(1), 100);
    recorder.addFrame(VideoClips::barcodeFrame(2), 90);
    recorder.addFrame(VideoClips::barcodeFrame(3), 140);
    QCOMPARE(recorder.droppedFrames(), 2);
    QCOMPARE(recorder.acceptedFrames(), 2);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(VideoClips::barcodes(file, QSize(320, 240)), QList<int>({0, 3}));
}

void TestRecorder::fullQueueDropsFramesAndKeepsTheTimeline()
{
    const QString file = path(QStringLiteral("dropped.mp4"));
    const QSize size(1280, 720);
    QList<QImage> frames;
    for (int i = 0; i < 60; ++i)
        frames << VideoClips::barcodeFrame(i, size);
    VideoRecorder recorder;
    recorder.setQueueCapacity(3);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    // Bursts of six frames at once: at most four of each fit behind the encoder.
    for (int i = 0; i < frames.size(); ++i) {
        recorder.addFrame(frames[i], 1000 + i * 100 / 3);
        if (i % 6 == 5)
            QTest::qWait(30);
    }
    // Up to two of each burst are dropped; fewer when the encoder runs while a burst is
    // being handed over, as on a loaded machine.
    QVERIFY(recorder.droppedFrames() > 0);
    QCOMPARE(recorder.droppedFrames() + recorder.acceptedFrames(), 60);
    QCOMPARE(recorder.duration(), qint64(59 * 100 / 3 + 33));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);

    const QJsonObject probe = VideoClips::probe(file);
    QCOMPARE(videoStream(probe).value(QStringLiteral("nb_read_frames")).toString().toInt(),
             recorder.acceptedFrames());
    // The frames that were kept stay at their times.
    const QList<int> indices = VideoClips::barcodes(file, size);
    const QList<double> times = VideoClips::frameTimes(file);
    QVERIFY(strictlyRising(indices));
    QCOMPARE(times.size(), indices.size());
    for (int i = 0; i < indices.size(); ++i)
        QVERIFY2(qAbs(times[i] - indices[i] * 100 / 3) <= 1.0, qPrintable(QString::number(i)));
    // A full queue loses frames before the newest: the video lasts to its last frame.
    QCOMPARE(indices.value(indices.size() - 1), 59);
}

// A network camera's last picture, repeated at once to carry the video over a stall or
// to the stop, overfills the queue: the last copy still comes last, after a gap, and the
// file lasts to it, so the video is as long as its record.
void TestRecorder::aVideoEndingAfterAGapLastsToItsLastFrame()
{
    const QString file = path(QStringLiteral("repeated.mp4"));
    VideoRecorder recorder;
    recorder.setQueueCapacity(3);
    recorder.setVideoFrameRate(12);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    for (int i = 0; i < 3; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i));
    const QImage last = VideoClips::barcodeFrame(3);
    for (int i = 0; i < 27; ++i)
        recorder.addFrame(last);
    QCOMPARE(recorder.duration(), qint64(2500));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);

    const QList<double> times = VideoClips::frameTimes(file);
    QVERIFY(!times.isEmpty());
    QVERIFY2(qAbs(times.last() - 29 * 1000.0 / 12) <= 1.0, qPrintable(QString::number(times.last())));
    const double seconds = VideoClips::durationSeconds(file);
    QVERIFY2(qAbs(seconds - 2.5) <= 1.0 / 12, qPrintable(QString::number(seconds)));
}

void TestRecorder::oddFrameSizesAreRecordedEven_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("BGR888") << int(QImage::Format_BGR888);
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGBA8888 premultiplied") << int(QImage::Format_RGBA8888_Premultiplied);
    QTest::newRow("RGB16, converted") << int(QImage::Format_RGB16);
}

void TestRecorder::oddFrameSizesAreRecordedEven()
{
    QFETCH(int, layout);
    const QString file = path(QStringLiteral("odd-%1.mp4").arg(layout));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    for (int i = 0; i < 5; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i, QSize(321, 241))
                              .convertToFormat(QImage::Format(layout)),
                          i * 40);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    const QJsonObject stream = videoStream(VideoClips::probe(file));
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(stream.value(QStringLiteral("height")).toInt(), 240);
    QCOMPARE(VideoClips::barcodes(file, QSize(320, 240)), QList<int>({0, 1, 2, 3, 4}));
}

void TestRecorder::threadsAreSharedByTheWritersOpen_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("writers");
    for (int cores : {1, 2, 3, 4, 6, 8, 12, 16, 32}) {
        for (int writers = 1; writers <= 8; ++writers)
            QTest::addRow("%d cores, %d writers", cores, writers) << cores << writers;
    }
}

// One camera may use every core (and the encoder's own one and a half per core); several
// share what one would take, each keeping a thread.
void TestRecorder::threadsAreSharedByTheWritersOpen()
{
    QFETCH(int, cores);
    QFETCH(int, writers);
    const int alone = Mp4Writer::threadsFor(cores, 1);
    QCOMPARE(alone, std::max(1, cores * 3 / 2));
    const int each = Mp4Writer::threadsFor(cores, writers);
    QVERIFY(each >= 1);
    QVERIFY(each <= alone);
    // Together they take about what one alone takes: less than one more thread each.
    QVERIFY2(writers * each < alone + writers,
             qPrintable(QStringLiteral("%1 threads each").arg(each)));
    // Fewer writers never get fewer threads each.
    QVERIFY(Mp4Writer::threadsFor(cores, writers + 1) <= each);
}

void TestRecorder::encodersOfSeveralCamerasStartWithAFewThreadsEach_data()
{
    QTest::addColumn<int>("cameras");
    for (int cameras : {1, 2, 4})
        QTest::addRow("%d cameras", cameras) << cameras;
}

// Cameras start recording together: their encoders share the cores, where a thread count for
// every core each would take the machine from the cameras and trackers while they fill; a
// camera alone takes what it needs.
void TestRecorder::encodersOfSeveralCamerasStartWithAFewThreadsEach()
{
    QFETCH(int, cameras);
    const auto threadCount = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    if (threadCount() == 0)
        QSKIP("The threads of the process cannot be counted here");
    VideoRecorder recorder;
    QCOMPARE(recorder.encoderThreads(), Mp4WriterSettings::SharedThreads);
    const int expected = Mp4Writer::threadsFor(QThread::idealThreadCount(), cameras);
    const qsizetype before = threadCount();
    std::vector<std::unique_ptr<Mp4Writer>> writers;
    for (int camera = 0; camera < cameras; ++camera) {
        Mp4WriterSettings settings;
        settings.path = path(QStringLiteral("camera%1-of-%2.mp4").arg(camera).arg(cameras));
        auto writer = std::make_unique<Mp4Writer>();
        QString error;
        QVERIFY2(writer->open(settings, &error), qPrintable(error));
        writers.push_back(std::move(writer));
    }
    QCOMPARE(Mp4Writer::openWriters(), cameras);
    for (int camera = 0; camera < cameras; ++camera) {
        QString error;
        QVERIFY2(writers[camera]->write(VideoClips::barcodeFrame(camera, QSize(640, 480)), 0,
                                        &error),
                 qPrintable(error));
        QCOMPARE(writers[camera]->encoderThreads(), expected);
    }
    const qsizetype added = threadCount() - before;
    // The frame threads of each, and its lookahead's: one for every six frame threads, at
    // least one, with a thread that leads them, and a pool's.
    QVERIFY2(added <= cameras * (expected + expected / 3 + 3),
             qPrintable(QString("%1 threads for %2 encoders").arg(added).arg(cameras)));
    for (auto& writer : writers)
        QVERIFY(writer->finish(nullptr));
    QCOMPARE(Mp4Writer::openWriters(), 0);
}

// A camera that began alone keeps the threads of one until its next key frame after others
// start, then shares; its file holds every frame across the change.
void TestRecorder::aCameraRecordingAloneSharesWhenOthersStart()
{
    const int cores = QThread::idealThreadCount();
    const QSize size(320, 240);
    Mp4Writer first;
    Mp4WriterSettings settings;
    settings.path = path(QStringLiteral("alone-first.mp4"));
    QString error;
    QVERIFY2(first.open(settings, &error), qPrintable(error));
    QVERIFY2(first.write(VideoClips::barcodeFrame(0, size), 0, &error), qPrintable(error));
    QCOMPARE(first.encoderThreads(), Mp4Writer::threadsFor(cores, 1));
    // Three more start together.
    std::vector<std::unique_ptr<Mp4Writer>> others;
    for (int camera = 1; camera < 4; ++camera) {
        Mp4WriterSettings other;
        other.path = path(QStringLiteral("alone-other%1.mp4").arg(camera));
        others.push_back(std::make_unique<Mp4Writer>());
        QVERIFY2(others.back()->open(other, &error), qPrintable(error));
    }
    for (auto& other : others) {
        QVERIFY2(other->write(VideoClips::barcodeFrame(0, size), 0, &error), qPrintable(error));
        QCOMPARE(other->encoderThreads(), Mp4Writer::threadsFor(cores, 4));
    }
    // Two key-frame distances at 30 frames a second.
    constexpr int Frames = 121;
    for (int i = 1; i < Frames; ++i)
        QVERIFY2(first.write(VideoClips::barcodeFrame(i, size), i * 33, &error),
                 qPrintable(error));
    QCOMPARE(first.encoderThreads(), Mp4Writer::threadsFor(cores, 4));
    QVERIFY2(first.finish(&error), qPrintable(error));
    for (auto& other : others)
        QVERIFY(other->finish(nullptr));
    QList<int> expected;
    for (int i = 0; i < Frames; ++i)
        expected << i;
    QCOMPARE(VideoClips::barcodes(settings.path, size), expected);
}

void TestRecorder::fasterPresetsKeepEveryFrame_data()
{
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("secondStep");
    // Steps at the first frames, side by side, around a key frame (every 60) and at the end.
    const QList<QPair<int, int>> steps = {{1, 2}, {1, 40}, {2, 3}, {10, 11}, {30, 59},
                                          {59, 60}, {60, 61}, {61, 89}, {88, 89}};
    for (const auto& [a, b] : steps)
        QTest::addRow("faster at %d and %d", a, b) << a << b;
}

// Each faster preset takes over with a key frame of its own and the file's headers: every
// frame is in the file, in order, at its time, and the preset reached is the fastest.
void TestRecorder::fasterPresetsKeepEveryFrame()
{
    QFETCH(int, firstStep);
    QFETCH(int, secondStep);
    constexpr int Frames = 90;
    const QSize size(320, 240);
    Mp4Writer writer;
    Mp4WriterSettings settings;
    settings.path = path(QStringLiteral("faster-%1-%2.mp4").arg(firstStep).arg(secondStep));
    // From the bottom of the ladder, whatever this computer was found to hold.
    settings.startStep = 0;
    QString error;
    QVERIFY2(writer.open(settings, &error), qPrintable(error));
    QVERIFY(!writer.speedUp());
    for (int i = 0; i < Frames; ++i) {
        if (i == firstStep || i == secondStep)
            QVERIFY(writer.speedUp());
        QVERIFY2(writer.write(VideoClips::barcodeFrame(i, size), i * 100 / 3, &error),
                 qPrintable(error));
        if (i == 0)
            QCOMPARE(writer.presetName(), QString::fromLatin1(Mp4Writer::Preset));
    }
    if (writer.encoderName() != QLatin1String("libx264"))
        QSKIP("No H.264 encoder here");
    QCOMPARE(writer.presetName(), QString::fromLatin1(std::end(Mp4Writer::FasterPresets)[-1]));
    QVERIFY(!writer.speedUp());
    QVERIFY2(writer.finish(&error), qPrintable(error));
    QList<int> expected;
    for (int i = 0; i < Frames; ++i)
        expected << i;
    QCOMPARE(VideoClips::barcodes(settings.path, size), expected);
    const QList<double> times = VideoClips::frameTimes(settings.path);
    QCOMPARE(times.size(), Frames);
    for (int i = 0; i < Frames; ++i)
        QVERIFY2(qAbs(times[i] - i * 100 / 3) <= 1.0, qPrintable(QString::number(i)));
}

// Frames that pile up behind the encoder make it go faster while the queue still has room:
// nothing is dropped, and the recording ends at a faster preset.
void TestRecorder::aRecorderFallingBehindSpeedsUpBeforeDropping()
{
    const QString file = path(QStringLiteral("behind.mp4"));
    const QSize size(1280, 720);
    constexpr int Frames = 8;
    QList<QImage> frames;
    for (int i = 0; i < Frames; ++i)
        frames << VideoClips::barcodeFrame(i, size);
    VideoRecorder recorder;
    recorder.setQueueCapacity(Frames);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    for (int i = 0; i < Frames; ++i)
        recorder.addFrame(frames[i], 1000 + i * 100 / 3);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    QCOMPARE(recorder.droppedFrames(), 0);
    if (recorder.encoderName() != QLatin1String("libx264"))
        QSKIP("No H.264 encoder here");
    QVERIFY2(recorder.encoderPreset() != QLatin1String(Mp4Writer::Preset),
             qPrintable(recorder.encoderPreset()));
    QList<int> expected;
    for (int i = 0; i < Frames; ++i)
        expected << i;
    QCOMPARE(VideoClips::barcodes(file, size), expected);
}

void TestRecorder::aRecordStartsAtThePresetThisComputerHolds_data()
{
    QTest::addColumn<QSize>("learntSize");
    QTest::addColumn<double>("learntRate");
    // -1: learnt by a probe; else what an earlier record had to move to.
    QTest::addColumn<int>("learntStep");
    QTest::addColumn<QSize>("recordedSize");
    QTest::addColumn<double>("recordedRate");
    QTest::addColumn<bool>("startsThere");
    // Sizes no other test records, so that each row alone says where its encoder starts.
    QTest::newRow("same size and rate, fastest") << QSize(328, 200) << 25.0 << 2
                                                 << QSize(328, 200) << 25.0 << true;
    QTest::newRow("same size and rate, one step") << QSize(344, 200) << 25.0 << 1
                                                  << QSize(344, 200) << 25.0 << true;
    QTest::newRow("odd frames, recorded even") << QSize(360, 200) << 25.0 << 2
                                               << QSize(361, 201) << 25.0 << true;
    QTest::newRow("two pixels wider") << QSize(376, 200) << 25.0 << 2 << QSize(378, 200) << 25.0
                                      << false;
    QTest::newRow("another rate") << QSize(392, 200) << 25.0 << 2 << QSize(392, 200) << 30.0
                                  << false;
    QTest::newRow("29.97 beside 30") << QSize(408, 200) << 30.0 << 2 << QSize(408, 200)
                                     << 29.97 << false;
    QTest::newRow("probed") << QSize(424, 200) << 25.0 << -1 << QSize(424, 200) << 25.0 << true;
}

// What this computer was found to hold at a frame size and rate, by an earlier record that had
// to go faster or by a probe, is where the next record of that size and rate starts, so its
// first second is not where frames pile up; other sizes and rates start at the usual preset.
// A record starting there keeps every frame.
void TestRecorder::aRecordStartsAtThePresetThisComputerHolds()
{
    QFETCH(QSize, learntSize);
    QFETCH(double, learntRate);
    QFETCH(int, learntStep);
    QFETCH(QSize, recordedSize);
    QFETCH(double, recordedRate);
    QFETCH(bool, startsThere);
    const int step = learntStep >= 0 ? learntStep
                                     : Mp4Writer::probeHeldStep(learntSize, learntRate);
    QVERIFY(step >= 0 && step < Mp4Writer::presetSteps());
    if (learntStep >= 0)
        Mp4Writer::rememberHeldStep(learntSize, learntRate, learntStep);
    QVERIFY(Mp4Writer::knowsHeldStep(learntSize, learntRate));

    const QString file = path(QStringLiteral("held-%1.mp4").arg(QTest::currentDataTag()));
    constexpr int Frames = 12;
    VideoRecorder recorder;
    recorder.setVideoFrameRate(recordedRate);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    for (int i = 0; i < Frames; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i, recordedSize),
                          1000 + qRound(i * 1000 / recordedRate));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    if (recorder.encoderName() != QLatin1String("libx264"))
        QSKIP("No H.264 encoder here");
    QCOMPARE(recorder.encoderStartPreset(), Mp4Writer::presetNameAt(startsThere ? step : 0));
    QCOMPARE(recorder.droppedFrames(), 0);
    QCOMPARE(VideoClips::frameTimes(file).size(), Frames);
}

// Finding out what this computer holds takes the CPU a recording needs: a probe gives way to
// any recording open, which starts at the fastest preset meanwhile, and runs once none is.
void TestRecorder::aProbeGivesWayToARecording()
{
    const QSize probed(440, 200);
    constexpr double Rate = 25.0;
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(path(QStringLiteral("probe-gives-way.mp4"))));
    recorder.record();
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    QCOMPARE(Mp4Writer::probeHeldStep(probed, Rate), -1);
    QVERIFY(!Mp4Writer::knowsHeldStep(probed, Rate));
    Mp4Writer::probeHeldStepSoon(probed, Rate);
    for (int i = 0; i < 6; ++i) {
        recorder.addFrame(VideoClips::barcodeFrame(i, QSize(160, 120)), 1000 + i * 40);
        QCOMPARE(Mp4Writer::heldStep(probed, Rate), Mp4Writer::presetSteps() - 1);
        QVERIFY(!Mp4Writer::knowsHeldStep(probed, Rate));
    }
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(Mp4Writer::knowsHeldStep(probed, Rate), TestWaitGuardMs);
    QCOMPARE(recorder.droppedFrames(), 0);
}

void TestRecorder::higherQualityKeepsMoreDetail()
{
    QMap<QMediaRecorder::Quality, qint64> sizes;
    for (QMediaRecorder::Quality quality :
         {QMediaRecorder::VeryLowQuality, QMediaRecorder::NormalQuality,
          QMediaRecorder::VeryHighQuality}) {
        const QString file = path(QStringLiteral("quality-%1.mp4").arg(int(quality)));
        constexpr int Frames = 10;
        VideoRecorder recorder;
        recorder.setQuality(quality);
        // Room for twice the burst: however late a loaded machine lets the encoder start,
        // it never counts as behind, so every quality is encoded at the same preset.
        recorder.setQueueCapacity(2 * Frames + 2);
        recorder.setOutputLocation(QUrl::fromLocalFile(file));
        recorder.record();
        for (int i = 0; i < Frames; ++i)
            recorder.addFrame(VideoClips::barcodeFrame(i * 37, QSize(640, 480)), i * 33);
        recorder.stop();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                                  TestWaitGuardMs);
        if (recorder.encoderName() == QLatin1String("libx264"))
            QCOMPARE(recorder.encoderPreset(), QLatin1String(Mp4Writer::Preset));
        sizes[quality] = QFile(file).size();
    }
    QVERIFY(sizes[QMediaRecorder::VeryLowQuality] < sizes[QMediaRecorder::NormalQuality]);
    QVERIFY(sizes[QMediaRecorder::NormalQuality] < sizes[QMediaRecorder::VeryHighQuality]);
}

void TestRecorder::unwritableLocationFailsAtOnce()
{
    VideoRecorder recorder;
    recorder.setOutputLocation(
        QUrl::fromLocalFile(path(QStringLiteral("missing/folder/video.mp4"))));
    QSignalSpy errors(&recorder, &VideoRecorder::errorOccurred);
    QSignalSpy states(&recorder, &VideoRecorder::recorderStateChanged);
    recorder.record();
    QCOMPARE(recorder.recorderState(), QMediaRecorder::StoppedState);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QMediaRecorder::Error>(),
             QMediaRecorder::LocationNotWritable);
    QVERIFY(recorder.errorString().contains(QStringLiteral("missing/folder/video.mp4")));
    QCOMPARE(states.count(), 0);
    recorder.addFrame(VideoClips::barcodeFrame(0), 0);
    QCOMPARE(recorder.acceptedFrames(), 0);
}

void TestRecorder::recordingWithoutFramesLeavesNoFile()
{
    const QString file = path(QStringLiteral("empty.mp4"));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    QSignalSpy errors(&recorder, &VideoRecorder::errorOccurred);
    recorder.record();
    QVERIFY(QFile::exists(file));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
    QVERIFY(!QFile::exists(file));
}

void TestRecorder::everyFrameGivenIsInTheFileOrCounted_data()
{
    QTest::addColumn<int>("unreadableEvery");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<int>("queueFrames");
    QTest::addColumn<qint64>("fileLimit");
    QTest::addColumn<int>("given");
    QTest::newRow("every 7th unreadable") << 7 << true << 0 << qint64(0) << 120;
    QTest::newRow("every 7th unreadable, untimed") << 7 << false << 0 << qint64(0) << 120;
    QTest::newRow("every 2nd unreadable, queue of 1") << 2 << true << 1 << qint64(0) << 120;
    QTest::newRow("the disk full after 20 KiB") << 0 << true << 0 << qint64(20 << 10) << 120;
    // Less than one picture. A queue of two may let so few frames through on a loaded machine
    // that the disk's refusal comes only at the last write.
    QTest::newRow("the disk full after 8 KiB, queue of 2") << 0 << true << 2 << qint64(8 << 10) << 120;
    // One picture, written in one go at the end: the disk takes part of it, and no later
    // write fails.
    QTest::newRow("one frame, the disk full within it") << 0 << true << 0 << qint64(8 << 10) << 1;
    QTest::newRow("the disk full after 60 KiB, untimed") << 0 << false << 0 << qint64(60 << 10) << 120;
}

// What a user is told of a recording's frames adds up: every frame given while recording is
// in the file or counted lost, whatever became of it: a picture no conversion can read, or a
// file that could no longer be written (the frames counted in that it will not hold are
// counted lost then, however many waited for the encoder).
void TestRecorder::everyFrameGivenIsInTheFileOrCounted()
{
    QFETCH(int, unreadableEvery);
    QFETCH(bool, timed);
    QFETCH(int, queueFrames);
    QFETCH(qint64, fileLimit);
    QFETCH(int, given);
    const QString file = path(QStringLiteral("given-%1.mp4").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const QSize size(320, 240);
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.setVideoFrameRate(30);
    if (queueFrames > 0)
        recorder.setQueueCapacity(queueFrames);
    QSignalSpy drops(&recorder, &VideoRecorder::framesDropped);
    // A full disk, as this process sees it: writes past the limit fail.
    struct rlimit kept = {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &kept) == 0);
    const auto restoreLimit = [&kept] { setrlimit(RLIMIT_FSIZE, &kept); };
    const auto restore = qScopeGuard(restoreLimit);
    if (fileLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = kept;
        full.rlim_cur = rlim_t(fileLimit);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
    }
    recorder.record();
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    QSet<int> unreadable;
    for (int i = 0; i < given && recorder.recorderState() == QMediaRecorder::RecordingState;
         ++i) {
        const qint64 stampMs = timed ? 1000 + i * 100 / 3 : -1;
        if (unreadableEvery > 0 && i % unreadableEvery == unreadableEvery - 1) {
            // A compressed picture whose bytes are no picture at all.
            QVideoFrame broken(QVideoFrameFormat(size, QVideoFrameFormat::Format_Jpeg));
            QVERIFY(broken.isValid());
            recorder.addFrame(broken, stampMs);
            unreadable << i;
        } else {
            recorder.addFrame(noisyBarcode(i, size), stampMs);
        }
        // Given at about the camera's pace, every few frames in a burst.
        if (i % 4 == 3)
            QTest::qWait(20);
    }
    const int offered = recorder.acceptedFrames() + recorder.droppedFrames();
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    restoreLimit();
    QCOMPARE(recorder.acceptedFrames() + recorder.droppedFrames(), offered);
    QCOMPARE(recorder.droppedFrames(VideoRecorder::Unreadable), int(unreadable.size()));
    int byWhere = 0;
    for (int why = 0; why < VideoRecorder::LossKinds; ++why)
        byWhere += recorder.droppedFrames(VideoRecorder::Loss(why));
    QCOMPARE(byWhere, recorder.droppedFrames());
    QTRY_VERIFY(!drops.isEmpty() && drops.last().at(0).toInt() == recorder.droppedFrames());
    if (fileLimit > 0) {
        QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
        QVERIFY(recorder.droppedFrames(VideoRecorder::NotWritten) > 0);
    } else {
        QCOMPARE(recorder.error(), QMediaRecorder::NoError);
        QCOMPARE(offered, given);
    }
    const QList<int> indices = VideoClips::barcodes(file, size);
    for (const int index : indices)
        QVERIFY2(!unreadable.contains(index), qPrintable(QString::number(index)));
    // The file holds exactly the frames counted in.
    QVERIFY2(indices.size() == recorder.acceptedFrames(),
             qPrintable(QStringLiteral("%1 in the file, %2 counted in")
                            .arg(indices.size()).arg(recorder.acceptedFrames())));
}

// The encoder held in a write to a stalled disk: its queue fills, and each frame given then
// takes the place of the one queued last. Every frame put out so is counted lost, the one that
// took the place is in the file, and the file holds exactly the frames counted in.
void TestRecorder::aFramePutOutOfAFullQueueIsCountedLost()
{
    const QString file = path(QStringLiteral("stalled-queue.mp4"));
    StalledPipe disk(file);
    QVERIFY(disk.isOpen());
    const QSize size(320, 240);
    VideoRecorder recorder;
    // The recorder completes its file before it goes: a check that fails lets the disk go on.
    const auto unstall = qScopeGuard([&disk] { disk.drain(); });
    recorder.setQueueCapacity(3);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    int given = 0;
    const auto give = [&] {
        recorder.addFrame(noisyBarcode(given, size), 1000 + given * 100 / 3);
        ++given;
    };
    // The file's header reaches the disk with the first frame; nothing more does until the
    // first fragment, at the second key frame, of which the disk takes only two pages.
    give();
    QVERIFY(disk.takeThrough("moov", TestWaitGuardMs));
    QElapsedTimer waited;
    waited.start();
    while (disk.waiting() == 0) {
        QVERIFY2(waited.elapsed() < TestWaitGuardMs, qPrintable(QString::number(given)));
        give();
        QThread::yieldCurrentThread();
    }
    // The encoder is held in that write from now on (a fragment holds a key frame, more than
    // the disk takes): the queue fills, and then each frame given puts one out.
    const int lostBefore = recorder.droppedFrames(VideoRecorder::QueueFull);
    for (int tries = 0; recorder.droppedFrames(VideoRecorder::QueueFull) == lostBefore; ++tries) {
        // A queue of three holds no more than three frames the encoder does not take.
        QVERIFY2(tries <= 3, qPrintable(QString::number(recorder.acceptedFrames())));
        give();
    }
    const int firstPuttingOut = given - 1;
    const int acceptedWhileFull = recorder.acceptedFrames();
    for (int more = 1; more <= 5; ++more) {
        give();
        QCOMPARE(recorder.droppedFrames(VideoRecorder::QueueFull), lostBefore + 1 + more);
        QCOMPARE(recorder.acceptedFrames(), acceptedWhileFull);
    }
    disk.drain();
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    QCOMPARE(recorder.acceptedFrames() + recorder.droppedFrames(), given);

    const QList<int> indices =
        VideoClips::barcodes(savedFrom(disk, path(QStringLiteral("stalled-queue-read.mp4"))), size);
    QCOMPARE(int(indices.size()), recorder.acceptedFrames());
    // The frame queued last when the queue was found full, and each that took its place but
    // the last, were put out.
    for (int index = firstPuttingOut - 1; index < given - 1; ++index)
        QVERIFY2(!indices.contains(index), qPrintable(QString::number(index)));
    QCOMPARE(indices.value(indices.size() - 1), given - 1);
}

void TestRecorder::aFrameThatComesAfterTheCloseIsCountedLostWhenTakenInTheRecord_data()
{
    QTest::addColumn<bool>("fileComplete");
    QTest::addColumn<bool>("cameraFrame");
    // When the late frame was taken, from the stop.
    QTest::addColumn<int>("takenMs");
    QTest::addColumn<bool>("lost");
    for (const bool complete : {false, true}) {
        const char* when = complete ? "after the file is complete" : "while the file is completed";
        for (const bool camera : {false, true}) {
            const char* what = camera ? "camera frame" : "image";
            QTest::addRow("%s %s, taken just before the stop", what, when)
                << complete << camera << -5 << true;
            QTest::addRow("%s %s, taken at the stop", what, when) << complete << camera << 0
                                                                  << false;
            QTest::addRow("%s %s, taken before the record began", what, when)
                << complete << camera << -5000 << false;
        }
    }
}

// A frame taken within the record that reaches the recorder only after its file was closed (its
// camera's thread held up), while the file is being completed or once it is, is counted lost;
// one taken after the stop, or before the record began, is not the record's and is not counted.
void TestRecorder::aFrameThatComesAfterTheCloseIsCountedLostWhenTakenInTheRecord()
{
    QFETCH(bool, fileComplete);
    QFETCH(bool, cameraFrame);
    QFETCH(int, takenMs);
    QFETCH(bool, lost);
    static int row = 0;
    const QString name = QStringLiteral("late-%1").arg(++row);
    const QString file = path(name + QStringLiteral(".mp4"));
    StalledPipe disk(file);
    QVERIFY(disk.isOpen());
    const QSize size(352, 240);
    constexpr qint64 StartMs = 100000;
    constexpr int Frames = 20;
    constexpr qint64 StopMs = StartMs + Frames * 33 + 10;
    // An encoder that starts at the fastest preset has none to move to, so none takes over
    // at a key frame of its own: with fewer frames than a key frame's distance, nothing
    // reaches the disk after the header until the file is being completed.
    Mp4Writer::rememberHeldStep(size, 30.0, Mp4Writer::presetSteps() - 1);
    VideoRecorder recorder;
    const auto unstall = qScopeGuard([&disk] { disk.drain(); });
    recorder.setQueueCapacity(Frames);
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.setTimelineStart(StartMs);
    QSignalSpy drops(&recorder, &VideoRecorder::framesDropped);
    recorder.record();
    recorder.addFrame(noisyBarcode(0, size), StartMs);
    QVERIFY(disk.takeThrough("moov", TestWaitGuardMs));
    for (int i = 1; i < Frames; ++i)
        recorder.addFrame(noisyBarcode(i, size), StartMs + i * 33);
    recorder.stopAt(StopMs);
    // So the first byte on the disk now is the completion's, which begins once the recording
    // has taken its last frame; it stalls there.
    QTRY_VERIFY_WITH_TIMEOUT(disk.waiting() > 0, TestWaitGuardMs);
    QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
    if (fileComplete) {
        disk.drain();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                                  TestWaitGuardMs);
    }
    const qint64 lateMs = StopMs + takenMs;
    if (cameraFrame) {
        QVideoFrame frame = GeneratedCamera::inLayout(noisyBarcode(Frames, size),
                                                      QVideoFrameFormat::Format_NV12);
        frame.setStartTime(lateMs * 1000);
        recorder.addFrame(frame, lateMs);
    } else {
        recorder.addFrame(noisyBarcode(Frames, size), lateMs);
    }
    if (!fileComplete) {
        disk.drain();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                                  TestWaitGuardMs);
    }
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    // No other encoder took over on the way.
    QCOMPARE(recorder.encoderPreset(), recorder.encoderStartPreset());
    QCOMPARE(recorder.acceptedFrames(), Frames);
    const VideoRecorder::Loss kind = fileComplete ? VideoRecorder::AfterClose
                                                  : VideoRecorder::WhileClosing;
    QCOMPARE(recorder.droppedFrames(kind), lost ? 1 : 0);
    QCOMPARE(recorder.droppedFrames(), lost ? 1 : 0);
    if (lost)
        QTRY_VERIFY(!drops.isEmpty() && drops.last() == QVariantList({1, Frames + 1}));
    else
        QVERIFY(drops.isEmpty());

    const QString read = savedFrom(disk, path(name + QStringLiteral("-read.mp4")));
    QCOMPARE(int(VideoClips::barcodes(read, size).size()), Frames);
}

void TestRecorder::picturesArePreparedForANewSizeWhenTheOldOnesFillTheMemoryKept_data()
{
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QSize>("after");
    QTest::newRow("1080p to 360p") << QSize(1920, 1080) << QSize(640, 360);
    QTest::newRow("720p to 1080p") << QSize(1280, 720) << QSize(1920, 1080);
    QTest::newRow("360p to 720p") << QSize(640, 360) << QSize(1280, 720);
}

// A camera that recorded at one size, with a backlog that filled the memory kept for its
// pictures, changes its size: the pictures of the new size are made ready all the same, and
// the memory kept stays within its bound.
void TestRecorder::picturesArePreparedForANewSizeWhenTheOldOnesFillTheMemoryKept()
{
    QFETCH(QSize, before);
    QFETCH(QSize, after);
    const auto nv12 = [](QSize size) { return qsizetype(size.width()) * size.height() * 3 / 2; };
    {
        // More pictures at once than the memory kept holds, all given back together.
        std::vector<PictureBuffer> backlog;
        qsizetype held = 0;
        while (held <= PictureBuffer::KeptBytes) {
            backlog.emplace_back(nv12(before));
            QVERIFY(!backlog.back().isEmpty());
            held += backlog.back().size();
        }
    }
    QVERIFY(PictureBuffer::ready(nv12(before)) > 0);
    constexpr int Wanted = VideoRecorder::MinQueueFrames;
    PictureBuffer::prepare(nv12(after), Wanted);
    QCOMPARE(PictureBuffer::ready(nv12(after)), Wanted);
    QVERIFY(PictureBuffer::keptBytes() <= PictureBuffer::KeptBytes);
}

TARVEX_TEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
