/*
 * Looks up the short name of an annotation code and separates beats from other marks, both working
 * from the bare number.
 */
#include "analysis/ecg/AnnotationCodes.h"

#include <QStringList>

namespace AnnotationCodes {

QString name(int code)
{
    // The position is the code, so 46 gives "ECT", the enum's Ectopic; an entry inserted midway
    // would shift every later name.
    static const QStringList names = {
        "notQRS", "N", "LBBB", "RBBB", "ABERR", "PVC", "FUSION", "NPC", "APC", "SVPB",
        "VESC", "NESC", "PACE", "UNKNOWN", "NOISE", "q", "ARFCT", "Q", "STCH", "TCH",
        "SYSTOLE", "DIASTOLE", "NOTE", "MEASURE", "P", "BBB", "PACESP", "T", "RTM", "U",
        "LEARN", "FLWAV", "VFON", "VFOFF", "AESC", "SVESC", "LINK", "NAPC", "PFUSE", "(",
        ")", "RONT", "(p", "p)", "(t", "t)", "ECT", "r", "R", "s", "S"};
    return code >= 0 && code < names.size() ? names.at(code) : QString();
}

bool isBeat(int code)
{
    // Code 39, "(", counts as a beat but 40, ")", does not; 51 and above count though name() is
    // empty for them.
    return (code >= 1 && code <= 13) || code == 34 || code == 35 || code == 38 || code == 39
           || code == 41 || code == Ectopic || code >= CodeCount;
}

} // namespace AnnotationCodes
