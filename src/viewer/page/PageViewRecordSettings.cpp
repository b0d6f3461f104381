/*
 * Keeps one settings object for the process, made and read on first use, and maps an EMG sample to
 * a level from 0 to 1.
 */
#include "viewer/page/PageViewRecordSettings.h"

const QString PageViewRecordSettings::FileName = QStringLiteral("ViewRecord.xml");

PageViewRecordSettings* PageViewRecordSettings::Instance()
{
    static PageViewRecordSettings* settings = [] {
        auto* made = new PageViewRecordSettings(FileName, nullptr);
        made->reload();
        return made;
    }();
    return settings;
}

PageViewRecordSettings::PageViewRecordSettings(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML)
{
}

double PageViewRecordSettings::emgLevel(double sample) const
{
    const double lower = getVisualEmgLowerLimit();
    const double upper = getVisualEmgUpperLimit();
    if (sample < lower)
        return 0;
    if (sample > upper || upper <= lower)
        return 1;
    // With the default limits 3 and 25, a sample of 14 gives 11 / 22 = 0.5.
    return (sample - lower) / (upper - lower);
}
