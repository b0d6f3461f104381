<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>SignalType</source>
        <translation>Signal type</translation>
    </message>
    <message>
        <source>GeneratorECGbpm</source>
        <translation>ECG: heart rate</translation>
    </message>
    <message>
        <source>GeneratorECGHRV</source>
        <translation>ECG: heart rate variability</translation>
    </message>
    <message>
        <source>GeneratorSamplingRate</source>
        <translation>Sampling rate</translation>
    </message>
    <message>
        <source>GeneratorBaseFrequency</source>
        <translation>Base frequency</translation>
    </message>
    <message>
        <source>GeneratorSecondFrequency</source>
        <translation>Second frequency</translation>
    </message>
    <message>
        <source>GeneratorAmplitude</source>
        <translation>Amplitude</translation>
    </message>
    <message>
        <source>GeneratorFrequencyIncrement</source>
        <translation>Frequency increment</translation>
    </message>
    <message>
        <source>WhiteNoiseAmplitude</source>
        <translation>White noise amplitude</translation>
    </message>
    <message>
        <source>Amplitude50Hz</source>
        <translation>50 Hz interference amplitude</translation>
    </message>
    <message>
        <source>GeneratorChannelNames</source>
        <translation>Channel names</translation>
    </message>
    <message>
        <source>EDFPath</source>
        <translation>EDF file to replay</translation>
    </message>
    <message>
        <source>VirtualDevices</source>
        <translation>Virtual devices</translation>
    </message>
    <message>
        <source>bpm</source>
        <translation>bpm</translation>
    </message>
</context>
<context>
    <name>GeneratorType</name>
    <message>
        <source>Sine</source>
        <translation>Sine</translation>
    </message>
    <message>
        <source>Saw</source>
        <translation>Sawtooth</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Random</translation>
    </message>
    <message>
        <source>Meander</source>
        <translation>Square wave</translation>
    </message>
    <message>
        <source>DoubleSine</source>
        <translation>Double sine</translation>
    </message>
    <message>
        <source>ModulatedSine</source>
        <translation>Modulated sine</translation>
    </message>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
</context>
<context>
    <name>GeneratorReceiver</name>
    <message>
        <source>Virtual</source>
        <translation>Virtual</translation>
    </message>
    <message>
        <source>Virtual devices</source>
        <translation>Virtual devices</translation>
    </message>
</context>
</TS>
