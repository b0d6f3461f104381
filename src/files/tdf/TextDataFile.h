#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QFile;

// The ".tdf" text form of a multichannel recording (UTF-8, lines ending in "\r\n", fields
// separated by ";"): line 1 "Frequency;<rate>;Samples;<8-digit count>" and the extra
// header entries, line 2 the channel names, then one line per tick with every channel's
// value negated, as the recording files store them. The count reads 00000000 until the
// file is closed.
class TextDataFile
{
public:
    static constexpr int DefaultPrecision = 2;
    static constexpr int MaximumPrecision = 10;

    explicit TextDataFile(QString path = QString());

    // Creates or empties the file and writes lines 1 and 2. False when the file cannot be
    // written, or when a channel name or an extra entry holds ";" or a line break (it
    // would break the line structure).
    bool openForWrite(QStringList channels, double frequency,
                      QMap<QString, QVariant> extra = QMap<QString, QVariant>());
    // One tick, one value per channel. False when no file is open or writing fails.
    bool writeSamples(const QList<float>& values);
    // A channel-wise block, one line per tick.
    bool writeMultiSamples(const QList<QList<float>>& block);
    // Writes the count into line 1 and closes the file. False when no file was open or
    // something written since opening did not reach the file.
    bool close();
    bool isOpenForWrite() const;

    void setPrecision(int precision);
    int precision() const { return m_precision; }
    double frequency() const { return m_frequency; }
    int sampleCount() const { return count; }
    QStringList channels() const { return m_channels; }
    QString path() const { return m_path; }

    // Loads the whole file; false for a file that cannot be read or is not a TDF file with
    // at least one sample line.
    bool openForRead();
    // Ticks from .. to - 1 of every channel, each value multiplied by scale and negated;
    // a line with too few values gives 0 for the missing channels.
    QList<QList<float>> readChannelWise(int from, int to, double scale = 1.0) const;
    QList<float> readChannel(int index, int from, int to) const;
    QList<float> readChannel(const QString& name, int from, int to) const;

private:
    bool writeBytes(const QByteArray& bytes);
    void appendValue(QByteArray& line, float value) const;

    double m_frequency = 0;
    int m_precision = DefaultPrecision;
    int count = 0;
    QStringList m_channels;
    QString m_path;
    // Shared by copies while the file is written.
    std::shared_ptr<QFile> file;
    bool writeFailed = false;
    // The loaded file and where each sample line starts and ends in it: far leaner than a
    // string per line for long recordings.
    QByteArray content;
    QList<std::pair<qsizetype, qsizetype>> sampleLines;
};
