<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>s</source>
        <translation>с</translation>
    </message>
    <message>
        <source>m</source>
        <translation>м</translation>
    </message>
    <message>
        <source>mV</source>
        <translation>мВ</translation>
    </message>
    <message>
        <source>Horizontal scale</source>
        <translation>Горизонтальный масштаб</translation>
    </message>
    <message>
        <source>Vertical scale</source>
        <translation>Вертикальный масштаб</translation>
    </message>
    <message>
        <source>Press to lock vertical scale for all graphics</source>
        <translation>Нажмите, чтобы задать общий вертикальный масштаб для всех графиков</translation>
    </message>
    <message>
        <source>Press to unlock vertical scale for all graphics (individual scale)</source>
        <translation>Нажмите, чтобы отменить общий вертикальный масштаб (свой масштаб у каждого графика)</translation>
    </message>
</context>
<context>
    <name>VisualMontageSelectorButton</name>
    <message>
        <source>Original montage</source>
        <translation>Исходный монтаж</translation>
    </message>
    <message>
        <source>Bipolar montage</source>
        <translation>Биполярный монтаж</translation>
    </message>
    <message>
        <source>Apply montage</source>
        <translation>Применить монтаж</translation>
    </message>
</context>
<context>
    <name>QualityHead</name>
    <message>
        <source>Meditation</source>
        <translation>Медитация</translation>
    </message>
    <message>
        <source>Concentration</source>
        <translation>Концентрация</translation>
    </message>
</context>
</TS>
