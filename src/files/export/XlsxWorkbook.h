#pragma once

#include "files/export/XlsxChart.h"
#include "files/export/XlsxFormat.h"
#include "files/export/XlsxSheet.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// A spreadsheet workbook built in memory and written as one .xlsx file by saveAs. Sheets
// are added in order, and each new sheet becomes the current one. Sheet names are made
// valid and unique on the way in (see SheetName); ask the sheet for the name it got.
class XlsxWorkbook
{
    Q_DECLARE_TR_FUNCTIONS(XlsxWorkbook)
public:
    static constexpr int MaximumSheetNameLength = 31;

    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;

    // Adds a sheet and makes it current; without a name it is "Sheet" and its number.
    XlsxSheet* addSheet(const QString& name = QString());
    // Sheet names compare without regard to case, as spreadsheet programs do.
    bool hasSheet(const QString& name) const;
    XlsxSheet* sheet(const QString& name) const;
    XlsxSheet* sheetAt(int index) const;
    int sheetCount() const;
    QStringList sheetNames() const;
    bool selectSheet(const QString& name);
    // Null while the workbook has no sheet.
    XlsxSheet* currentSheet() const;

    // On the current sheet; a workbook without sheets gets one first.
    bool write(int row, int column, const QVariant& value,
               const XlsxFormat& format = XlsxFormat());
    void autosizeColumnWidth();

    // Writes the file: the current sheet is the one that opens. The file is replaced only
    // when the whole workbook was written. False with errorString() on failure.
    bool saveAs(const QString& path);
    QString errorString() const { return error; }

    // A valid sheet name not in taken: the characters []:*?/\ and control characters
    // become "_", apostrophes at either end go, an empty name becomes "Sheet1", at most 31
    // characters, and " (2)", " (3)"... is added when the name is taken.
    static QString SheetName(const QString& wanted, const QStringList& taken);

private:
    std::vector<std::unique_ptr<XlsxSheet>> sheets;
    int current = -1;
    QString error;
};
