#pragma once

// Video files made at test time with the ffmpeg command line: frames that show
// their own index as a bar code, clips encoded from them, probes and decodes of
// recordings.

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace VideoClips {

// Bars across the top half: a white and a black guard, then the index's
// bits, least significant first (white for 1). The bottom half is a gradient
// that moves with the index, so consecutive frames differ beyond the bars.
QImage barcodeFrame(int index, QSize size = QSize(320, 240));
// The index a frame shows; -1 when the guards or a bar cannot be read.
int readBarcode(const QImage& frame);

bool hasFfmpeg();

// Encodes frames 0..count-1 with libx264 (key frame every 10 frames, two
// B-frames) unless encoderArgs give other output options.
bool makeClip(const QString& path, int count, double frameRate, QSize size,
              QString* error, const QStringList& encoderArgs = QStringList());

// ffprobe's JSON with "streams" (frames counted) and "format".
QJsonObject probe(const QString& path);
// The file's duration as ffprobe gives it; 0 when it cannot be read.
double durationSeconds(const QString& path);
// The bar code of every frame of the file, in display order, as ffmpeg decodes it.
QList<int> barcodes(const QString& path, QSize size);
// When each frame starts, in milliseconds from the start of the stream, as ffprobe reads it.
QList<double> frameTimes(const QString& path);

}
