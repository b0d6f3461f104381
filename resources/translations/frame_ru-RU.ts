<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>AspectRatio</source>
        <translation>Соотношение сторон</translation>
    </message>
    <message>
        <source>BackgroundImage</source>
        <translation>Фоновое изображение</translation>
    </message>
    <message>
        <source>ConstantValue</source>
        <translation>Базовая линия</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Фильтры</translation>
    </message>
    <message>
        <source>SubtitleColor</source>
        <translation>Цвет подписей</translation>
    </message>
    <message>
        <source>mm/g</source>
        <translation>мм/g</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>мс</translation>
    </message>
</context>
<context>
    <name>AbstractMainWindow</name>
    <message>
        <source>Main menu</source>
        <translation>Главное меню</translation>
    </message>
</context>
<context>
    <name>AppHelper</name>
    <message>
        <source>The folder could not be shown: no file manager answered. The file is here:
%1</source>
        <translation>Не удалось показать папку: файловый менеджер не ответил. Файл находится здесь:
%1</translation>
    </message>
</context>
<context>
    <name>ExperimentInfo</name>
    <message>
        <source>The record&apos;s folder %1 is gone (moved or deleted), so the change to its description could not be saved.</source>
        <translation>Папки записи %1 больше нет (она перемещена или удалена), поэтому изменение её описания не сохранено.</translation>
    </message>
</context>
</TS>
