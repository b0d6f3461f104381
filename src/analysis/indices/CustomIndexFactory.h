#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "analysis/indices/CustomBCIAlgorithm.h"

// Creates the indices of an EEG device: the five built-ins and one index per line of the
// user's definitions. Every index returned is a child of the given parent.
class CustomIndexFactory
{
public:
    // Band powers "smr1", "a_beta1", "a_theta_f" (hidden), then the formulas "attention"
    // and "smr" (shown, range 0..100).
    static QList<CustomBCIAlgorithm*> BuiltIns(QObject* parent);
    // A line naming the type "Rhythm" or "Math" (with its quotes) read strictly; null
    // for any other line or a definition that is not accepted.
    static CustomBCIAlgorithm* FromLine(const QString& line, QObject* parent);
    // Lines in order; empty and unaccepted lines are skipped.
    static QList<CustomBCIAlgorithm*> FromDefinitions(const QString& text, QObject* parent);
};
