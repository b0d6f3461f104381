#pragma once

// One mark of the ECG annotation: a sample index and an annotation code
// (see AnnotationCodes.h).
struct AnnotationEntry
{
    int position = 0;
    int code = 0;
    int aux = -1;
};
