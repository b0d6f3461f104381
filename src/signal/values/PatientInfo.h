#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// Identification data of one recording as kept in an EDF+/BDF+ header.
struct PatientInfo
{
    int sex = -1; // 1 male, 0 female, -1 not given
    int startYear = 0;
    int startMonth = 0;
    int startDay = 0;
    int startHour = 0;
    int startMinute = 0;
    int startSecond = 0;
    int startMillisecond = 0;
    int birthYear = 0;
    int birthMonth = 0;
    int birthDay = 0;
    QString patientName;
    QString equipment;
    QString patientCode;
    QString patientAdditional;
    QString recordingAdditional;
    QString adminCode;

    // The start fields, down to the millisecond, from a local date and time.
    void setStart(const QDateTime& start)
    {
        startYear = start.date().year();
        startMonth = start.date().month();
        startDay = start.date().day();
        startHour = start.time().hour();
        startMinute = start.time().minute();
        startSecond = start.time().second();
        startMillisecond = start.time().msec();
    }
};

Q_DECLARE_METATYPE(PatientInfo)
