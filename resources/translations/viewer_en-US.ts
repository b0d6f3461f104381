<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>Название эксперимента</source>
        <translation>Experiment title</translation>
    </message>
    <message>
        <source>EMGShowViewedAverage</source>
        <translation>EMG: mean of the visible window</translation>
    </message>
    <message>
        <source>EMGShowTotalAverage</source>
        <translation>EMG: mean of the first second</translation>
    </message>
    <message>
        <source>ShowEMGFilled</source>
        <translation>EMG: bars</translation>
    </message>
    <message>
        <source>EMGLineThickness</source>
        <translation>EMG: line thickness</translation>
    </message>
    <message>
        <source>meditation</source>
        <translation>meditation</translation>
    </message>
    <message>
        <source>concentration</source>
        <translation>concentration</translation>
    </message>
    <message>
        <source>attention</source>
        <translation>attention</translation>
    </message>
    <message>
        <source>smr</source>
        <translation>SMR</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Alpha rhythm (α)</translation>
    </message>
    <message>
        <source>Beta</source>
        <translation>Beta rhythm (β)</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Gamma rhythm (γ)</translation>
    </message>
    <message>
        <source>Delta</source>
        <translation>Delta rhythm (δ)</translation>
    </message>
    <message>
        <source>Theta</source>
        <translation>Theta rhythm (θ)</translation>
    </message>
    <message>
        <source>PowerIndex</source>
        <translation>Relative power index (PI)</translation>
    </message>
    <message>
        <source>PowerSum</source>
        <translation>Power (P)</translation>
    </message>
    <message>
        <source>SumQuad</source>
        <translation>Sum of power (SP)</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Share, % (%)</translation>
    </message>
    <message>
        <source>Dominant</source>
        <translation>Dominant frequency (dom)</translation>
    </message>
    <message>
        <source>Sum</source>
        <translation>Sum (sum)</translation>
    </message>
    <message>
        <source>Avg</source>
        <translation>Mean (avg)</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>Amplitude (amp)</translation>
    </message>
    <message>
        <source>MaxAmplitude</source>
        <translation>Maximum amplitude (ampMax)</translation>
    </message>
    <message>
        <source>BetweenAnnotations</source>
        <translation>Periods between annotations</translation>
    </message>
    <message>
        <source>ExportZMDValues</source>
        <translation>Add ZMD values</translation>
    </message>
    <message>
        <source>AnnotationIntervalGlueMs</source>
        <translation>Glue annotations closer than</translation>
    </message>
    <message>
        <source>DataWindowSeconds</source>
        <translation>Window length</translation>
    </message>
    <message>
        <source>RemoveArtifacts</source>
        <translation>Remove artefacts</translation>
    </message>
    <message>
        <source>JoinChannels</source>
        <translation>Join channels of one name</translation>
    </message>
    <message>
        <source>Decimals</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>ZMDIndexes</source>
        <translation>ZMD indexes</translation>
    </message>
    <message>
        <source>1.General</source>
        <translation>1. General</translation>
    </message>
    <message>
        <source>2.EEGRhythms</source>
        <translation>2. EEG rhythms</translation>
    </message>
    <message>
        <source>3.EEGIndexes</source>
        <translation>3. EEG indexes</translation>
    </message>
</context>
<context>
    <name>PageViewRecord</name>
    <message>
        <source>Отчёт</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Отчёт по спектральным показателям</source>
        <translation>Spectral report</translation>
    </message>
</context>
<context>
    <name>RecordSpectralExportDialog</name>
    <message>
        <source>Периодов</source>
        <translation>Periods</translation>
    </message>
    <message>
        <source>ЧСС, уд./мин</source>
        <translation>HR, bpm</translation>
    </message>
</context>
</TS>
