#pragma once

// Record folders for the record viewer's tests: EDF+ files of named channels with a
// known ramp of samples and annotations, the experiment description naming them, and
// video clips beside them. Header-only: it needs the frame library, which the test
// support library does not link.

#include "frame/experiment/ExperimentInfo.h"
#include "support/EdfFixture.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace RecordFixture {

// The stored value of sample i of channel c: a slow ramp, different per channel.
inline int rampValue(int channel, int i)
{
    return (i * 7 + channel * 1000) % 20000 - 10000;
}

// EDF+ of the channels at the rate, one record per recordSeconds, physical range
// -2000..2000 over the full digital range; the annotations as given.
inline EdfFixtureSpec signalSpec(const QStringList& labels, int rate, int records,
                                 const QList<EdfFixtureAnnotation>& annotations = {},
                                 double recordSeconds = 1.0)
{
    EdfFixtureSpec spec;
    spec.records = records;
    spec.recordDuration = QByteArray::number(recordSeconds, 'g', 6);
    const int perRecord = int(rate * recordSeconds + 0.5);
    for (int c = 0; c < labels.size(); ++c) {
        EdfFixtureSignal signal;
        signal.label = labels[c].toUtf8();
        signal.samplesPerRecord = perRecord;
        for (int i = 0; i < records * perRecord; ++i)
            signal.digital.append(rampValue(c, i));
        spec.channels.append(signal);
    }
    spec.annotations = annotations;
    // Room for many annotations in one record.
    spec.annotationBytes = 240;
    return spec;
}

inline bool writeSignals(const QString& path, const QStringList& labels, int rate, int records,
                         const QList<EdfFixtureAnnotation>& annotations = {},
                         double recordSeconds = 1.0)
{
    return EdfFixture::write(path, signalSpec(labels, rate, records, annotations, recordSeconds));
}

// The physical value the program reads for a stored ramp value (the reader negates).
inline double readValue(int channel, int i)
{
    EdfFixtureSignal signal;
    return -EdfFixture::physical(signal, rampValue(channel, i));
}

// Experiment.exml in the folder naming the records and media; its path.
inline QString writeExperiment(const QString& folder, const QStringList& records,
                               const QStringList& media = {}, const QString& title = {},
                               double maxDuration = -1)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Experiment.")
                                               + ExperimentInfo::Extension);
    ExperimentInfo info(path);
    info.setAutoSave(false);
    info.setRecords(records.join(QLatin1Char('\n')));
    info.setMedia(media.join(QLatin1Char('\n')));
    info.setTitle(title);
    info.setMaxDuration(maxDuration);
    info.save();
    return path;
}

} // namespace RecordFixture
