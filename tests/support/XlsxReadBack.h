#pragma once

#include <QJsonObject>
#include <QString>

// Reads a written .xlsx file back through openpyxl (/usr/bin/python3), so workbooks are
// checked by a reader that shares no code with the program. The result:
//   {"active": name of the sheet that opens,
//    "sheets": [{"name": ..., "cells": {"A1": {"type": openpyxl data type ("n", "s", "b",
//                "d"), "value": ..., "bold": bool, "format": number format, "fill": "RRGGBB"
//                or null}, ...},
//                "widths": {"A": width, ...} (columns given a width),
//                "charts": [{"type": "col" or "bar", "title": ..., "row", "column" (anchor,
//                            from 0), "series": [{"values", "categories", "name"}]}]}]}
// Dates, date-times and times come as ISO texts. False with a reason when python or
// openpyxl fails; callers skip then.
namespace XlsxReadBack {

bool read(const QString& path, QJsonObject& workbook, QString& reason);

// The cell object of a sheet of a read-back workbook; empty when there is none.
QJsonObject cell(const QJsonObject& workbook, const QString& sheet, const QString& address);
QJsonObject sheet(const QJsonObject& workbook, const QString& name);

} // namespace XlsxReadBack
