#pragma once

#include "files/export/XlsxWorkbook.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

class QTableWidget;
class QTableWidgetItem;

// Rows of cells; rows may differ in length.
using XlsxTable = QList<QList<QVariant>>;
// Sheet name and table, in sheet order.
using XlsxNamedTables = QList<std::pair<QString, XlsxTable>>;
using XlsxKeyValueRows = QList<std::pair<QString, QString>>;

// Tables to spreadsheet workbooks and CSV text. Rows and columns of a sheet count from 1;
// numbers are written as numbers and texts as texts. CSV files are UTF-8 with a byte-order
// mark and are replaced only when written whole.
class XLSXHelper
{
public:
    XLSXHelper() = delete;

    // The item's text with "," read as "." as a double when it is a number, else the text;
    // an empty text for a null item.
    static QVariant convertItemToNumber(const QTableWidgetItem* item);

    // One sheet per entry, columns sized to their content, the first sheet opening.
    // False for an empty list (nothing is written) or when the file cannot be saved.
    static bool dataToXLSX(const XlsxNamedTables& sheets, const QString& path);
    static bool dataToXLSX(const XlsxTable& table, const QString& path, const QString& sheetName);

    // Per sheet: its name and lineSeparator, every row as each cell's text followed by
    // cellSeparator and then lineSeparator, and two lineSeparators after the sheet.
    static bool dataToCSV(const XlsxNamedTables& sheets, const QString& path,
                          const QString& cellSeparator, const QString& lineSeparator);
    static bool dataToCSV(const XlsxTable& table, const QString& path, const QString& sheetName,
                          const QString& cellSeparator, const QString& lineSeparator);

    // Adds a sheet of two columns, key and value.
    static void fillSheet(XlsxWorkbook* workbook, const QString& name,
                          const XlsxKeyValueRows& rows);
    // (text, tooltip) of every column header that has both.
    static XlsxKeyValueRows tableHeaderTooltips(const QTableWidget* table);
    static void tableHeaderTooltipsToXLSX(XlsxWorkbook* workbook, const QString& name,
                                          const QTableWidget* table);

    // Adds a sheet with the table: column headers in row 1 and row headers in column 1
    // while those headers are enabled, the cells beside and below them, numeric texts as
    // numbers. rowsOut receives the table's row count + 1. The flag has no effect.
    static XlsxWorkbook* tableToXLSX(XlsxWorkbook* workbook, const QTableWidget* table,
                                     const QString& sheetName, bool flag, int* rowsOut);
    static std::unique_ptr<XlsxWorkbook> tableToXLSX(const QTableWidget* table,
                                                     const QString& sheetName, bool flag,
                                                     int* rowsOut);
    static bool saveTableToXLSX(const QTableWidget* table, const QString& path,
                                const QString& sheetName, bool flag);

    // Every sheet: its name and two lineSeparators, the cells of rows and columns from 1 to
    // the last used one (numbers with the system's decimal separator), each followed by
    // cellSeparator, a lineSeparator after each row and two after the sheet.
    static bool saveXLSXtoCSV(const XlsxWorkbook* workbook, const QString& path,
                              const QString& cellSeparator, const QString& lineSeparator);

    // The table as text: column headers while the horizontal header is shown, row headers
    // while both headers are; numeric cells as numbers with ".". The flag has no effect.
    static QString tableToCSVString(const QTableWidget* table, bool flag,
                                    const QString& cellSeparator, const QString& lineSeparator);

    // Rows become columns; cells missing in short rows become empty texts.
    static XlsxTable transpose(const XlsxTable& table);
};
