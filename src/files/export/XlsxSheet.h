#pragma once

#include "files/export/XlsxChart.h"
#include "files/export/XlsxFormat.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// One worksheet of an XlsxWorkbook, kept in memory until the workbook is saved. Rows and
// columns count from 1. A cell holds a number, a text, a bool or a date (QDate, QDateTime,
// QTime); texts are always stored as texts, so a text beginning with "=" is never a formula.
class XlsxSheet
{
public:
    static constexpr int MaximumRows = 1048576;
    static constexpr int MaximumColumns = 16384;
    static constexpr double MaximumColumnWidth = 255;

    QString name() const { return m_name; }

    // False for a cell outside the sheet's limits. An invalid value empties the cell.
    bool write(int row, int column, const QVariant& value,
               const XlsxFormat& format = XlsxFormat());
    // The stored value; an invalid QVariant for an empty or missing cell.
    QVariant cellAt(int row, int column) const;
    XlsxFormat formatAt(int row, int column) const;
    // From the first to the last row and column written; invalid while nothing is.
    XlsxRange dimension() const;

    // Width in characters; 0 or less returns the column to the default width.
    void setColumnWidth(int column, double width);
    // 0 for a column of default width.
    double columnWidth(int column) const;
    QMap<int, double> columnWidths() const { return widths; }
    // Every column that holds something gets the width of its longest text.
    void autosizeColumnWidth();
    // The width in characters that a value needs when shown in a cell.
    static double TextWidth(const QVariant& value, const XlsxFormat& format);
    // The number format a date, date-time or time cell gets when its format names none.
    static QString DateFormat(const QVariant& value);

    void insertChart(const XlsxColumnChart& chart);
    QList<XlsxColumnChart> charts() const { return m_charts; }

private:
    friend class XlsxWorkbook;
    explicit XlsxSheet(QString name);

    struct Cell
    {
        QVariant value;
        // Into formats; 0 is the default format.
        int format = 0;
    };
    const Cell* cell(int row, int column) const;

    QString m_name;
    // Row-major, 0-based inside: rows[row - 1][column - 1].
    QList<QList<Cell>> rows;
    QList<XlsxFormat> formats{XlsxFormat()};
    QMap<int, double> widths;
    QList<XlsxColumnChart> m_charts;
    XlsxRange used;
};
