#pragma once

#include <QObject>

// The heart-rate-variability choices the grid-studio settings store: the unit
// of RR values, how exported spreadsheet lists are named, and the ECG
// processing template with its band set. Declared below the HRV module so the
// settings built here can hold them.
class HrvOptions
{
    Q_GADGET
public:
    enum DimensionRR { BPM = 0, MS = 1 };
    Q_ENUM(DimensionRR)
    enum ExportListNameFormat {
        ExportList_Name_DateTime = 0,
        ExportList_DateTime = 1,
        ExportList_Filename = 2,
    };
    Q_ENUM(ExportListNameFormat)
    enum ECGProcessingTemplate { Human = 0, Rodent = 1 };
    Q_ENUM(ECGProcessingTemplate)
};
