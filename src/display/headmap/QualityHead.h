#pragma once

#include <QString>

class ConnectionHelper;
class DeviceProcessor;
class HeartRateWidget;
class QWidget;

// The "Quality" view of a device's processing chain: the electrode head map with the
// meditation and concentration gauges for EEG, or the heart for ECG. The device view and
// the scene tile both show it, so it lives below both of them.
class QualityHead
{
public:
    QualityHead() = delete;

    // Object names of the two gauges on the head's content widget.
    static inline const QString MeditationGauge = QStringLiteral("meditation");
    static inline const QString ConcentrationGauge = QStringLiteral("concentration");
    // The two indices as the interface names them, on the gauges and wherever else they show.
    static QString MeditationTitle();
    static QString ConcentrationTitle();

    // Every connection made goes into connections (when given). Null for a null
    // processor; a bare head map for a processor without a device.
    static QWidget* Create(DeviceProcessor* processor, ConnectionHelper* connections,
                           bool concentrationFirst, QWidget* parent,
                           HeartRateWidget* heartRateWidget, bool keepBackground);
};
