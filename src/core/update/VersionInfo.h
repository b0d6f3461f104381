#pragma once

#include <QMetaType>
#include <QString>

// The update server's answer: whether an update is offered, and what it is.
struct VersionInfo
{
    bool valid = false;
    QString version;
    QString date;
    bool critical = false;
    QString link;
    QString changelog;
    QString info;
};

Q_DECLARE_METATYPE(VersionInfo)
