#pragma once

#include <QString>
#include <QtGlobal>

// A rhythm description record kept for compatibility; nothing reads it.
struct RhythmInfo
{
    qint32 a = 0;
    qint32 b = 0;
    qint32 c = 0;
    qint32 d = 0;
    QString text;
    float value = 10.0f;
};
