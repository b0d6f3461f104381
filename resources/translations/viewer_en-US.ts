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
        <source>ShowAccData</source>
        <translation>Show accelerometer data</translation>
    </message>
</context>
</TS>
