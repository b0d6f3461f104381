/*
 * Collects several texts in one cell, with separators only between them.
 */
#include "files/export/AnnotationCells.h"

void AnnotationCells::append(QString& cell, const QString& text)
{
    if (!cell.isEmpty())
        cell += Separator;
    cell += text;
}
