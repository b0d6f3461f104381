#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "analysis/rhythm/RhythmRef.h"

// Hands out the standard rhythm table and a few small utilities that the
// recording writer and the viewers share.
class VuriroRuduzu : public QObject
{
    Q_OBJECT
public:
    explicit VuriroRuduzu(QObject* parent = nullptr);

    // The five standard bands in drawing order: alpha, beta, gamma, delta, theta.
    static QList<RhythmRef> StandardRhythms();
    static bool CreateDirIfNotExists(QString path);
    static QString timeToText(double seconds, bool withMilliseconds);
    static QString dateTimeFileString(QDateTime time, bool withMilliseconds);
};
