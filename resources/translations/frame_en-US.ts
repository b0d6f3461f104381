<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>AspectRatio</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>BackgroundImage</source>
        <translation>Background image</translation>
    </message>
    <message>
        <source>ConstantValue</source>
        <translation>Baseline</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>RecordFromCamera</source>
        <translation>Record from camera</translation>
    </message>
    <message>
        <source>SubtitleColor</source>
        <translation>Subtitle color</translation>
    </message>
    <message>
        <source>VisualAccYScale</source>
        <translation>Accelerometer scale</translation>
    </message>
    <message>
        <source>VisualAccYScaleDescription</source>
        <translation>Vertical scale of the accelerometer plot</translation>
    </message>
    <message>
        <source>VisualEmgLowerLimit</source>
        <translation>EMG lower limit</translation>
    </message>
    <message>
        <source>VisualEmgUpperLimit</source>
        <translation>EMG upper limit</translation>
    </message>
    <message>
        <source>VisualGyroYScale</source>
        <translation>Gyroscope scale</translation>
    </message>
    <message>
        <source>VisualGyroYScaleDescription</source>
        <translation>Vertical scale of the gyroscope plot</translation>
    </message>
    <message>
        <source>mm/dps</source>
        <translation>mm/dps</translation>
    </message>
    <message>
        <source>mm/g</source>
        <translation>mm/g</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
</context>
</TS>
