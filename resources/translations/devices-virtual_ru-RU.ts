<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>SignalType</source>
        <translation>Тип сигнала</translation>
    </message>
    <message>
        <source>GeneratorECGbpm</source>
        <translation>ЭКГ: частота сердечных сокращений</translation>
    </message>
    <message>
        <source>GeneratorECGHRV</source>
        <translation>ЭКГ: вариабельность ритма</translation>
    </message>
    <message>
        <source>GeneratorSamplingRate</source>
        <translation>Частота дискретизации</translation>
    </message>
    <message>
        <source>GeneratorBaseFrequency</source>
        <translation>Основная частота</translation>
    </message>
    <message>
        <source>GeneratorSecondFrequency</source>
        <translation>Вторая частота</translation>
    </message>
    <message>
        <source>GeneratorAmplitude</source>
        <translation>Амплитуда</translation>
    </message>
    <message>
        <source>GeneratorFrequencyIncrement</source>
        <translation>Приращение частоты</translation>
    </message>
    <message>
        <source>WhiteNoiseAmplitude</source>
        <translation>Амплитуда белого шума</translation>
    </message>
    <message>
        <source>Amplitude50Hz</source>
        <translation>Амплитуда помехи 50 Гц</translation>
    </message>
    <message>
        <source>GeneratorChannelNames</source>
        <translation>Названия каналов</translation>
    </message>
    <message>
        <source>EDFPath</source>
        <translation>Файл EDF для воспроизведения</translation>
    </message>
    <message>
        <source>VirtualDevices</source>
        <translation>Виртуальные устройства</translation>
    </message>
    <message>
        <source>bpm</source>
        <translation>уд/мин</translation>
    </message>
</context>
<context>
    <name>GeneratorType</name>
    <message>
        <source>Sine</source>
        <translation>Синус</translation>
    </message>
    <message>
        <source>Saw</source>
        <translation>Пила</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Случайный</translation>
    </message>
    <message>
        <source>Meander</source>
        <translation>Меандр</translation>
    </message>
    <message>
        <source>DoubleSine</source>
        <translation>Два синуса</translation>
    </message>
    <message>
        <source>ModulatedSine</source>
        <translation>Модулированный синус</translation>
    </message>
    <message>
        <source>ECG</source>
        <translation>ЭКГ</translation>
    </message>
</context>
<context>
    <name>GeneratorReceiver</name>
    <message>
        <source>Virtual</source>
        <translation>Виртуальные</translation>
    </message>
    <message>
        <source>Virtual devices</source>
        <translation>Виртуальные устройства</translation>
    </message>
</context>
<context>
    <name>GeneratorVirtualDevice</name>
    <message>
        <source>%1 records: its new channels and rate apply once the record has ended.</source>
        <translation>%1 записывает: новые каналы и частота вступят в силу, когда запись закончится.</translation>
    </message>
</context>
<context>
    <name>EDFVirtualDevice</name>
    <message>
        <source>%1: the channels %2 are in no unit of voltage; their values are replayed as microvolts as they stand.</source>
        <translation>%1: каналы %2 заданы не в единицах напряжения; их значения воспроизводятся как микровольты без пересчёта.</translation>
    </message>
</context>
</TS>
