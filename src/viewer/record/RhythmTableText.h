#pragma once

#include <QString>
#include <QStringList>

// Reading the ".zmd" rhythm table of a recording as text: ";"-separated cells, one row a
// line, written with the decimal separator of the recording computer's locale.
namespace RhythmTableText {

// The table's lines as read (UTF-8, split at "\n", empty parts kept); false when the
// file cannot be read.
bool readLines(const QString& path, QStringList* lines);
// A cell as a number, with a decimal comma read as a point; 0 when it is none.
double number(QString cell);

} // namespace RhythmTableText
