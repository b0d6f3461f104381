#pragma once

#include <QObject>
#include <QtGlobal>

// Sampling rates and sensor ranges of the belt devices: the enumerations the
// grid-studio settings store, and the process-wide values the grid-studio
// model above copies from those settings and a belt device reads when it
// configures a belt or derives its capabilities from its name.
class BeltDefaults
{
    Q_GADGET
public:
    enum OV2_Frequency {
        OV2_Frequency_125Hz = 125,
        OV2_Frequency_250Hz = 250,
        OV2_Frequency_500Hz = 500,
        OV2_Frequency_1000Hz = 1000,
    };
    Q_ENUM(OV2_Frequency)
    enum EmgTrov_Frequency {
        EmgTrov_Frequency_1000Hz = 1000,
        EmgTrov_Frequency_2000Hz = 2000,
    };
    Q_ENUM(EmgTrov_Frequency)
    enum EcgTrov_Frequency {
        EcgTrov_Frequency_500Hz = 500,
        EcgTrov_Frequency_1000Hz = 1000,
        EcgTrov_Frequency_2000Hz = 2000,
    };
    Q_ENUM(EcgTrov_Frequency)
    enum ExG_Gyro {
        ExG_Gyro_pm125 = 0,
        ExG_Gyro_pm250 = 1,
        ExG_Gyro_pm500 = 2,
        ExG_Gyro_pm1000 = 3,
        ExG_Gyro_pm2000 = 4,
    };
    Q_ENUM(ExG_Gyro)
    enum ExG_Accelerometer {
        ExG_Accelerometer_pm2 = 0,
        ExG_Accelerometer_pm4 = 1,
        ExG_Accelerometer_pm8 = 2,
        ExG_Accelerometer_pm16 = 3,
    };
    Q_ENUM(ExG_Accelerometer)

    // Bounds of the eEMG averaging window, in milliseconds.
    static constexpr unsigned char EmgTrov_AveragingWindowEMG_min = 10;
    static constexpr unsigned char EmgTrov_AveragingWindowEMG_max = 100;

    static inline OV2_Frequency DefaultOV2Frequency = OV2_Frequency_250Hz;
    static inline EmgTrov_Frequency DefaultEmgTrovFrequency = EmgTrov_Frequency_1000Hz;
    static inline EcgTrov_Frequency DefaultEcgTrovFrequency = EcgTrov_Frequency_1000Hz;
    static inline ExG_Gyro EmgTrov_GyroRange = ExG_Gyro_pm1000;
    static inline ExG_Accelerometer EmgTrov_AccelerometerRange = ExG_Accelerometer_pm2;
    static inline ExG_Accelerometer EcgTrov_AccelerometerRange = ExG_Accelerometer_pm2;
    static inline unsigned char EmgTrov_AveragingWindowEMG = EmgTrov_AveragingWindowEMG_max;
    // Lead-off threshold the ECG sensor is given at every start.
    static inline quint16 EcgTrov_LeadOffLevel_mV = 150;
};
