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
        <source>ECG</source>
        <translation>ЭКГ</translation>
    </message>
    <message>
        <source>Open ECG analysis</source>
        <translation>Открыть анализ ЭКГ</translation>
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
        <source>Export to spreadsheet</source>
        <translation>Экспорт в таблицу</translation>
    </message>
    <message>
        <source>Show containing folder</source>
        <translation>Показать в папке</translation>
    </message>
    <message>
        <source>Download file</source>
        <translation>Скачать файл</translation>
    </message>
    <message>
        <source>Download all as .zip</source>
        <translation>Скачать всё в .zip</translation>
    </message>
    <message>
        <source>Export report</source>
        <translation>Экспорт отчёта</translation>
    </message>
    <message>
        <source>Time constant</source>
        <translation>Постоянная времени</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Отчёт</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Instantaneous power</source>
        <translation>Мгновенная мощность</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>File info</source>
        <translation>Информация о файле</translation>
    </message>
    <message>
        <source>Set title</source>
        <translation>Задать название</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Additional</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>DOB</source>
        <translation>Дата рождения</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>Пол</translation>
    </message>
    <message>
        <source>Recording info</source>
        <translation>Сведения о записи</translation>
    </message>
    <message>
        <source>Equipment/device</source>
        <translation>Оборудование/устройство</translation>
    </message>
    <message>
        <source>Record date</source>
        <translation>Дата записи</translation>
    </message>
    <message>
        <source>Sampling rate</source>
        <translation>Частота дискретизации</translation>
    </message>
    <message>
        <source>Channel amount</source>
        <translation>Количество каналов</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Каналы</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Расположение</translation>
    </message>
    <message>
        <source>4. ZMD values</source>
        <translation>4. Значения ZMD</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>meditation</source>
        <translation>медитация</translation>
    </message>
    <message>
        <source>concentration</source>
        <translation>концентрация</translation>
    </message>
    <message>
        <source>attention</source>
        <translation>внимание</translation>
    </message>
    <message>
        <source>smr</source>
        <translation>SMR</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Альфа-ритм (α)</translation>
    </message>
    <message>
        <source>Beta</source>
        <translation>Бета-ритм (β)</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Гамма-ритм (γ)</translation>
    </message>
    <message>
        <source>Delta</source>
        <translation>Дельта-ритм (δ)</translation>
    </message>
    <message>
        <source>Theta</source>
        <translation>Тета-ритм (θ)</translation>
    </message>
    <message>
        <source>PowerIndex</source>
        <translation>Отн. индекс мощности (PI)</translation>
    </message>
    <message>
        <source>PowerSum</source>
        <translation>Мощность (P)</translation>
    </message>
    <message>
        <source>SumQuad</source>
        <translation>Сумм. мощность (SP)</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Доля, % (%)</translation>
    </message>
    <message>
        <source>Dominant</source>
        <translation>Доминирующая частота (dom)</translation>
    </message>
    <message>
        <source>Sum</source>
        <translation>Сумма (sum)</translation>
    </message>
    <message>
        <source>Avg</source>
        <translation>Среднее (avg)</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>Амплитуда (amp)</translation>
    </message>
    <message>
        <source>MaxAmplitude</source>
        <translation>Макс. амплитуда (ampMax)</translation>
    </message>
    <message>
        <source>BetweenAnnotations</source>
        <translation>Периоды между аннотациями</translation>
    </message>
    <message>
        <source>ExportZMDValues</source>
        <translation>Добавить значения ZMD</translation>
    </message>
    <message>
        <source>AnnotationIntervalGlueMs</source>
        <translation>Склеивать аннотации ближе, чем</translation>
    </message>
    <message>
        <source>DataWindowSeconds</source>
        <translation>Длина окна</translation>
    </message>
    <message>
        <source>RemoveArtifacts</source>
        <translation>Удалять артефакты</translation>
    </message>
    <message>
        <source>JoinChannels</source>
        <translation>Объединять одноимённые каналы</translation>
    </message>
    <message>
        <source>Decimals</source>
        <translation>Знаков после запятой</translation>
    </message>
    <message>
        <source>ZMDIndexes</source>
        <translation>Индексы ZMD</translation>
    </message>
    <message>
        <source>1.General</source>
        <translation>1. Общие</translation>
    </message>
    <message>
        <source>2.EEGRhythms</source>
        <translation>2. Ритмы ЭЭГ</translation>
    </message>
    <message>
        <source>3.EEGIndexes</source>
        <translation>3. Индексы ЭЭГ</translation>
    </message>
</context>
<context>
    <name>PageViewRecord</name>
    <message>
        <source>Position in the record</source>
        <translation>Позиция в записи</translation>
    </message>
    <message>
        <source>Display settings</source>
        <translation>Настройки отображения</translation>
    </message>
    <message>
        <source>The record %1 cannot be shown: it is no longer there (its folder was moved, renamed or deleted).</source>
        <translation>Запись %1 не может быть показана: её больше нет на месте (папку переместили, переименовали или удалили).</translation>
    </message>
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
        <source>Annotation at %1</source>
        <translation>Аннотация в %1</translation>
    </message>
    <message>
        <source>Annotations</source>
        <translation>Аннотации</translation>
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
    <message>
        <source>Отчёт</source>
        <translation>Отчёт</translation>
    </message>
    <message>
        <source>Отчёт по спектральным показателям</source>
        <translation>Отчёт по спектральным показателям</translation>
    </message>
    <message>
        <source>The file %1 could not be copied to %2: %3</source>
        <translation>Не удалось скопировать файл %1 в %2: %3</translation>
    </message>
    <message>
        <source>Save zip</source>
        <translation>Сохранить zip</translation>
    </message>
    <message>
        <source>Zip-archive</source>
        <translation>Zip-архив</translation>
    </message>
    <message>
        <source>The zip archive %1 could not be written: %2</source>
        <translation>Не удалось записать zip-архив %1: %2</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>Сохранить отчёт</translation>
    </message>
    <message>
        <source>The report could not be written to %1.</source>
        <translation>Не удалось записать отчёт в %1.</translation>
    </message>
    <message>
        <source>The title could not be saved in %1.</source>
        <translation>Не удалось сохранить название в %1.</translation>
    </message>
    <message>
        <source>Name of the source:</source>
        <translation>Название источника:</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>Показать %1</translation>
    </message>
    <message>
        <source>The file %1 could not be copied to %2: its annotations go beside it as %3, and a file of that name is there.</source>
        <translation>Файл %1 не удалось скопировать в %2: его аннотации кладутся рядом как %3, а файл с таким именем уже есть.</translation>
    </message>
</context>
<context>
    <name>PageTarvexStart</name>
    <message>
        <source>recordings and video</source>
        <translation>записи и видео</translation>
    </message>
</context>
<context>
    <name>SubjectGender</name>
    <message>
        <source>Female</source>
        <translation>Женский</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>Мужской</translation>
    </message>
    <message>
        <source>Unspecified</source>
        <translation>Не указан</translation>
    </message>
</context>
<context>
    <name>DataExportWidget</name>
    <message>
        <source>No files for export</source>
        <translation>Нет файлов для экспорта</translation>
    </message>
    <message>
        <source>ch</source>
        <translation>кан.</translation>
    </message>
    <message>
        <source>Choose export path</source>
        <translation>Выберите путь экспорта</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>TXT (*.txt)</source>
        <translation>TXT (*.txt)</translation>
    </message>
    <message>
        <source>Empty export filename</source>
        <translation>Не задано имя файла экспорта</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>Файл существует</translation>
    </message>
    <message>
        <source>Replace existing file?</source>
        <translation>Заменить существующий файл?</translation>
    </message>
    <message>
        <source>Cannot save file</source>
        <translation>Не удалось сохранить файл</translation>
    </message>
    <message>
        <source>Export settings</source>
        <translation>Настройки экспорта</translation>
    </message>
</context>
<context>
    <name>RecordTableExport</name>
    <message>
        <source>The table has no rows</source>
        <translation>В таблице нет строк</translation>
    </message>
</context>
<context>
    <name>RecordSpectralExportDialog</name>
    <message>
        <source>Current settings for current file&lt;br&gt;give no periods for analysis</source>
        <translation>Текущие настройки для текущего файла&lt;br&gt;не дают периодов для анализа</translation>
    </message>
    <message>
        <source>Периодов</source>
        <translation>Периодов</translation>
    </message>
    <message>
        <source>The spectral report could not be written to %1.</source>
        <translation>Не удалось записать спектральный отчёт в %1.</translation>
    </message>
    <message>
        <source>ЧСС, уд./мин</source>
        <translation>ЧСС, уд./мин</translation>
    </message>
</context>
</TS>
