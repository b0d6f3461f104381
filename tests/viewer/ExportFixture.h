#pragma once

// What the export and report tests share: recordings whose samples follow a function of
// time, rhythm tables and belt experiment files beside them, and hooks that answer the
// save dialog, the text question and the file manager without showing anything.

#include "support/EdfFixture.h"
#include "viewer/record/RecordShell.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ExportFixture {

// EDF+ with the channels at the rate; sample i of channel c reads back (the reader
// negates what is stored) as value(c, i / rate) in uV, within ±2000 uV over 16 bits.
inline bool writeSignals(const QString& path, const QStringList& labels, int rate, int seconds,
                         const std::function<double(int, double)>& value,
                         const QList<EdfFixtureAnnotation>& annotations = {},
                         const QByteArray& patient = "X X X X",
                         const QByteArray& recording = "Startdate X X X X")
{
    EdfFixtureSpec spec;
    spec.records = seconds;
    spec.patient = patient;
    spec.recording = recording;
    spec.annotations = annotations;
    spec.annotationBytes = 400;
    for (int c = 0; c < labels.size(); ++c) {
        EdfFixtureSignal signal;
        signal.label = labels[c].toUtf8();
        signal.samplesPerRecord = rate;
        for (int i = 0; i < rate * seconds; ++i) {
            const double stored = -value(c, double(i) / rate);
            const double digital = std::round((stored - signal.physMin) * 65535.0 / 4000.0)
                                   + signal.digMin;
            signal.digital.append(int(std::clamp(digital, -32768.0, 32767.0)));
        }
        spec.channels.append(signal);
    }
    return EdfFixture::write(path, spec);
}

// A rhythm table as the recorder writes it: every cell followed by ";".
inline bool writeTable(const QString& path, const QStringList& header,
                       const QList<QStringList>& rows, bool finalLineBreak = true)
{
    QStringList lines{header.join(';') + ';'};
    for (const QStringList& row : rows)
        lines.append(row.join(';') + ';');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((lines.join('\n') + (finalLineBreak ? "\n" : "")).toUtf8());
    return true;
}

// The belt experiment file beside a record with the R peaks at these times (ms).
inline bool writeRPeaks(const QString& recordPath, const QList<double>& peaksMs)
{
    QStringList lines;
    for (double t : peaksMs)
        lines.append(QString::number(t, 'g', 17));
    QFile file(recordPath + ".settings");
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Component><Experiment><RRData>"
               + lines.join('\n').toUtf8() + "</RRData></Experiment></Component>\n");
    return true;
}

// A path in the folder that cannot be written: its own folder is a plain file.
inline QString unwritablePath(const QString& folder, const QString& name)
{
    QFile blocker(QDir(folder).filePath("plain-file"));
    if (!blocker.exists() && blocker.open(QIODevice::WriteOnly))
        blocker.close();
    return blocker.fileName() + "/" + name;
}

// Answers the viewer's dialogs and records what they were asked, while it lives.
class Shell
{
public:
    Shell()
    {
        RecordShell::setSaveChooser([this](QWidget*, RecordShell::SaveRequest& request) {
            requests.append(request);
            if (!filter.isEmpty())
                request.selectedFilter = filter;
            return answer;
        });
        RecordShell::setTextAsker([this](QWidget*, const QString& title, const QString& value,
                                         bool* ok) {
            asked.append({title, value});
            *ok = !text.isNull();
            return text;
        });
        RecordShell::setRevealer([this](RecordShell::Reveal how, const QString& path) {
            revealed.append({how, path});
        });
    }
    ~Shell()
    {
        RecordShell::setSaveChooser({});
        RecordShell::setTextAsker({});
        RecordShell::setRevealer({});
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The path the save dialog returns (empty: cancelled) and the filter it chose.
    QString answer;
    QString filter;
    // The text the question returns; a null text cancels.
    QString text;
    QList<RecordShell::SaveRequest> requests;
    QList<QPair<QString, QString>> asked;
    QList<QPair<RecordShell::Reveal, QString>> revealed;
};

} // namespace ExportFixture
