<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>VisualSetupWidget</name>
    <message>
        <source>Place device</source>
        <translation>Поместить устройство</translation>
    </message>
    <message>
        <source>Сбросить положение всех устройств</source>
        <translation>Сбросить положение всех устройств</translation>
    </message>
    <message>
        <source>Remove this device from view</source>
        <translation>Удалить неактивное устройство из отображения</translation>
    </message>
    <message>
        <source>Remove all not present devices from view</source>
        <translation>Удалить все неактивные устройства из отображения</translation>
    </message>
    <message>
        <source>Reset device position</source>
        <translation>Сбросить положение устройства</translation>
    </message>
    <message>
        <source>Device flash</source>
        <translation>Запустить светоиндикацию</translation>
    </message>
</context>
</TS>
