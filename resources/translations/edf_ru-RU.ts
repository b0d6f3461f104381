<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>EDFReader</name>
    <message>
        <source>Hz</source>
        <translation>Гц</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Каналы</translation>
    </message>
    <message>
        <source>Sampling rate</source>
        <translation>Частота дискретизации</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Испытуемый</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>Время начала</translation>
    </message>
</context>
<context>
    <name>EDFWriter</name>
    <message>
        <source>Cannot create the file %1: %2</source>
        <translation>Не удалось создать файл %1: %2</translation>
    </message>
    <message>
        <source>Cannot open the file %1: %2</source>
        <translation>Не удалось открыть файл %1: %2</translation>
    </message>
</context>
<context>
    <name>EdfHandleLayer</name>
    <message>
        <source>No error.</source>
        <translation>Ошибок нет.</translation>
    </message>
    <message>
        <source>Out of memory, invalid handle or argument, or a failed read or write.</source>
        <translation>Нехватка памяти, неверный дескриптор или аргумент либо сбой чтения или записи.</translation>
    </message>
    <message>
        <source>The file could not be opened or created.</source>
        <translation>Не удалось открыть или создать файл.</translation>
    </message>
    <message>
        <source>The file is not a valid EDF or BDF file.</source>
        <translation>Файл не является корректным файлом EDF или BDF.</translation>
    </message>
    <message>
        <source>Too many EDF and BDF files are open.</source>
        <translation>Открыто слишком много файлов EDF и BDF.</translation>
    </message>
    <message>
        <source>The file header could not be read.</source>
        <translation>Не удалось прочитать заголовок файла.</translation>
    </message>
    <message>
        <source>The file is already open.</source>
        <translation>Файл уже открыт.</translation>
    </message>
    <message>
        <source>Only EDF+ and BDF+ files can be written.</source>
        <translation>Записывать можно только файлы EDF+ и BDF+.</translation>
    </message>
    <message>
        <source>Invalid number of signals.</source>
        <translation>Недопустимое число сигналов.</translation>
    </message>
    <message>
        <source>Discontinuous EDF+D and BDF+D files are not supported.</source>
        <translation>Прерывистые файлы EDF+D и BDF+D не поддерживаются.</translation>
    </message>
    <message>
        <source>Invalid annotation reading mode.</source>
        <translation>Недопустимый режим чтения аннотаций.</translation>
    </message>
    <message>
        <source>A signal has no samples per data record.</source>
        <translation>У сигнала нет отсчётов в записи данных.</translation>
    </message>
    <message>
        <source>A signal's digital maximum equals its digital minimum.</source>
        <translation>Цифровой максимум сигнала равен его цифровому минимуму.</translation>
    </message>
    <message>
        <source>A signal's digital maximum is below its digital minimum.</source>
        <translation>Цифровой максимум сигнала меньше его цифрового минимума.</translation>
    </message>
    <message>
        <source>A signal's physical maximum equals its physical minimum.</source>
        <translation>Физический максимум сигнала равен его физическому минимуму.</translation>
    </message>
    <message>
        <source>A data record would be too large.</source>
        <translation>Запись данных получилась бы слишком большой.</translation>
    </message>
    <message>
        <source>Unknown EDF error.</source>
        <translation>Неизвестная ошибка EDF.</translation>
    </message>
</context>
</TS>
