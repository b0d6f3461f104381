/*
 * Runs a Python script over a workbook and looks things up in the JSON it prints. read() passes
 * the workbook's path to the script through PythonReference and turns its output into one object,
 * which sheet() and cell() then search. The lookups keep nothing between calls, so one read serves
 * many of them.
 */
#include "support/XlsxReadBack.h"

#include "support/PythonReference.h"

#include <QJsonArray>

namespace {

// A cell with neither value nor style is left out, so a styled blank cell appears with a null
// value. The fill is the last six digits of a solid fill's colour, which drops the alpha pair:
// FF00AA11 becomes 00AA11. A series name is its literal text if it has one, else the reference it
// points to.
const char* const Script = R"(
import datetime, json, sys
from openpyxl import load_workbook

def text_of(title):
    if title is None or title.tx is None or title.tx.rich is None:
        return None
    return "".join(r.t for p in title.tx.rich.p for r in (p.r or []))

def ref(data):
    if data is None:
        return None
    for kind in ("numRef", "strRef"):
        part = getattr(data, kind, None)
        if part is not None:
            return part.f
    return None

request = json.load(sys.stdin)
book = load_workbook(request["path"])
result = {"active": book.active.title, "sheets": []}
for ws in book.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            value = c.value
            if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
                value = value.isoformat()
            fill = None
            if c.fill is not None and c.fill.fill_type == "solid":
                fill = str(c.fill.fgColor.rgb)[-6:]
            cells[c.coordinate] = {"type": c.data_type, "value": value, "bold": bool(c.font.b),
                                   "format": c.number_format, "fill": fill}
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    charts = []
    for chart in ws._charts:
        series = []
        for s in chart.series:
            name = None
            if s.tx is not None:
                name = s.tx.v if s.tx.v is not None else (s.tx.strRef.f if s.tx.strRef else None)
            series.append({"values": ref(s.val), "categories": ref(s.cat), "name": name})
        anchor = chart.anchor._from
        charts.append({"type": getattr(chart, "barDir", None), "title": text_of(chart.title),
                       "row": anchor.row, "column": anchor.col, "series": series})
    result["sheets"].append({"name": ws.title, "cells": cells, "widths": widths,
                             "charts": charts})
print(json.dumps(result))
)";

} // namespace

namespace XlsxReadBack {

// On failure the workbook is left as it was and only the reason tells what happened.
bool read(const QString& path, QJsonObject& workbook, QString& reason)
{
    QJsonValue output;
    if (!PythonReference::run(QString::fromUtf8(Script), QJsonObject{{"path", path}}, output,
                              reason))
        return false;
    workbook = output.toObject();
    return true;
}

// Names are compared exactly, case included, and the first match is returned; an unknown name
// gives an empty object.
QJsonObject sheet(const QJsonObject& workbook, const QString& name)
{
    for (const QJsonValue& entry : workbook.value("sheets").toArray())
        if (entry.toObject().value("name").toString() == name)
            return entry.toObject();
    return {};
}

// Each step of the chain turns a missing value into an empty object, so an unknown sheet, an
// unknown address and a blank unstyled cell all look the same to the caller.
QJsonObject cell(const QJsonObject& workbook, const QString& sheetName, const QString& address)
{
    return sheet(workbook, sheetName).value("cells").toObject().value(address).toObject();
}

} // namespace XlsxReadBack
