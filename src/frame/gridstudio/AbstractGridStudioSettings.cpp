/*
 * Makes the texts and types of the grid-studio settings known to Qt and finds the settings object
 * in use. The table of texts is never read at run time; it exists for the translation tools, which
 * scan the source for its markers. Setting names, categories and descriptions stand under
 * "Generic", enumeration values under a context of their own, and a text is found only under the
 * context it was collected in. Some keys are put together by macros: GRID_BAND(RodentVLF, ...)
 * asks for "RodentVLFDescription", a text the tools cannot see there. A new setting, category or
 * enumeration value therefore needs its entry here.
 */
#include "frame/gridstudio/AbstractGridStudioSettings.h"

#include "frame/studio/AbstractStudioModel.h"

#include <QMetaType>
#include <QtGlobal>

namespace {

// Texts the settings editor and the pages built on these settings show, listed
// so that the translation tools collect them in the contexts they are looked
// up in.
[[maybe_unused]] const char* const TranslatedTexts[] = {
    QT_TRANSLATE_NOOP("Generic", "EnableVirtualDevices"),
    QT_TRANSLATE_NOOP("Generic", "ShowLostPackets"),
    QT_TRANSLATE_NOOP("Generic", "SyncAnnotation"),
    QT_TRANSLATE_NOOP("Generic", "OV2_Frequency"),
    QT_TRANSLATE_NOOP("Generic", "EmgTrov_Frequency"),
    QT_TRANSLATE_NOOP("Generic", "EmsTrov_eEMG_AveragingWindow"),
    QT_TRANSLATE_NOOP("Generic", "EmgTrov_AccelerometerRange"),
    QT_TRANSLATE_NOOP("Generic", "EmgTrov_GyroRange"),
    QT_TRANSLATE_NOOP("Generic", "EcgTrov_Frequency"),
    QT_TRANSLATE_NOOP("Generic", "EcgTrov_AccelerometerRange"),
    QT_TRANSLATE_NOOP("Generic", "ECG_HPF"),
    QT_TRANSLATE_NOOP("Generic", "ECG_LPF"),
    QT_TRANSLATE_NOOP("Generic", "ECG_BSF"),
    QT_TRANSLATE_NOOP("Generic", "ECG_BSF_Sequence"),
    QT_TRANSLATE_NOOP("Generic", "BSF_SequenceDescription"),
    QT_TRANSLATE_NOOP("Generic", "PPG_HPF"),
    QT_TRANSLATE_NOOP("Generic", "PPG_LPF"),
    QT_TRANSLATE_NOOP("Generic", "PPG_BSF"),
    QT_TRANSLATE_NOOP("Generic", "GSR_HPF"),
    QT_TRANSLATE_NOOP("Generic", "GSR_LPF"),
    QT_TRANSLATE_NOOP("Generic", "GSR_BSF"),
    QT_TRANSLATE_NOOP("Generic", "Resp_HPF"),
    QT_TRANSLATE_NOOP("Generic", "Resp_LPF"),
    QT_TRANSLATE_NOOP("Generic", "Resp_BSF"),
    QT_TRANSLATE_NOOP("Generic", "DimensionRR"),
    QT_TRANSLATE_NOOP("Generic", "ECGxMMPerSecond"),
    QT_TRANSLATE_NOOP("Generic", "ECGyUVPerMM"),
    QT_TRANSLATE_NOOP("Generic", "ExportFormatListName"),
    QT_TRANSLATE_NOOP("Generic", "ECGTemplate"),
    QT_TRANSLATE_NOOP("Generic", "RodentVLF"),
    QT_TRANSLATE_NOOP("Generic", "RodentLF"),
    QT_TRANSLATE_NOOP("Generic", "RodentHF"),
    QT_TRANSLATE_NOOP("Generic", "RodentUHF"),
    QT_TRANSLATE_NOOP("Generic", "RodentTP"),
    QT_TRANSLATE_NOOP("Generic", "HumanVLF"),
    QT_TRANSLATE_NOOP("Generic", "HumanLF"),
    QT_TRANSLATE_NOOP("Generic", "HumanHF"),
    QT_TRANSLATE_NOOP("Generic", "HumanUHF"),
    QT_TRANSLATE_NOOP("Generic", "HumanTP"),
    QT_TRANSLATE_NOOP("Generic", "RodentVLFDescription"),
    QT_TRANSLATE_NOOP("Generic", "RodentLFDescription"),
    QT_TRANSLATE_NOOP("Generic", "RodentHFDescription"),
    QT_TRANSLATE_NOOP("Generic", "RodentUHFDescription"),
    QT_TRANSLATE_NOOP("Generic", "RodentTPDescription"),
    QT_TRANSLATE_NOOP("Generic", "HumanVLFDescription"),
    QT_TRANSLATE_NOOP("Generic", "HumanLFDescription"),
    QT_TRANSLATE_NOOP("Generic", "HumanHFDescription"),
    QT_TRANSLATE_NOOP("Generic", "HumanUHFDescription"),
    QT_TRANSLATE_NOOP("Generic", "HumanTPDescription"),
    QT_TRANSLATE_NOOP("Generic", "1.Common"),
    QT_TRANSLATE_NOOP("Generic", "2.Devices"),
    QT_TRANSLATE_NOOP("Generic", "6.ECGFilters"),
    QT_TRANSLATE_NOOP("Generic", "6.PPGFilters"),
    // Settings of the live pages, the device processing and the scene, whose
    // editors these settings share.
    QT_TRANSLATE_NOOP("Generic", "AspectRatio"),
    QT_TRANSLATE_NOOP("Generic", "BackgroundImage"),
    QT_TRANSLATE_NOOP("Generic", "ConstantValue"),
    QT_TRANSLATE_NOOP("Generic", "Filters"),
    QT_TRANSLATE_NOOP("Generic", "RecordFromCamera"),
    QT_TRANSLATE_NOOP("Generic", "SubtitleColor"),
    QT_TRANSLATE_NOOP("Generic", "VisualAccYScale"),
    QT_TRANSLATE_NOOP("Generic", "VisualAccYScaleDescription"),
    QT_TRANSLATE_NOOP("Generic", "VisualEmgLowerLimit"),
    QT_TRANSLATE_NOOP("Generic", "VisualEmgUpperLimit"),
    QT_TRANSLATE_NOOP("Generic", "VisualGyroYScale"),
    QT_TRANSLATE_NOOP("Generic", "VisualGyroYScaleDescription"),
    QT_TRANSLATE_NOOP("Generic", "VisualXSeconds"),
    QT_TRANSLATE_NOOP("Generic", "VisualYScale"),
    QT_TRANSLATE_NOOP("Generic", "mm/dps"),
    QT_TRANSLATE_NOOP("Generic", "mm/g"),
    QT_TRANSLATE_NOOP("DimensionRR", "BPM"),
    QT_TRANSLATE_NOOP("DimensionRR", "MS"),
    QT_TRANSLATE_NOOP("ExportListNameFormat", "ExportList_Name_DateTime"),
    QT_TRANSLATE_NOOP("ExportListNameFormat", "ExportList_DateTime"),
    QT_TRANSLATE_NOOP("ExportListNameFormat", "ExportList_Filename"),
    QT_TRANSLATE_NOOP("ECGProcessingTemplate", "Human"),
    QT_TRANSLATE_NOOP("ECGProcessingTemplate", "Rodent"),
    QT_TRANSLATE_NOOP("OV2_Frequency", "OV2_Frequency_125Hz"),
    QT_TRANSLATE_NOOP("OV2_Frequency", "OV2_Frequency_250Hz"),
    QT_TRANSLATE_NOOP("OV2_Frequency", "OV2_Frequency_500Hz"),
    QT_TRANSLATE_NOOP("OV2_Frequency", "OV2_Frequency_1000Hz"),
    QT_TRANSLATE_NOOP("EmgTrov_Frequency", "EmgTrov_Frequency_1000Hz"),
    QT_TRANSLATE_NOOP("EmgTrov_Frequency", "EmgTrov_Frequency_2000Hz"),
    QT_TRANSLATE_NOOP("EcgTrov_Frequency", "EcgTrov_Frequency_500Hz"),
    QT_TRANSLATE_NOOP("EcgTrov_Frequency", "EcgTrov_Frequency_1000Hz"),
    QT_TRANSLATE_NOOP("EcgTrov_Frequency", "EcgTrov_Frequency_2000Hz"),
    QT_TRANSLATE_NOOP("ExG_Gyro", "ExG_Gyro_pm125"),
    QT_TRANSLATE_NOOP("ExG_Gyro", "ExG_Gyro_pm250"),
    QT_TRANSLATE_NOOP("ExG_Gyro", "ExG_Gyro_pm500"),
    QT_TRANSLATE_NOOP("ExG_Gyro", "ExG_Gyro_pm1000"),
    QT_TRANSLATE_NOOP("ExG_Gyro", "ExG_Gyro_pm2000"),
    QT_TRANSLATE_NOOP("ExG_Accelerometer", "ExG_Accelerometer_pm2"),
    QT_TRANSLATE_NOOP("ExG_Accelerometer", "ExG_Accelerometer_pm4"),
    QT_TRANSLATE_NOOP("ExG_Accelerometer", "ExG_Accelerometer_pm8"),
    QT_TRANSLATE_NOOP("ExG_Accelerometer", "ExG_Accelerometer_pm16"),
};

} // namespace

// Hands the file name and parent to the base and registers the enumeration types of the settings
// with Qt's type system. A queued connection stores a copy of the signal's arguments until the
// event loop delivers it, and Qt must know a type to copy it. That holds even when the slot
// ignores the argument, as the belt slots of the grid-studio model do. Registering a type again is
// harmless, so a second settings object can be built. An enumeration added to the settings belongs
// in this list too.
AbstractGridStudioSettings::AbstractGridStudioSettings(QString fileName, QObject* parent)
    : AbstractStudioSettings(fileName, parent)
{
    // Queued connections of the grid-studio model carry these types.
    qRegisterMetaType<HrvOptions::DimensionRR>();
    qRegisterMetaType<HrvOptions::ExportListNameFormat>();
    // The grid-studio model takes template changes over a direct connection, which passes the
    // argument on without storing it; the registration matters to queued receivers.
    qRegisterMetaType<HrvOptions::ECGProcessingTemplate>();
    // From here on come the belt enumerations, whose change signals the grid-studio model connects
    // as queued.
    qRegisterMetaType<BeltDefaults::OV2_Frequency>();
    qRegisterMetaType<BeltDefaults::EmgTrov_Frequency>();
    qRegisterMetaType<BeltDefaults::EcgTrov_Frequency>();
    qRegisterMetaType<BeltDefaults::ExG_Gyro>();
    // One registration serves both accelerometer settings, the EmgTrov and the EcgTrov range,
    // since they share this type.
    qRegisterMetaType<BeltDefaults::ExG_Accelerometer>();
}

// Looks the settings up through the global model on each call and keeps no pointer, so a caller
// gets the object the model holds at that moment. Callers must expect null, as the grid-studio
// model does: its connect and apply methods return early and leave the defaults as they were.
AbstractGridStudioSettings* AbstractGridStudioSettings::instance()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    // Null has three causes here: there is no global model, the model has no settings, or its
    // settings are of another class. The model is tested first because settings() is called
    // through it, while qobject_cast itself accepts a null pointer and returns null.
    return model ? qobject_cast<AbstractGridStudioSettings*>(model->settings()) : nullptr;
}
