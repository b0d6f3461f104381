<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>PageSorvika</name>
    <message>
        <source>Press to unlock common ECG template</source>
        <translation>Нажмите, чтобы разблокировать общий шаблон ЭКГ</translation>
    </message>
    <message>
        <source>Press to lock common ECG template</source>
        <translation>Нажмите, чтобы заблокировать общий шаблон ЭКГ</translation>
    </message>
    <message>
        <source>Общий шаблон ЭКГ</source>
        <translation>Общий шаблон ЭКГ</translation>
    </message>
    <message>
        <source>Apply to all</source>
        <translation>Применить ко всем</translation>
    </message>
    <message>
        <source>The device is gone.</source>
        <translation>Устройство отключено.</translation>
    </message>
    <message>
        <source>There is no folder for belt records.</source>
        <translation>Не задана папка для записей поясов.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Не удалось создать папку %1.</translation>
    </message>
    <message>
        <source>%1 could not record into %2.</source>
        <translation>Устройство %1 не смогло начать запись в %2.</translation>
    </message>
    <message>
        <source>The subject of %1 could not be stored in %2.</source>
        <translation>Данные испытуемого записи %1 не удалось сохранить в %2.</translation>
    </message>
    <message>
        <source>The previous record of %1 is still being finished.</source>
        <translation>Предыдущая запись устройства %1 ещё завершается.</translation>
    </message>
</context>
</TS>
