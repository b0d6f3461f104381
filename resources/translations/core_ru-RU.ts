<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>NTSettings</name>
    <message>
        <source>The settings file %1 could not be read (%2). It was kept as %3, and the default settings are used.</source>
        <translation>Файл настроек %1 не удалось прочитать (%2). Он сохранён как %3, используются настройки по умолчанию.</translation>
    </message>
    <message>
        <source>The settings file %1 could not be read (%2), nor moved aside. The default settings are used.</source>
        <translation>Файл настроек %1 не удалось ни прочитать (%2), ни переместить. Используются настройки по умолчанию.</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Не удалось сохранить настройки в %1: %2</translation>
    </message>
    <message>
        <source>The settings could not be saved: their folder %1 is gone (moved or deleted).</source>
        <translation>Не удалось сохранить настройки: их папки %1 больше нет (она перемещена или удалена).</translation>
    </message>
</context>
<context>
    <name>AbstractStudioServer</name>
    <message>
        <source>The command server could not open the WebSocket port %1 (%2), so commands from other programs are off there. Free the port and start the application again.</source>
        <translation>Командный сервер не смог открыть порт WebSocket %1 (%2), поэтому команды от других программ через него не принимаются. Освободите порт и запустите приложение снова.</translation>
    </message>
    <message>
        <source>The command server could not open the HTTP port %1 (%2), so commands from other programs are off there. Free the port and start the application again.</source>
        <translation>Командный сервер не смог открыть порт HTTP %1 (%2), поэтому команды от других программ через него не принимаются. Освободите порт и запустите приложение снова.</translation>
    </message>
</context>
<context>
    <name>ZipWriter</name>
    <message>
        <source>Cannot create %1</source>
        <translation>Не удалось создать %1</translation>
    </message>
    <message>
        <source>The archive is not open</source>
        <translation>Архив не открыт</translation>
    </message>
    <message>
        <source>Cannot add %1 to the archive</source>
        <translation>Не удалось добавить %1 в архив</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Не удалось прочитать %1: %2</translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation>Не удалось записать %1</translation>
    </message>
</context>
</TS>
