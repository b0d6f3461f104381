<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>XlsxWorkbook</name>
    <message>
        <source>Cannot save the workbook %1: %2</source>
        <translation>Не удалось сохранить книгу %1: %2</translation>
    </message>
    <message>
        <source>the workbook cannot be created</source>
        <translation>не удаётся создать книгу</translation>
    </message>
    <message>
        <source>the sheet name %1 is not accepted</source>
        <translation>имя листа %1 не принято</translation>
    </message>
</context>
</TS>
