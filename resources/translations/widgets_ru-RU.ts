<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>NFileTreeModel</name>
    <message>
        <source>Root folder</source>
        <translation>Корневая папка</translation>
    </message>
    <message>
        <source>Unacceptable title</source>
        <translation>Недопустимое название</translation>
    </message>
    <message>
        <source>Folder already exists</source>
        <translation>Папка уже существует</translation>
    </message>
    <message>
        <source>Cannot rename folder</source>
        <translation>Не удалось переименовать папку</translation>
    </message>
    <message>
        <source>Cannot rename file</source>
        <translation>Не удалось переименовать файл</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Файл не найден</translation>
    </message>
    <message>
        <source>File already exists</source>
        <translation>Файл уже существует</translation>
    </message>
    <message>
        <source>These files keep their new names</source>
        <translation>Эти файлы остались с новыми именами</translation>
    </message>
    <message>
        <source>Cannot move to trash</source>
        <translation>Не удалось переместить в корзину</translation>
    </message>
    <message>
        <source>Renamed together:</source>
        <translation>Переименованы вместе:</translation>
    </message>
</context>
<context>
    <name>MultilineKeyValueTable</name>
    <message>
        <source>Key</source>
        <translation>Ключ</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Key already exists!</source>
        <translation>Ключ уже существует!</translation>
    </message>
    <message>
        <source>Define different key!</source>
        <translation>Задайте другой ключ!</translation>
    </message>
</context>
<context>
    <name>KeyValueWidget</name>
    <message>
        <source>Ключ</source>
        <translation>Ключ</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Новый</source>
        <translation>Новый</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
</context>
<context>
    <name>AboutAppWidget</name>
    <message>
        <source>%1 is free software under the GNU General Public License, version 3 or later, and comes with no warranty. The licence is in the file COPYING beside the program and at %2.</source>
        <translation>%1 — свободная программа, распространяемая на условиях GNU General Public License версии 3 или любой более поздней версии, без каких-либо гарантий. Текст лицензии находится в файле COPYING рядом с программой и на %2.</translation>
    </message>
</context>
<context>
    <name>WindowStateControlWidget</name>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Развернуть</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>NumberEntry</name>
    <message>
        <source>Not saved: %1 is not a complete number.</source>
        <translation>Не сохранено: %1 — неполное число.</translation>
    </message>
    <message>
        <source>Not saved: %1. The value was changed to %2 elsewhere while you typed.</source>
        <translation>Не сохранено: %1. Пока вы вводили, значение изменили на %2 в другом месте.</translation>
    </message>
    <message>
        <source>Not saved: %1 has more than %2 decimal places.</source>
        <translation>Не сохранено: в числе %1 больше %2 знаков после запятой.</translation>
    </message>
    <message>
        <source>Not saved: %1 is not a whole number.</source>
        <translation>Не сохранено: %1 — не целое число.</translation>
    </message>
    <message>
        <source>Not saved: %1 is out of range. Enter a value from %2 to %3.</source>
        <translation>Не сохранено: %1 вне допустимых пределов. Введите значение от %2 до %3.</translation>
    </message>
</context>
<context>
    <name>DualDoubleSpinBox</name>
    <message>
        <source>lower bound</source>
        <translation>нижняя граница</translation>
    </message>
    <message>
        <source>upper bound</source>
        <translation>верхняя граница</translation>
    </message>
    <message>
        <source>width</source>
        <translation>ширина</translation>
    </message>
    <message>
        <source>height</source>
        <translation>высота</translation>
    </message>
</context>
</TS>
