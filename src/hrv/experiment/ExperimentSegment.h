#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A named part of a record: its offset is the index of its first interval in the list of
// accepted RR intervals, where its statistics window starts.
struct ExperimentSegment
{
    QString name;
    int offset = 0;

    bool operator==(const ExperimentSegment& other) const = default;

    // The segment lines of an experiment file ("name:offset", one per line). A line equal
    // to an earlier one is skipped, a line without two ":"-separated parts too; an offset
    // that is no number reads as 0, a negative one as 0.
    static QList<ExperimentSegment> parseList(const QString& text);
    static QString formatList(const QList<ExperimentSegment>& segments);
};

// What the records list shows of an experiment file without opening its record.
struct ExperimentSummary
{
    QString patientName;
    QString patientComment;
    QStringList segmentLines;
};
