#pragma once

#include "core/settings/NTSettings.h"
#include "frame/gridstudio/HrvOptions.h"

#include <QString>

// The subject of a belt ECG record and its processing template, stored in the record's
// experiment file (XML). The live belt page fills one while a device records and saves it
// beside the record; an Experiment adds the analysis state to the same file.
class ExperimentBase : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, PatientName, "")
    NT_INFO(PatientName, NoDefault, "true")
    NT_INFO(PatientName, DisplayName, "Subject")
    NT_SETTING(QString, PatientComment, "")
    NT_INFO(PatientComment, NoDefault, "true")
    NT_INFO(PatientComment, DisplayName, "Comment")
    NT_SETTING(HrvOptions::ECGProcessingTemplate, ECGTemplate, HrvOptions::Human)
    NT_INFO(ECGTemplate, NoDefault, "true")
    NT_INFO(ECGTemplate, IconRodent, ":/icons/rodent.svg")
    NT_INFO(ECGTemplate, IconHuman, ":/icons/human.svg")

public:
    // The root elements an experiment file may have.
    static const QString ExperimentElement;
    static const QString BaseElement;

    // Does not read the file; the owner calls reload().
    ExperimentBase(QString path, bool autosave);

    // Saves, then renames the file's root element so that the record opens later as an
    // Experiment with these fields. The file is replaced as a whole or not at all; false,
    // with the reason logged, when it could not be written.
    bool saveAsExperiment();

protected:
    // A well-formed file of another kind under the experiment's name is set aside, not
    // read as an experiment.
    QString documentProblem(const QByteArray& bytes) const override;
};
