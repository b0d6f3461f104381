<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ShowAccData</source>
        <translation>Show accelerometer data</translation>
    </message>
    <message>
        <source>LeftWidgetOpen</source>
        <translation>Devices panel open</translation>
    </message>
    <message>
        <source>RightWidgetOpen</source>
        <translation>Tools panel open</translation>
    </message>
    <message>
        <source>SelectedSubject</source>
        <translation>Selected subject</translation>
    </message>
    <message>
        <source>DeviceViewModes</source>
        <translation>Device views</translation>
    </message>
    <message>
        <source>LockVerticalScale</source>
        <translation>One vertical scale</translation>
    </message>
    <message>
        <source>DeviceNameToUserGuid</source>
        <translation>Subjects of devices</translation>
    </message>
    <message>
        <source>3.UI</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>EMG</source>
        <translation>EMG</translation>
    </message>
    <message>
        <source>Algs</source>
        <translation>Indices</translation>
    </message>
</context>
<context>
    <name>Studio</name>
    <message>
        <source>PageEXG</source>
        <translation>ExG signals</translation>
    </message>
    <message>
        <source>PageExG</source>
        <translation>ExG signals</translation>
    </message>
</context>
<context>
    <name>PageExG</name>
    <message>
        <source>Название эксперимента</source>
        <translation>Experiment title</translation>
    </message>
    <message>
        <source>Device shown</source>
        <translation>Device shown</translation>
    </message>
</context>
<context>
    <name>AnnotationsWidget</name>
    <message>
        <source>Начало</source>
        <translation>Beginning</translation>
    </message>
    <message>
        <source>Конец</source>
        <translation>Ending</translation>
    </message>
</context>
<context>
    <name>PageCamera</name>
    <message>
        <source>Запись</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
</context>
</TS>
