#include "video/codec/Mp4Writer.h"
#include "video/codec/VideoRecorder.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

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
    void oddFrameSizesAreRecordedEven();
    void encodersOfSeveralCamerasStartWithAFewThreadsEach();
    void higherQualityKeepsMoreDetail();
    void unwritableLocationFailsAtOnce();
    void recordingWithoutFramesLeavesNoFile();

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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);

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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 20000);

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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 20000);

    const QList<double> times = VideoClips::frameTimes(file);
    QVERIFY(!times.isEmpty());
    QVERIFY2(qAbs(times.last() - 29 * 1000.0 / 12) <= 1.0, qPrintable(QString::number(times.last())));
    const double seconds = VideoClips::durationSeconds(file);
    QVERIFY2(qAbs(seconds - 2.5) <= 1.0 / 12, qPrintable(QString::number(seconds)));
}

void TestRecorder::oddFrameSizesAreRecordedEven()
{
    const QString file = path(QStringLiteral("odd.mp4"));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.record();
    for (int i = 0; i < 5; ++i)
        recorder.addFrame(VideoClips::barcodeFrame(i, QSize(321, 241))
                              .convertToFormat(QImage::Format_RGB888),
                          i * 40);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);
    const QJsonObject stream = videoStream(VideoClips::probe(file));
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(stream.value(QStringLiteral("height")).toInt(), 240);
    QCOMPARE(VideoClips::barcodes(file, QSize(320, 240)), QList<int>({0, 1, 2, 3, 4}));
}

void TestRecorder::encodersOfSeveralCamerasStartWithAFewThreadsEach()
{
    // Four cameras start recording together: encoders with a thread for every core each
    // would take the machine from the cameras and trackers while they fill.
    const auto threadCount = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    if (threadCount() == 0)
        QSKIP("The threads of the process cannot be counted here");
    VideoRecorder recorder;
    QCOMPARE(recorder.encoderThreads(), Mp4WriterSettings::DefaultThreads);
    const qsizetype before = threadCount();
    std::vector<std::unique_ptr<Mp4Writer>> writers;
    for (int camera = 0; camera < 4; ++camera) {
        Mp4WriterSettings settings;
        settings.path = path(QStringLiteral("camera%1.mp4").arg(camera));
        auto writer = std::make_unique<Mp4Writer>();
        QString error;
        QVERIFY2(writer->open(settings, &error), qPrintable(error));
        QVERIFY2(writer->write(VideoClips::barcodeFrame(camera, QSize(640, 480)), 0, &error),
                 qPrintable(error));
        writers.push_back(std::move(writer));
    }
    const qsizetype added = threadCount() - before;
    // The frame threads and a lookahead thread of each.
    QVERIFY2(added <= 4 * (Mp4WriterSettings::DefaultThreads + 2),
             qPrintable(QString("%1 threads for four encoders").arg(added)));
    for (auto& writer : writers)
        QVERIFY(writer->finish(nullptr));
}

void TestRecorder::higherQualityKeepsMoreDetail()
{
    QMap<QMediaRecorder::Quality, qint64> sizes;
    for (QMediaRecorder::Quality quality :
         {QMediaRecorder::VeryLowQuality, QMediaRecorder::NormalQuality,
          QMediaRecorder::VeryHighQuality}) {
        const QString file = path(QStringLiteral("quality-%1.mp4").arg(int(quality)));
        VideoRecorder recorder;
        recorder.setQuality(quality);
        recorder.setOutputLocation(QUrl::fromLocalFile(file));
        recorder.record();
        for (int i = 0; i < 10; ++i)
            recorder.addFrame(VideoClips::barcodeFrame(i * 37, QSize(640, 480)), i * 33);
        recorder.stop();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 10000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(recorder.error(), QMediaRecorder::ResourceError);
    QVERIFY(!QFile::exists(file));
}

TARVEX_TEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
