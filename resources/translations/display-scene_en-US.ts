<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>VisualSetupWidget</name>
    <message>
        <source>Сбросить положение всех устройств</source>
        <translation>Reset positions of all devices</translation>
    </message>
</context>
</TS>
