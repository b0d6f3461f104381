<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DeviceRecorder</name>
    <message>
        <source>Recording failed: %1</source>
        <translation>Запись не удалась: %1</translation>
    </message>
</context>
</TS>
