<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>VideoWidget</name>
    <message>
        <source>Для выбора камеры
нажмите правой кнопкой мыши
 по этой области</source>
        <translation>To select a camera
click this area with
the right mouse button</translation>
    </message>
    <message>
        <source>Ожидание камеры</source>
        <translation>Awaiting camera</translation>
    </message>
    <message>
        <source>Не выбрано</source>
        <translation>Not selected</translation>
    </message>
    <message>
        <source>Нет связи с камерой
переподключение…</source>
        <translation>Camera connection lost
reconnecting…</translation>
    </message>
</context>
<context>
    <name>CameraRotation</name>
    <message>
        <source>Rotate0</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Rotate90</source>
        <translation>Rotate 90</translation>
    </message>
    <message>
        <source>Rotate180</source>
        <translation>Rotate 180</translation>
    </message>
    <message>
        <source>Rotate270</source>
        <translation>Rotate 270</translation>
    </message>
</context>
<context>
    <name>CameraFlip</name>
    <message>
        <source>FlipNone</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>FlipX</source>
        <translation>Horizontal flip</translation>
    </message>
    <message>
        <source>FlipY</source>
        <translation>Vertical flip</translation>
    </message>
    <message>
        <source>FlipXY</source>
        <translation>Rotate 180</translation>
    </message>
</context>
</TS>
