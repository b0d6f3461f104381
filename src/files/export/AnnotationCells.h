#pragma once

#include <QString>

// Annotations that land on one row of an exported table share its cell: none is dropped,
// they follow each other in time order.
class AnnotationCells
{
public:
    AnnotationCells() = delete;

    static inline const QString Separator = QStringLiteral(" | ");

    // Puts text after what the cell holds.
    static void append(QString& cell, const QString& text);
};
