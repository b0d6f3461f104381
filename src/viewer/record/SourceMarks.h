#pragma once

#include <QString>
#include <QStringList>

// What the channel names of a signal file say about it: the icon of its source row and
// whether it carries EMG or ECG (an EMG source gets the EMG readout, an ECG source the
// way into ECG analysis).
struct SourceMarks
{
    QString icon;
    bool emg = false;
    bool ecg = false;

    static const QString EmgIcon;
    static const QString EcgIcon;
    static const QString EegIcon;

    // The first match per channel decides, and a later channel's icon replaces an
    // earlier one's; EEG is told only by electrode names when nothing else matched.
    static SourceMarks FromChannelNames(const QStringList& names);
};
