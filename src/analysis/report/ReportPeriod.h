#pragma once

#include <QString>

// A stretch of a recording in seconds from its start; artefact periods have no name.
struct ReportPeriod
{
    double start = 0;
    double end = 0;
    QString name;
};
