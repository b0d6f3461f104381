/*
 * Classifies a signal source from its channel names in two passes. The first looks for EMG and ECG
 * in each name and sets flags and icon; the second runs only if that left no icon, and searches
 * for electrode names.
 */
#include "viewer/record/SourceMarks.h"

const QString SourceMarks::EmgIcon = QStringLiteral(":/resources/icons/emg-muscle.svg");
const QString SourceMarks::EcgIcon = QStringLiteral(":/resources/icons/cardiology.svg");
const QString SourceMarks::EegIcon = QStringLiteral(":/resources/icons/eeg-quality.svg");

SourceMarks SourceMarks::FromChannelNames(const QStringList& names)
{
    SourceMarks marks;
    for (const QString& name : names) {
        // With channels "EMG 1" and "ECG", both flags end up true and the icon is the ECG one, as
        // the last match wins.
        if (name.contains(QLatin1String("EMG"))) {
            marks.icon = EmgIcon;
            marks.emg = true;
        } else if (name.contains(QLatin1String("ECG"))) {
            marks.icon = EcgIcon;
            marks.ecg = true;
        }
    }
    if (marks.icon.isEmpty()) {
        static const QStringList electrodes = {
            QStringLiteral("O1"), QStringLiteral("O2"),  QStringLiteral("T3"),
            QStringLiteral("T4"), QStringLiteral("Fp1"), QStringLiteral("Fp2"),
            QStringLiteral("P3"), QStringLiteral("P4")};
        // The separator keeps a match from spanning two names: "O" followed by "1" must not read
        // as "O1".
        const QString joined = names.join(QLatin1Char(';'));
        for (const QString& electrode : electrodes) {
            if (joined.contains(electrode, Qt::CaseInsensitive)) {
                marks.icon = EegIcon;
                break;
            }
        }
    }
    return marks;
}
