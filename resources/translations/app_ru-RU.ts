<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>https://updates.example.org</source>
        <translation>https://updates.example.org</translation>
    </message>
</context>
</TS>
