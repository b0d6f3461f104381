<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>The file %1 does not exist.</source>
        <translation>Файл %1 не существует.</translation>
    </message>
    <message>
        <source>The file %1 is not an EDF or BDF file.</source>
        <translation>Файл %1 не является файлом EDF или BDF.</translation>
    </message>
    <message>
        <source>The file %1 could not be read: %2</source>
        <translation>Не удалось прочитать файл %1: %2</translation>
    </message>
    <message>
        <source>View signals</source>
        <translation>Просмотр сигналов</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Название эксперимента</source>
        <translation>Название эксперимента</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>1 second back</source>
        <translation>На 1 секунду назад</translation>
    </message>
    <message>
        <source>1 second forward</source>
        <translation>На 1 секунду вперёд</translation>
    </message>
    <message>
        <source>m-g</source>
        <translation>м-g</translation>
    </message>
    <message>
        <source>dps</source>
        <translation>°/с</translation>
    </message>
    <message>
        <source>ECG</source>
        <translation>ЭКГ</translation>
    </message>
    <message>
        <source>Open ECG analysis</source>
        <translation>Открыть анализ ЭКГ</translation>
    </message>
    <message>
        <source>Signals</source>
        <translation>Сигналы</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Медиа</translation>
    </message>
    <message>
        <source>Show these only</source>
        <translation>Показать только эти</translation>
    </message>
    <message>
        <source>Hide these only</source>
        <translation>Скрыть только эти</translation>
    </message>
    <message>
        <source>Open EDF in separate tab</source>
        <translation>Открыть EDF в отдельной вкладке</translation>
    </message>
    <message>
        <source>Open original BDF in separate tab</source>
        <translation>Открыть исходный BDF в отдельной вкладке</translation>
    </message>
    <message>
        <source>Show this source only</source>
        <translation>Показать только этот источник</translation>
    </message>
    <message>
        <source>Show all other sources</source>
        <translation>Показать все остальные источники</translation>
    </message>
    <message>
        <source>Hide this source</source>
        <translation>Скрыть этот источник</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>Показать все</translation>
    </message>
    <message>
        <source>Experiments</source>
        <translation>Эксперименты</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Изображения</translation>
    </message>
    <message>
        <source>EMG</source>
        <translation>ЭМГ</translation>
    </message>
    <message>
        <source>EMGShowViewedAverage</source>
        <translation>ЭМГ: среднее по видимому окну</translation>
    </message>
    <message>
        <source>EMGShowTotalAverage</source>
        <translation>ЭМГ: среднее по первой секунде</translation>
    </message>
    <message>
        <source>ShowEMGFilled</source>
        <translation>ЭМГ: столбцы</translation>
    </message>
    <message>
        <source>EMGLineThickness</source>
        <translation>ЭМГ: толщина линии</translation>
    </message>
    <message>
        <source>ShowAccData</source>
        <translation>Показывать акселерометрию</translation>
    </message>
</context>
<context>
    <name>PageViewRecord</name>
    <message>
        <source>Sources</source>
        <translation>Источники</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Навигатор</translation>
    </message>
    <message>
        <source>No annotations</source>
        <translation>Нет аннотаций</translation>
    </message>
    <message>
        <source>Edit experiment title</source>
        <translation>Изменить название эксперимента</translation>
    </message>
    <message>
        <source>The experiment description %1 names no recording or media file.</source>
        <translation>Описание эксперимента %1 не называет ни одного файла записи или медиафайла.</translation>
    </message>
    <message>
        <source>The experiment description names %1, which is not in the record folder %2.</source>
        <translation>Описание эксперимента называет файл %1, которого нет в папке записи %2.</translation>
    </message>
    <message>
        <source>The scene %1 could not be read.</source>
        <translation>Не удалось прочитать схему %1.</translation>
    </message>
    <message>
        <source>The video %1 could not be played: %2</source>
        <translation>Не удалось воспроизвести видео %1: %2</translation>
    </message>
    <message>
        <source>The image %1 could not be read: %2</source>
        <translation>Не удалось прочитать изображение %1: %2</translation>
    </message>
</context>
<context>
    <name>PageTarvexStart</name>
    <message>
        <source>recordings and video</source>
        <translation>записи и видео</translation>
    </message>
</context>
</TS>
