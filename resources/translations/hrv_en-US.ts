<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ChannelIndex</source>
        <translation>Channel index</translation>
    </message>
    <message>
        <source>RRDetector</source>
        <translation>RR detector</translation>
    </message>
</context>
<context>
    <name>RRAlgorithm</name>
    <message>
        <source>PeakDetector</source>
        <translation>Peak detectior</translation>
    </message>
</context>
<context>
    <name>RRStatTable</name>
    <message>
        <source>Показатели</source>
        <translation>Indices</translation>
    </message>
</context>
<context>
    <name>RRSpectrumWidget</name>
    <message>
        <source>Недостаточно данных</source>
        <translation>Not enough data</translation>
    </message>
</context>
<context>
    <name>GeneralDataGraphic</name>
    <message>
        <source>мкВ/мм</source>
        <translation>µV/mm</translation>
    </message>
</context>
</TS>
