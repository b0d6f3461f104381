#pragma once

#include <QList>
#include <QString>

class EDFReader;

// What the "File info" dialog tells of an EDF or BDF file: its header's subject and
// recording fields, rate, channels and length, and where it lies. Everything read from
// the file is escaped before it becomes rich text.
class RecordFileInfo
{
public:
    struct Row
    {
        QString label;
        QString value;
    };

    // The rows of an open reader; an empty row separates the groups.
    static QList<Row> rows(EDFReader& reader, const QString& path);
    // An HTML table; a row with a label and no value shows "?".
    static QString html(const QList<Row>& rows, const QString& labelColour);
};
