#pragma once

// A signal generator under a name of its own, as a receiver of a test or benchmark
// hands it out. Header-only and without signals of its own, so only code that links the
// devices library pulls it in.

#include "devices/virtual/GeneratorVirtualDevice.h"

#include <QString>
#include <QStringList>

class NamedGenerator : public GeneratorVirtualDevice
{
public:
    NamedGenerator(const QString& name, double rate, const QStringList& channels,
                   GeneratorType type = Random, double amplitude = 100)
    {
        m_name = name;
        setSettings(rate, 10, 0, amplitude, channels, type, 0, 0, 0);
    }
};
