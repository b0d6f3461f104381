<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>PageSorvika</name>
    <message>
        <source>Общий шаблон ЭКГ</source>
        <translation>Common ECG template</translation>
    </message>
</context>
</TS>
