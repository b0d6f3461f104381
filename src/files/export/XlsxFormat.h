#pragma once

#include <QColor>
#include <QString>

// How a workbook cell looks. Equal formats are stored once in the saved file.
struct XlsxFormat
{
    enum class Alignment { General, Left, Center, Right };

    bool bold = false;
    bool italic = false;
    bool wrapText = false;
    // A spreadsheet number format code ("0.00", "yyyy-mm-dd hh:mm"); empty for the default.
    QString numberFormat;
    // Invalid colours keep the defaults.
    QColor fontColor;
    QColor fillColor;
    Alignment alignment = Alignment::General;

    bool operator==(const XlsxFormat& other) const = default;
};
