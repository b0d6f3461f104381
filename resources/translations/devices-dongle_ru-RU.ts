<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>LogOutput</source>
        <translation>Журнал обмена с донглами</translation>
    </message>
    <message>
        <source>FlashToolPath</source>
        <translation>Программа прошивки донглов</translation>
    </message>
</context>
<context>
    <name>Grid3x6Receiver</name>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>Temp</source>
        <translation>Темп.</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Пинг</translation>
    </message>
    <message>
        <source>Grid3x6 dongles connected: %1</source>
        <translation>Подключено адаптеров Grid3x6: %1</translation>
    </message>
</context>
<context>
    <name>VideDeveUpdaterWidget</name>
    <message>
        <source>Open firmware file</source>
        <translation>Открыть файл прошивки</translation>
    </message>
    <message>
        <source>Firmware valid</source>
        <translation>Прошивка в порядке</translation>
    </message>
    <message>
        <source>Flash devices</source>
        <translation>Прошить устройства</translation>
    </message>
    <message>
        <source>VideDeve firmware (*.gnf)</source>
        <translation>Прошивка VideDeve (*.gnf)</translation>
    </message>
    <message>
        <source>%1 is too large for a firmware archive.</source>
        <translation>%1 слишком велик для архива прошивки.</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>%1 cannot be unpacked: %2</source>
        <translation>Не удаётся распаковать %1: %2</translation>
    </message>
    <message>
        <source>No port is ticked.</source>
        <translation>Не отмечен ни один порт.</translation>
    </message>
    <message>
        <source>Done!</source>
        <translation>Готово!</translation>
    </message>
</context>
<context>
    <name>FirmwareArchive</name>
    <message>
        <source>The file is not a zip archive.</source>
        <translation>Файл не является zip-архивом.</translation>
    </message>
    <message>
        <source>The archive is damaged.</source>
        <translation>Архив повреждён.</translation>
    </message>
    <message>
        <source>%1 is larger than %2 MB.</source>
        <translation>%1 больше %2 МБ.</translation>
    </message>
    <message>
        <source>%1 is damaged in the archive.</source>
        <translation>%1 повреждён в архиве.</translation>
    </message>
    <message>
        <source>The images are larger than %1 MB together.</source>
        <translation>Образы вместе больше %1 МБ.</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
</context>
<context>
    <name>FirmwareFlasher</name>
    <message>
        <source>%1: the flashing tool said nothing for %2 s and was stopped.</source>
        <translation>%1: программа прошивки молчала %2 с и была остановлена.</translation>
    </message>
    <message>
        <source>%1: the flashing tool crashed.</source>
        <translation>%1: программа прошивки завершилась аварийно.</translation>
    </message>
    <message>
        <source>%1: the flashing tool ended with code %2.</source>
        <translation>%1: программа прошивки завершилась с кодом %2.</translation>
    </message>
    <message>
        <source>%1: the flashing tool %2 could not be started: %3</source>
        <translation>%1: не удаётся запустить программу прошивки %2: %3</translation>
    </message>
</context>
</TS>
