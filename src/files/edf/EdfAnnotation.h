#pragma once

#include <QString>
#include <QtGlobal>

#include "files/edf/EdfTypes.h"

// One annotation of a record as readers see it: one text of a TAL.
struct EdfAnnotation
{
    qint64 onset = 0;                       // ticks from the start time
    qint64 duration = EDFH_NO_DURATION;     // ticks
    QString text;
};
