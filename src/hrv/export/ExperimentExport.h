#pragma once

#include "hrv/SorvikaCommon.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>

class Experiment;
class XlsxWorkbook;

// The RR exports of one experiment's current segment: the worksheet with intervalogram,
// index table, deviation histogram, spectrum and their charts; the same content as one
// delimited text table; and the sheet "Data" of every raw interval. Reads the experiment
// as it was last recalculated.
class ExperimentExport
{
    Q_DECLARE_TR_FUNCTIONS(Experiment)
public:
    explicit ExperimentExport(const Experiment& experiment);

    void writeXlsxSheet(XlsxWorkbook* workbook, SorvikaCommon::ExportListNameFormat format) const;
    // Adds the sheet "Data" with its headers; when the workbook has it already, the rows
    // go below the ones it holds, so that the intervals of several records all stay.
    void writeRRDataSheet(XlsxWorkbook* workbook) const;
    QString toCsvText(const QString& columnSeparator, const QString& lineSeparator) const;

    // The experiment file's name without ".edf.settings" (or ".settings").
    QString baseName() const;
    // Empty for a single segment, else " S" and the current segment's number from 1.
    QString segmentSuffix() const;
    QString sheetName(SorvikaCommon::ExportListNameFormat format) const;
    // "yy.MM.dd hh.mm" of the record file's creation; where the file system keeps no
    // creation time, of the date and time that begin the record's name.
    QString recordDateText() const;

private:
    struct IntervalRow
    {
        int time = 0;
        int rr = 0;
    };
    // Every accepted interval in whole ms, timed from startMs on by the exact R-peak
    // distances, whatever the display dimension.
    QList<IntervalRow> intervalogram(double startMs) const;

    const Experiment& experiment;
};
