/*
 * Draws numbered frames, encodes them into clips and gets the numbers, times and stream facts back
 * out of video files. The drawing and the reading of a number share one bar layout, so they must
 * change together. makeClip pipes raw frames into ffmpeg, and barcodes goes the other way, from
 * ffmpeg's raw output to numbers. The functions that run a program block on it with the wait guard
 * as limit, and keep no state between calls.
 */
#include "support/VideoClips.h"
#include "support/WaitGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Twelve bits tell indexes 0 to 4095 apart; 4096 shows the same bars as 0.
constexpr int Bits = 12;
constexpr int Bars = Bits + 2;

QString ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

}

namespace VideoClips {

QImage barcodeFrame(int index, QSize size)
{
    // On a little-endian machine this format lies in memory as the bgra bytes makeClip announces,
    // and four bytes a pixel leave no padding between rows.
    QImage image(size, QImage::Format_RGB32);
    const int barWidth = size.width() / Bars;
    const int half = size.height() / 2;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (y >= half) {
                const int level = (x * 255 / std::max(1, size.width()) + index * 7) % 256;
                line[x] = qRgb(level, 255 - level, (level * 3) % 256);
                continue;
            }
            // The division leaves a rest that goes to the last bar: at width 320 a bar is 22
            // pixels, 14 bars cover 308, and the last 12 pixels would otherwise count as bar 14.
            const int bar = std::min(Bars - 1, x / std::max(1, barWidth));
            bool white;
            if (bar == 0)
                white = true;
            else if (bar == 1)
                white = false;
            else
                white = (index >> (bar - 2)) & 1;
            line[x] = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
    }
    return image;
}

int readBarcode(const QImage& frame)
{
    if (frame.isNull())
        return -1;
    const int barWidth = frame.width() / Bars;
    const int y0 = frame.height() / 4;
    // Averages 5 x 5 pixels at the bar's middle, away from edges that compression blurs. A mean
    // from 96 to 160 is neither black nor white and gives -1.
    auto level = [&](int bar) {
        const int x0 = bar * barWidth + barWidth / 2;
        int sum = 0;
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                sum += qGray(frame.pixel(std::clamp(x0 + dx, 0, frame.width() - 1),
                                         std::clamp(y0 + dy, 0, frame.height() - 1)));
                ++count;
            }
        const int mean = sum / count;
        return mean > 160 ? 1 : mean < 96 ? 0 : -1;
    };
    // An evenly white or black picture fails here, so it is not taken for an index.
    if (level(0) != 1 || level(1) != 0)
        return -1;
    int index = 0;
    for (int bit = 0; bit < Bits; ++bit) {
        const int value = level(bit + 2);
        if (value < 0)
            return -1;
        // Index 5 has bits 0 and 2 set, so bars 2 and 4 are white and give 1 + 4.
        index |= value << bit;
    }
    return index;
}

bool hasFfmpeg()
{
    return !ffmpeg().isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

bool makeClip(const QString& path, int count, double frameRate, QSize size, QString* error,
              const QStringList& encoderArgs)
{
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("rawvideo"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                        QStringLiteral("-s"),
                        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                        QStringLiteral("-r"), QString::number(frameRate),
                        QStringLiteral("-i"), QStringLiteral("-")};
    // Given arguments replace the whole default set, pixel format included. With yuv420p, libx264
    // needs an even width and height.
    if (encoderArgs.isEmpty())
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-g") << QStringLiteral("10")
             << QStringLiteral("-bf") << QStringLiteral("2") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p");
    else
        args << encoderArgs;
    // ffmpeg applies options to the file named after them, so the path comes last.
    args << path;
    QProcess process;
    process.start(ffmpeg(), args);
    if (!process.waitForStarted(TestWaitGuardMs)) {
        if (error)
            *error = QStringLiteral("ffmpeg did not start");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const QImage frame = barcodeFrame(i, size);
        process.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
        process.waitForBytesWritten(TestWaitGuardMs);
    }
    // The end of input tells ffmpeg that no more frames come; without it, it would wait for more
    // and not complete the file.
    process.closeWriteChannel();
    process.waitForFinished(TestWaitGuardMs);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

QJsonObject probe(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-print_format"), QStringLiteral("json"),
                   QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    process.waitForFinished(TestWaitGuardMs);
    // Output that is not JSON, such as none at all, gives an empty object.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

double durationSeconds(const QString& path)
{
    // ffprobe writes the duration as a JSON string, so it is read as text before it becomes a
    // number.
    return probe(path).value(QStringLiteral("format")).toObject()
        .value(QStringLiteral("duration")).toString().toDouble();
}

QList<int> barcodes(const QString& path, QSize size)
{
    QProcess process;
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, which would
    // change the list.
    process.start(ffmpeg(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                             path, QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                             QStringLiteral("-f"), QStringLiteral("rawvideo"),
                             QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
                             QStringLiteral("-")});
    process.waitForFinished(TestWaitGuardMs);
    const QByteArray data = process.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(size.width()) * size.height();
    QList<int> indices;
    // The size must be the video's own, as it alone sets where a frame begins. An empty size ends
    // the loop at once, and an incomplete last frame is left out.
    for (qsizetype offset = 0; frameBytes > 0 && offset + frameBytes <= data.size();
         offset += frameBytes) {
        // The image uses the bytes in data without copying them. The row length is given because
        // QImage otherwise expects rows padded to four bytes.
        const QImage frame(reinterpret_cast<const uchar*>(data.constData() + offset),
                           size.width(), size.height(), size.width(), QImage::Format_Grayscale8);
        indices.append(readBarcode(frame));
    }
    return indices;
}

QList<double> frameTimes(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    process.waitForFinished(TestWaitGuardMs);
    QList<double> times;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    double first = -1;
    for (const QByteArray& line : lines) {
        bool ok = false;
        // Frames with side data end their line with a comma.
        const double seconds = line.split(',').first().trimmed().toDouble(&ok);
        // Skips lines without a number, such as the empty one after the last line break.
        if (!ok)
            continue;
        if (first < 0)
            first = seconds;
        // Stamps of 0.50 and 0.54 s become 0 and 40 ms.
        times.append((seconds - first) * 1000.0);
    }
    return times;
}

}
