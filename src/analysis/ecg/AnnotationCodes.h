#pragma once

#include <QString>

// Annotation codes: 0..41 follow the MIT-BIH (WFDB) numbering, 42..50 are our additions.
namespace AnnotationCodes {

enum Code : int {
    NotQrs = 0,
    Normal = 1,
    Noise = 14,
    QSmall = 15,
    Artefact = 16,
    QLarge = 17,
    PPeak = 24,
    TPeak = 27,
    QrsOffset = 40,
    POnset = 42,
    PEnd = 43,
    TOnset = 44,
    TEnd = 45,
    Ectopic = 46,
    RSmall = 47,
    RLarge = 48,
    SSmall = 49,
    SLarge = 50,
    CodeCount = 51
};

// The name of a code ("N", "ECT", "R", ...); empty outside 0..50.
QString name(int code);
// The beat codes: 1..13, 34, 35, 38, 39, 41, 46 and anything above 50.
bool isBeat(int code);
inline bool isR(int code) { return code == RSmall || code == RLarge; }
inline bool isS(int code) { return code == SSmall || code == SLarge; }

} // namespace AnnotationCodes
