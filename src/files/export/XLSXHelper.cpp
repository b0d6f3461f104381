/*
 * Turns value tables and Qt table widgets into workbooks or CSV text. Widget cells pass through
 * convertItemToNumber on both routes, so numeric texts become numbers before they are written or
 * printed. The workbook functions that take a workbook pointer only add a sheet, and the caller
 * keeps the workbook and saves it; the others build their own and save or return it. Both CSV file
 * writers assemble the whole text in memory first and end in writeUtf8WithBom, while
 * tableToCSVString hands its text back.
 */
#include "files/export/XLSXHelper.h"

#include "core/text/TextHelper.h"

#include <QDebug>
#include <QHeaderView>
#include <QSaveFile>
#include <QStringConverter>
#include <QTableWidget>
#include <QTextStream>

namespace {

// The encoding belongs to this stream only; nothing process-wide changes.
bool writeUtf8WithBom(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an early return
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "XLSXHelper: cannot write" << path << "-" << file.errorString();
        return false;
    }
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(true);
    stream << text;
    // The stream buffers: without the flush, the status would miss late write errors and commit()
    // could come before the last text.
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        qDebug().noquote() << "XLSXHelper: cannot write" << path << "-" << file.errorString();
        return false;
    }
    return true;
}

QString headerText(const QTableWidgetItem* item)
{
    // A header without an item still yields a field, which keeps later columns in place.
    return item ? item->text() : QString();
}

} // namespace

QVariant XLSXHelper::convertItemToNumber(const QTableWidgetItem* item)
{
    if (!item)
        return QString();
    const QString text = item->text();
    bool ok = false;
    // Works on a copy, so a text that is no number comes back unchanged: "3,5" gives 3.5, while
    // "1,234.5" turns into "1.234.5", fails to parse and stays "1,234.5".
    const double number = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? QVariant(number) : QVariant(text);
}

bool XLSXHelper::dataToXLSX(const XlsxNamedTables& sheets, const QString& path)
{
    if (sheets.isEmpty())
        return false;
    XlsxWorkbook workbook;
    for (const auto& [name, table] : sheets) {
        XlsxSheet* sheet = workbook.addSheet(name);
        for (int r = 0; r < table.size(); ++r)
            for (int c = 0; c < table[r].size(); ++c)
                sheet->write(r + 1, c + 1, table[r][c]);
        // Sized after the cells are in, since the width follows the content.
        sheet->autosizeColumnWidth();
    }
    // sheetAt counts from 0, unlike rows and columns; the check for an empty list above ensures
    // there is an entry to open with.
    workbook.selectSheet(workbook.sheetAt(0)->name());
    return workbook.saveAs(path);
}

bool XLSXHelper::dataToXLSX(const XlsxTable& table, const QString& path, const QString& sheetName)
{
    return dataToXLSX(XlsxNamedTables{{sheetName, table}}, path);
}

bool XLSXHelper::dataToCSV(const XlsxNamedTables& sheets, const QString& path,
                           const QString& cellSeparator, const QString& lineSeparator)
{
    QString text;
    for (const auto& [name, table] : sheets) {
        text += name + lineSeparator;
        for (const QList<QVariant>& row : table) {
            // The separator follows the last cell too: cells 1 and a with ";" give "1;a;".
            for (const QVariant& cell : row)
                text += cell.toString() + cellSeparator;
            text += lineSeparator;
        }
        text += lineSeparator + lineSeparator;
    }
    return writeUtf8WithBom(path, text);
}

bool XLSXHelper::dataToCSV(const XlsxTable& table, const QString& path, const QString& sheetName,
                           const QString& cellSeparator, const QString& lineSeparator)
{
    return dataToCSV(XlsxNamedTables{{sheetName, table}}, path, cellSeparator, lineSeparator);
}

void XLSXHelper::fillSheet(XlsxWorkbook* workbook, const QString& name,
                           const XlsxKeyValueRows& rows)
{
    if (!workbook)
        return;
    XlsxSheet* sheet = workbook->addSheet(name);
    for (int i = 0; i < rows.size(); ++i) {
        sheet->write(i + 1, 1, rows[i].first);
        sheet->write(i + 1, 2, rows[i].second);
    }
    sheet->autosizeColumnWidth();
}

XlsxKeyValueRows XLSXHelper::tableHeaderTooltips(const QTableWidget* table)
{
    XlsxKeyValueRows pairs;
    if (!table)
        return pairs;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        // Columns lacking either text are skipped, so a pair's position in the list is not its
        // column number.
        if (item && !item->text().isEmpty() && !item->toolTip().isEmpty())
            pairs.append({item->text(), item->toolTip()});
    }
    return pairs;
}

void XLSXHelper::tableHeaderTooltipsToXLSX(XlsxWorkbook* workbook, const QString& name,
                                           const QTableWidget* table)
{
    if (workbook && table)
        fillSheet(workbook, name, tableHeaderTooltips(table));
}

XlsxWorkbook* XLSXHelper::tableToXLSX(XlsxWorkbook* workbook, const QTableWidget* table,
                                      const QString& sheetName, bool, int* rowsOut)
{
    if (!workbook || !table)
        return workbook;
    XlsxSheet* sheet = workbook->addSheet(sheetName);
    const bool rowHeaders = table->verticalHeader()->isEnabled();
    const bool columnHeaders = table->horizontalHeader()->isEnabled();
    // Headers push the cells down and right: with both enabled, item (0, 0) lands in row 2, column
    // 2; with neither, in row 1, column 1.
    const int rowShift = columnHeaders ? 1 : 0;
    const int columnShift = rowHeaders ? 1 : 0;
    if (columnHeaders) {
        for (int c = 0; c < table->columnCount(); ++c)
            if (const QTableWidgetItem* item = table->horizontalHeaderItem(c))
                sheet->write(1, c + 1 + columnShift, item->text());
    }
    if (rowHeaders) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (const QTableWidgetItem* item = table->verticalHeaderItem(r))
                sheet->write(r + 1 + rowShift, 1, item->text());
    }
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (const QTableWidgetItem* item = table->item(r, c))
                sheet->write(r + 1 + rowShift, c + 1 + columnShift, convertItemToNumber(item));
    // With column headers this is the last row of the table in the sheet: 10 table rows give 11.
    // It stays untouched when the workbook or table is null.
    if (rowsOut)
        *rowsOut = table->rowCount() + 1;
    sheet->autosizeColumnWidth();
    return workbook;
}

std::unique_ptr<XlsxWorkbook> XLSXHelper::tableToXLSX(const QTableWidget* table,
                                                      const QString& sheetName, bool flag,
                                                      int* rowsOut)
{
    auto workbook = std::make_unique<XlsxWorkbook>();
    // A null table adds no sheet, so the caller then gets an empty workbook, not a null pointer.
    tableToXLSX(workbook.get(), table, sheetName, flag, rowsOut);
    return workbook;
}

bool XLSXHelper::saveTableToXLSX(const QTableWidget* table, const QString& path,
                                 const QString& sheetName, bool flag)
{
    // Checked here because tableToXLSX would return a workbook without sheets for a null table,
    // and that would go on to saveAs.
    if (!table)
        return false;
    return tableToXLSX(table, sheetName, flag, nullptr)->saveAs(path);
}

bool XLSXHelper::saveXLSXtoCSV(const XlsxWorkbook* workbook, const QString& path,
                               const QString& cellSeparator, const QString& lineSeparator)
{
    if (!workbook)
        return false;
    const QString decimal = TextHelper::numDecimalSeparator();
    QString text;
    for (int i = 0; i < workbook->sheetCount(); ++i) {
        const XlsxSheet* sheet = workbook->sheetAt(i);
        text += sheet->name() + lineSeparator + lineSeparator;
        const XlsxRange used = sheet->dimension();
        // Starts at row 1 even when the used range begins later, so cells keep their positions: a
        // range starting in row 3 is preceded by two rows of bare separators. A sheet without a
        // valid range gets no rows.
        for (int r = 1; used.isValid() && r <= used.lastRow; ++r) {
            for (int c = 1; c <= used.lastColumn; ++c) {
                const QVariant value = sheet->cellAt(r, c);
                const int type = value.typeId();
                // Only floating-point values get the system's separator: with a decimal comma 2.5
                // becomes "2,5", while a text such as "v1.2" keeps its dot.
                if (type == QMetaType::Double || type == QMetaType::Float)
                    text += value.toString().replace(QLatin1Char('.'), decimal);
                else
                    text += value.toString();
                text += cellSeparator;
            }
            text += lineSeparator;
        }
        text += lineSeparator + lineSeparator;
    }
    return writeUtf8WithBom(path, text);
}

QString XLSXHelper::tableToCSVString(const QTableWidget* table, bool,
                                     const QString& cellSeparator, const QString& lineSeparator)
{
    if (!table)
        return QString();
    // Shown as part of the table, whether or not the table is on screen right now.
    const bool columnHeaders = table->horizontalHeader()->isVisibleTo(table);
    const bool rowHeaders = columnHeaders && table->verticalHeader()->isVisibleTo(table);
    QString text;
    if (columnHeaders) {
        QStringList fields;
        // An empty corner field keeps the column headers above their own columns.
        if (rowHeaders)
            fields.append(QString());
        for (int c = 0; c < table->columnCount(); ++c)
            fields.append(headerText(table->horizontalHeaderItem(c)));
        text += fields.join(cellSeparator) + lineSeparator;
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList fields;
        if (rowHeaders)
            fields.append(headerText(table->verticalHeaderItem(r)));
        // A missing item converts to an empty text, so each row has the same number of fields.
        // Joining puts no separator after the last one, unlike dataToCSV.
        for (int c = 0; c < table->columnCount(); ++c)
            fields.append(convertItemToNumber(table->item(r, c)).toString());
        text += fields.join(cellSeparator) + lineSeparator;
    }
    return text;
}

XlsxTable XLSXHelper::transpose(const XlsxTable& table)
{
    qsizetype longest = 0;
    for (const QList<QVariant>& row : table)
        longest = std::max(longest, row.size());
    // Prefilled with empty texts at full size, so short rows leave no gaps: rows (1, 2, 3) and (4)
    // become (1, 4), (2, "") and (3, ""). An empty table gives an empty result.
    XlsxTable result(longest, QList<QVariant>(table.size(), QVariant(QString())));
    for (qsizetype i = 0; i < table.size(); ++i)
        for (qsizetype j = 0; j < table[i].size(); ++j)
            result[j][i] = table[i][j];
    return result;
}
