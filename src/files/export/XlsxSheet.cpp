/*
 * Holds a worksheet's cells, formats, column widths and charts in memory and grows the grid as
 * cells are written. A write puts the value into its row and an index into a shared list of
 * distinct formats, then widens the used range; format lookups follow that index back. Autosizing
 * walks the stored cells, estimates a width from each shown text and keeps the largest per column,
 * so it covers what was written before the call.
 */
#include "files/export/XlsxSheet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// Room for the cell's margins beside the text.
constexpr double WidthPadding = 2;
constexpr double BoldWidthFactor = 1.15;
// Digits that the default number format shows.
constexpr int ShownDigits = 10;

// Counts code points, not UTF-16 units, so an emoji held as a surrogate pair adds 1. "ab\ncdef"
// gives 4.
int longestLine(const QString& text)
{
    int longest = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        longest = std::max(longest, int(line.toUcs4().size()));
    return longest;
}

} // namespace

XlsxSheet::XlsxSheet(QString name) : m_name(std::move(name)) {}

bool XlsxSheet::write(int row, int column, const QVariant& value, const XlsxFormat& format)
{
    if (row < 1 || row > MaximumRows || column < 1 || column > MaximumColumns)
        return false;
    // Each row has its own length: writing (3, 5) first makes two empty rows and a third with five
    // cells. Readers therefore check both sizes.
    if (rows.size() < row)
        rows.resize(row);
    QList<Cell>& cells = rows[row - 1];
    if (cells.size() < column)
        cells.resize(column);
    Cell& target = cells[column - 1];
    target.value = value;
    const qsizetype known = formats.indexOf(format);
    if (known >= 0) {
        target.format = int(known);
    } else {
        // Taken before the append, so it is the index of the new entry. Entries are not removed or
        // reordered, which keeps stored indexes right.
        target.format = int(formats.size());
        formats.append(format);
    }
    if (!used.isValid()) {
        used = {row, column, row, column};
    } else {
        used.firstRow = std::min(used.firstRow, row);
        used.firstColumn = std::min(used.firstColumn, column);
        used.lastRow = std::max(used.lastRow, row);
        used.lastColumn = std::max(used.lastColumn, column);
    }
    return true;
}

// The pointer goes into the row's own list; a later write may reallocate it, so use the result at
// once.
const XlsxSheet::Cell* XlsxSheet::cell(int row, int column) const
{
    if (row < 1 || row > rows.size() || column < 1)
        return nullptr;
    const QList<Cell>& cells = rows[row - 1];
    return column <= cells.size() ? &cells[column - 1] : nullptr;
}

QVariant XlsxSheet::cellAt(int row, int column) const
{
    const Cell* found = cell(row, column);
    return found ? found->value : QVariant();
}

XlsxFormat XlsxSheet::formatAt(int row, int column) const
{
    const Cell* found = cell(row, column);
    return found ? formats[found->format] : XlsxFormat();
}

XlsxRange XlsxSheet::dimension() const
{
    return used;
}

void XlsxSheet::setColumnWidth(int column, double width)
{
    if (column < 1 || column > MaximumColumns)
        return;
    if (width > 0)
        widths.insert(column, std::min(width, MaximumColumnWidth));
    else
        widths.remove(column);
}

double XlsxSheet::columnWidth(int column) const
{
    return widths.value(column, 0.0);
}

double XlsxSheet::TextWidth(const QVariant& value, const XlsxFormat& format)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        text = QString::number(number, 'g', ShownDigits);
        break;
    }
    // The longer of the two words a bool can show.
    case QMetaType::Bool:
        text = QStringLiteral("FALSE");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        // A date shows as long as its format code.
        text = format.numberFormat.isEmpty() ? DateFormat(value) : format.numberFormat;
        break;
    default:
        text = value.toString();
        break;
    }
    const int characters = longestLine(text);
    if (characters == 0)
        return 0;
    // Bold "Total" needs 5 * 1.15 + 2 = 7.75. Empty text has already returned 0, so padding alone
    // does not widen a column.
    const double width = characters * (format.bold ? BoldWidthFactor : 1.0) + WidthPadding;
    return std::min(width, MaximumColumnWidth);
}

QString XlsxSheet::DateFormat(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return QStringLiteral("yyyy-mm-dd");
    case QMetaType::QTime:
        return QStringLiteral("hh:mm:ss");
    default:
        return QStringLiteral("yyyy-mm-dd hh:mm:ss");
    }
}

void XlsxSheet::autosizeColumnWidth()
{
    QMap<int, double> needed;
    for (int r = 0; r < rows.size(); ++r) {
        const QList<Cell>& cells = rows[r];
        for (int c = 0; c < cells.size(); ++c) {
            if (!cells[c].value.isValid())
                continue;
            const double width = TextWidth(cells[c].value, formats[cells[c].format]);
            // A column with nothing but empty texts gets no entry and keeps the width it had.
            if (width > needed.value(c + 1, 0.0))
                needed.insert(c + 1, width);
        }
    }
    for (auto it = needed.cbegin(); it != needed.cend(); ++it)
        setColumnWidth(it.key(), it.value());
}

void XlsxSheet::insertChart(const XlsxColumnChart& chart)
{
    m_charts.append(chart);
}
