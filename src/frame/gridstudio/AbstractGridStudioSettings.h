#pragma once

#include "devices/belt/BeltDefaults.h"
#include "frame/gridstudio/HrvOptions.h"
#include "frame/studio/AbstractStudioSettings.h"

#include <QPointF>
#include <QString>

// One frequency filter of a channel kind, in Hz.
#define GRID_FILTER(Name, Default, Max, Step, Digits, Group)                           \
    NT_NUMBER(double, Name, Default, 0, Max, Step)                                    \
    NT_INFO(Name, Precision, #Digits)                                                 \
    NT_INFO(Name, Suffix, " Hz")                                                      \
    NT_INFO(Name, Category, Group)

// An HRV frequency band (x lower, y upper limit in Hz), shown only while its
// ECG template is selected. The setters keep the pair as given.
#define GRID_BAND(Name, Template, Default)                                            \
    NT_SETTING(QPointF, Name, Default)                                                \
    NT_INFO(Name, Minimum, "0")                                                       \
    NT_INFO(Name, Maximum, "100")                                                     \
    NT_INFO(Name, Step, "0.001")                                                      \
    NT_INFO(Name, Category, "6.ECGFilters")                                           \
    NT_INFO(Name, SpecialType, "Range")                                               \
    NT_INFO(Name, Precision, "3")                                                     \
    NT_INFO(Name, Suffix, "Hz")                                                       \
    NT_INFO(Name, Description, #Name "Description")                                   \
    NT_INFO(Name, VisibleBound, "ECGTemplate:" #Template)

// The settings of acquisition work, stored beside the studio keys in
// "Settings.xml": virtual devices, default channel filters, ECG views and HRV
// bands, and the belts' sampling rates and sensor ranges. The grid-studio
// model copies the device-related ones into the process-wide defaults.
class AbstractGridStudioSettings : public AbstractStudioSettings
{
    Q_OBJECT

    NT_SETTING(bool, EnableVirtualDevices, false)
    NT_INFO(EnableVirtualDevices, Category, "2.Devices")
    NT_SETTING(bool, ShowLostPackets, false)
    NT_INFO(ShowLostPackets, Category, "2.Devices")

    GRID_FILTER(ECG_HPF, 0.1, 1000, 0.01, 2, "6.ECGFilters")
    NT_INFO(ECG_HPF, Suggestions, "0, 0.01, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 1, 2")
    GRID_FILTER(ECG_LPF, 0, 1000, 0.1, 1, "6.ECGFilters")
    NT_INFO(ECG_LPF, Suggestions, "0, 40, 70, 100")
    GRID_FILTER(ECG_BSF, 50, 1000, 0.1, 1, "6.ECGFilters")
    NT_INFO(ECG_BSF, Suggestions, "0, 50, 60")
    NT_SETTING(bool, ECG_BSF_Sequence, false)
    NT_INFO(ECG_BSF_Sequence, Category, "6.ECGFilters")
    NT_INFO(ECG_BSF_Sequence, Description, "BSF_SequenceDescription")
    GRID_FILTER(PPG_HPF, 0.05, 10, 0.01, 2, "6.PPGFilters")
    GRID_FILTER(PPG_LPF, 15, 1000, 0.1, 1, "6.PPGFilters")
    GRID_FILTER(PPG_BSF, 50, 1000, 0.1, 1, "6.PPGFilters")
    GRID_FILTER(GSR_HPF, 0.05, 10, 0.01, 2, "6.PPGFilters")
    GRID_FILTER(GSR_LPF, 15, 1000, 0.1, 1, "6.PPGFilters")
    GRID_FILTER(GSR_BSF, 50, 1000, 0.1, 1, "6.PPGFilters")
    GRID_FILTER(Resp_HPF, 0.05, 10, 0.01, 2, "6.PPGFilters")
    GRID_FILTER(Resp_LPF, 15, 1000, 0.1, 1, "6.PPGFilters")
    GRID_FILTER(Resp_BSF, 50, 1000, 0.1, 1, "6.PPGFilters")

    NT_SETTING(bool, SyncAnnotation, true)
    NT_INFO(SyncAnnotation, Category, "1.Common")

    NT_SETTING(bool, PoincareAutoscale, true)
    NT_INFO(PoincareAutoscale, Category, "6.ECGFilters")
    NT_INFO(PoincareAutoscale, NotVisible, "true")
    NT_NUMBER(double, PoincareMinBpm, 0, 0, 2000, 10)
    NT_INFO(PoincareMinBpm, Category, "6.ECGFilters")
    NT_INFO(PoincareMinBpm, NotVisible, "true")
    NT_NUMBER(double, PoincareMaxBpm, 600, 0, 2000, 10)
    NT_INFO(PoincareMaxBpm, Category, "6.ECGFilters")
    NT_INFO(PoincareMaxBpm, NotVisible, "true")
    NT_SETTING(HrvOptions::DimensionRR, DimensionRR, HrvOptions::BPM)
    NT_INFO(DimensionRR, Category, "6.ECGFilters")
    NT_NUMBER(int, ECGxMMPerSecond, 50, 10, 1000, 10)
    NT_INFO(ECGxMMPerSecond, Suffix, " mm/s")
    NT_INFO(ECGxMMPerSecond, Category, "6.ECGFilters")
    NT_NUMBER(int, ECGyUVPerMM, 50, 1, 10000, 10)
    NT_INFO(ECGyUVPerMM, Suffix, " uV/mm")
    NT_INFO(ECGyUVPerMM, Category, "6.ECGFilters")
    NT_SETTING(HrvOptions::ExportListNameFormat, ExportFormatListName,
               HrvOptions::ExportList_Filename)
    NT_INFO(ExportFormatListName, Category, "6.ECGFilters")
    NT_SETTING(QString, ExportRRFormat, "XLSX")
    NT_INFO(ExportRRFormat, NotVisible, "true")
    NT_SETTING(HrvOptions::ECGProcessingTemplate, ECGTemplate, HrvOptions::Human)
    NT_INFO(ECGTemplate, Category, "6.ECGFilters")
    NT_SETTING(bool, ECGTemplateUnlocked, false)
    NT_INFO(ECGTemplateUnlocked, NotVisible, "true")

    GRID_BAND(RodentVLF, Rodent, QPointF(0.15, 0.32))
    GRID_BAND(RodentLF, Rodent, QPointF(0.32, 0.9))
    GRID_BAND(RodentHF, Rodent, QPointF(0.9, 3.5))
    GRID_BAND(RodentUHF, Rodent, QPointF(3.5, 10))
    GRID_BAND(RodentTP, Rodent, QPointF(0.15, 3.5))
    GRID_BAND(HumanVLF, Human, QPointF(0.003, 0.04))
    GRID_BAND(HumanLF, Human, QPointF(0.04, 0.15))
    GRID_BAND(HumanHF, Human, QPointF(0.15, 0.4))
    GRID_BAND(HumanUHF, Human, QPointF(0.4, 10))
    GRID_BAND(HumanTP, Human, QPointF(0.003, 0.4))

    NT_SETTING(BeltDefaults::OV2_Frequency, OV2_Frequency, BeltDefaults::OV2_Frequency_250Hz)
    NT_INFO(OV2_Frequency, Category, "2.Devices")
    NT_SETTING(BeltDefaults::EmgTrov_Frequency, EmgTrov_Frequency,
               BeltDefaults::EmgTrov_Frequency_1000Hz)
    NT_INFO(EmgTrov_Frequency, Category, "2.Devices")
    NT_NUMBER(int, EmsTrov_eEMG_AveragingWindow, 100, 10, 100, 1)
    NT_INFO(EmsTrov_eEMG_AveragingWindow, Suffix, " ms")
    NT_INFO(EmsTrov_eEMG_AveragingWindow, Category, "2.Devices")
    NT_SETTING(BeltDefaults::ExG_Accelerometer, EmgTrov_AccelerometerRange,
               BeltDefaults::ExG_Accelerometer_pm2)
    NT_INFO(EmgTrov_AccelerometerRange, Category, "2.Devices")
    NT_SETTING(BeltDefaults::ExG_Gyro, EmgTrov_GyroRange, BeltDefaults::ExG_Gyro_pm1000)
    NT_INFO(EmgTrov_GyroRange, Category, "2.Devices")
    NT_SETTING(BeltDefaults::EcgTrov_Frequency, EcgTrov_Frequency,
               BeltDefaults::EcgTrov_Frequency_1000Hz)
    NT_INFO(EcgTrov_Frequency, Category, "2.Devices")
    NT_SETTING(BeltDefaults::ExG_Accelerometer, EcgTrov_AccelerometerRange,
               BeltDefaults::ExG_Accelerometer_pm2)
    NT_INFO(EcgTrov_AccelerometerRange, Category, "2.Devices")

public:
    // Does not read the file; the owner calls reload().
    explicit AbstractGridStudioSettings(QString fileName = FileName, QObject* parent = nullptr);

    // The global model's settings, or null when they are of another class.
    static AbstractGridStudioSettings* instance();
};

#undef GRID_FILTER
#undef GRID_BAND
