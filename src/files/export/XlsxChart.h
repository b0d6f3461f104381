#pragma once

#include <QList>
#include <QString>

// A block of cells of one sheet; rows and columns count from 1 as in XlsxSheet::write.
struct XlsxRange
{
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;

    bool isValid() const
    {
        return firstRow >= 1 && firstColumn >= 1 && lastRow >= firstRow
               && lastColumn >= firstColumn;
    }
    bool operator==(const XlsxRange& other) const = default;
};

// One series of a chart: its values and, when given, the category labels, both cells of
// the sheet the chart is inserted into.
struct XlsxChartSeries
{
    QString name;
    XlsxRange categories;
    XlsxRange values;
};

// A column (vertical bar) chart placed over the cells of a sheet. Titles and series names
// are plain text, never references or formulas.
struct XlsxColumnChart
{
    QString title;
    // Top-left cell, counted from 1.
    int row = 1;
    int column = 1;
    // Size in pixels.
    int width = 480;
    int height = 288;
    bool legend = true;
    QList<XlsxChartSeries> series;
};
