<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>OrvaneSigner</name>
    <message>
        <source>The setting %1 is not 32 hexadecimal digits; the built-in key signs the belt packets.</source>
        <translation>Настройка %1 не состоит из 32 шестнадцатеричных цифр; пакеты пояса подписываются встроенным ключом.</translation>
    </message>
</context>
</TS>
