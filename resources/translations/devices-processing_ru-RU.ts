<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DeviceRecorder</name>
    <message>
        <source>Recording failed: %1</source>
        <translation>Запись не удалась: %1</translation>
    </message>
    <message>
        <source>Not recording.</source>
        <translation>Запись не идёт.</translation>
    </message>
    <message>
        <source>No file of this device is being recorded.</source>
        <translation>Ни один файл этого устройства не записывается.</translation>
    </message>
    <message>
        <source>The file closed before the mark came to it.</source>
        <translation>Файл закрылся раньше, чем до него дошла отметка.</translation>
    </message>
</context>
<context>
    <name>DeviceProcessor</name>
    <message>
        <source>The mark was made after the end of the record.</source>
        <translation>Отметка сделана после конца записи.</translation>
    </message>
</context>
</TS>
