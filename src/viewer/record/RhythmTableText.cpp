/*
 * Reads a text table into lines and converts its cells to numbers.
 */
#include "viewer/record/RhythmTableText.h"

#include <QFile>

namespace RhythmTableText {

bool readLines(const QString& path, QStringList* lines)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    return true;
}

double number(QString cell)
{
    // Trimming also drops a "\r" left by splitting at "\n", so "1,5\r" gives 1.5.
    return cell.replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble();
}

} // namespace RhythmTableText
