<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>ChannelIndex</source>
        <translation>Номер канала</translation>
    </message>
    <message>
        <source>HPF</source>
        <translation>ФВЧ</translation>
    </message>
    <message>
        <source>LPF</source>
        <translation>ФНЧ</translation>
    </message>
    <message>
        <source>BSF</source>
        <translation>ПФ</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Масштаб</translation>
    </message>
    <message>
        <source>RRDetector</source>
        <translation>Детектор пиков</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Испытуемый</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Коммент</translation>
    </message>
    <message>
        <source>High pass filter</source>
        <translation>Фильтр высоких частот</translation>
    </message>
    <message>
        <source>Low pass filter</source>
        <translation>Фильтр низких частот</translation>
    </message>
    <message>
        <source>Band stop filter</source>
        <translation>Режекторный фильтр</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Метка</translation>
    </message>
    <message>
        <source>ms²</source>
        <translation>мс²</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>Обработка</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
</context>
<context>
    <name>RRAlgorithm</name>
    <message>
        <source>ECG</source>
        <translation>ЭКГ</translation>
    </message>
    <message>
        <source>PeakDetector</source>
        <translation>Детектор пиков</translation>
    </message>
</context>
<context>
    <name>Experiment</name>
    <message>
        <source>Segment</source>
        <translation>Отрезок</translation>
    </message>
    <message>
        <source>No channels!</source>
        <translation>Нет каналов!</translation>
    </message>
    <message>
        <source>S</source>
        <translation>О</translation>
    </message>
    <message>
        <source>T, ms</source>
        <translation>T, мс</translation>
    </message>
    <message>
        <source>RR, ms</source>
        <translation>RR, мс</translation>
    </message>
    <message>
        <source>Param</source>
        <translation>Величина</translation>
    </message>
    <message>
        <source>Deviation</source>
        <translation>Распределение</translation>
    </message>
    <message>
        <source>Values</source>
        <translation>Значения</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Спектр</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>Частота</translation>
    </message>
    <message>
        <source>Intervallogramm</source>
        <translation>Интервалограмма</translation>
    </message>
    <message>
        <source>О</source>
        <translation>О</translation>
    </message>
</context>
<context>
    <name>ExperimentBase</name>
    <message>
        <source>it is no experiment file (its root element is %1)</source>
        <translation>это не файл эксперимента (его корневой элемент — %1)</translation>
    </message>
    <message>
        <source>it is no experiment file (it has no root element)</source>
        <translation>это не файл эксперимента (в нём нет корневого элемента)</translation>
    </message>
</context>
<context>
    <name>RPeakDetection</name>
    <message>
        <source>Detecting R peaks…</source>
        <translation>Поиск R-зубцов…</translation>
    </message>
</context>
<context>
    <name>CalcType</name>
    <message>
        <source>HR</source>
        <translation>ЧСС</translation>
    </message>
    <message>
        <source>RRNN</source>
        <translation>RRNN</translation>
    </message>
    <message>
        <source>SDNN</source>
        <translation>SDNN</translation>
    </message>
    <message>
        <source>RMSSD</source>
        <translation>RMSSD</translation>
    </message>
    <message>
        <source>pNN3</source>
        <translation>pNN3</translation>
    </message>
    <message>
        <source>pNN5</source>
        <translation>pNN5</translation>
    </message>
    <message>
        <source>pNN10</source>
        <translation>pNN10</translation>
    </message>
    <message>
        <source>CV</source>
        <translation>CV</translation>
    </message>
    <message>
        <source>Mo</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>AMo</source>
        <translation>AMo</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>VR</source>
        <translation>ВР</translation>
    </message>
    <message>
        <source>TI</source>
        <translation>ИН</translation>
    </message>
    <message>
        <source>TIrod</source>
        <translation>ИНгр</translation>
    </message>
    <message>
        <source>VBI</source>
        <translation>ИВР</translation>
    </message>
    <message>
        <source>VRI</source>
        <translation>ВПР</translation>
    </message>
    <message>
        <source>ARPI</source>
        <translation>ПАПР</translation>
    </message>
    <message>
        <source>TP</source>
        <translation>TP</translation>
    </message>
    <message>
        <source>HF</source>
        <translation>HF</translation>
    </message>
    <message>
        <source>LF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>VLF</source>
        <translation>VLF</translation>
    </message>
    <message>
        <source>HF%</source>
        <translation>HF%</translation>
    </message>
    <message>
        <source>LF%</source>
        <translation>LF%</translation>
    </message>
    <message>
        <source>VLF%</source>
        <translation>VLF%</translation>
    </message>
    <message>
        <source>LF/HF</source>
        <translation>LF/HF</translation>
    </message>
    <message>
        <source>IC</source>
        <translation>IC</translation>
    </message>
    <message>
        <source>Heart rate (bpm)</source>
        <translation>Частота сердечных сокращений (удары в минуту)</translation>
    </message>
    <message>
        <source>Average RR duration (ms)</source>
        <translation>Средняя длительность RR-интервалов (мс)</translation>
    </message>
    <message>
        <source>Standard deviation of normal RR intervals (ms)</source>
        <translation>Стандартное отклонение величины нормальных RR-интервалов (мс)</translation>
    </message>
    <message>
        <source>Square root of mean-square sequential RR intervals (ms)</source>
        <translation>Квадратный корень среднеквадратичных отклонений последовательных RR-интервалов (мс)</translation>
    </message>
    <message>
        <source>Percentage of RR intervals, different from the previous one for more than 3 ms (%)</source>
        <translation>Процент RR-интервалов, отличающихся от предыдущего более чем на 3 мс (%)</translation>
    </message>
    <message>
        <source>Percentage of RR intervals, different from the previous one for more than 5 ms (%)</source>
        <translation>Процент RR-интервалов, отличающихся от предыдущего более чем на 5 мс (%)</translation>
    </message>
    <message>
        <source>Percentage of RR intervals, different from the previous one for more than 10 ms (%)</source>
        <translation>Процент RR-интервалов, отличающихся от предыдущего более чем на 10 мс (%)</translation>
    </message>
    <message>
        <source>Variation coefficient - normalized evaluation of SDRR (%), CV = SDNN / RRNN * 100%</source>
        <translation>Коэффициент вариации – нормированная оценка SDRR (%), CV= SDNN / RRNN * 100%</translation>
    </message>
    <message>
        <source>Mode - most occuring RR intervals value range (ms)</source>
        <translation>Мода – диапазон значений наиболее часто встречающихся значений RR-интервалов (мс)</translation>
    </message>
    <message>
        <source>Mode amplitude - the amount of cardiosignals equal to the Mode value</source>
        <translation>Амплитуда моды – число кардиосигналов, соответствующих значению моды</translation>
    </message>
    <message>
        <source>Minimum RR value</source>
        <translation>Минимальное значение RR интервала</translation>
    </message>
    <message>
        <source>Maximum RR value</source>
        <translation>Максимальное значение RR-интервала</translation>
    </message>
    <message>
        <source>Variation range - difference between max and min value of RR intervals (мс)</source>
        <translation>Вариационный размах – разность между максимальным и минимальным значением RR-интервалов (мс)</translation>
    </message>
    <message>
        <source>Tension index, TI=AMo/(2×VR×Mo)</source>
        <translation>Индекс напряжения (усл.ед.), ИН=АМо/(2×ВР×Мо)</translation>
    </message>
    <message>
        <source>Tension index [for rodents], TI=(АМо/(2×VR×Мо))×(50/7,8)×1000</source>
        <translation>Индекс напряжения [для грызунов] (усл.ед.), ИН=(АМо/(2×ВР×Мо))×(50/7,8)×1000</translation>
    </message>
    <message>
        <source>Vegetation balance index, VBI = AMo/VR</source>
        <translation>Индекс вегетативного равновесия, ИВР=АМо/ВР</translation>
    </message>
    <message>
        <source>Vegetation rhythm index, VRI = 1/(Mo×VR)</source>
        <translation>Вегетативный показатель ритма, ВПР=1/(Мо×ВР)</translation>
    </message>
    <message>
        <source>Adaptation index of regulatory processes, ARPI = AMo/Mo</source>
        <translation>Показатель адаптации процессов регуляции, ПАПР=АМо/Мо</translation>
    </message>
    <message>
        <source>Observed spectrum frequency range (for TP)</source>
        <translation>Рассматриваемый диапазон частот спектра (для TP)</translation>
    </message>
    <message>
        <source>High frequency range</source>
        <translation>Высокочастотный диапазон</translation>
    </message>
    <message>
        <source>Low frequency range</source>
        <translation>Низкочастотный диапазон</translation>
    </message>
    <message>
        <source>Very low frequency range</source>
        <translation>Очень низкочастотный диапазон</translation>
    </message>
    <message>
        <source>High frequency spectrum portion (%)</source>
        <translation>Высокочастотный компонент спектра от TP (%)</translation>
    </message>
    <message>
        <source>Low frequency spectrum portion (%)</source>
        <translation>Низкочастотный компонент спектра от TP (%)</translation>
    </message>
    <message>
        <source>Very low frequency spectrum portion (%)</source>
        <translation>Очень низкочастотный компонент спектра от TP (%)</translation>
    </message>
    <message>
        <source>Vagosympathetic interaction index</source>
        <translation>Индекс вагосимпатического взаимодействия</translation>
    </message>
    <message>
        <source>Index of centralization, IC = (LF + HF) / VLF</source>
        <translation>Индекс централизации, IC = (LF + HF) / VLF</translation>
    </message>
</context>
<context>
    <name>PoincarePlot</name>
    <message>
        <source>Poincare</source>
        <translation>Пуанкаре</translation>
    </message>
    <message>
        <source>Auto scale min and max</source>
        <translation>Автомасштаб минимума и максимума</translation>
    </message>
    <message>
        <source>Poincare: lower limit</source>
        <translation>Пуанкаре: нижняя граница</translation>
    </message>
    <message>
        <source>Poincare: upper limit</source>
        <translation>Пуанкаре: верхняя граница</translation>
    </message>
</context>
<context>
    <name>RRStatTable</name>
    <message>
        <source>Unreliable: %1 of %2 intervals accepted</source>
        <translation>Недостоверно: принято %1 из %2 интервалов</translation>
    </message>
    <message>
        <source>No heartbeats found</source>
        <translation>Сердечные сокращения не найдены</translation>
    </message>
    <message>
        <source>R-peak detection was cancelled: press &quot;%1&quot; to run it again</source>
        <translation>Поиск R-пиков отменён: нажмите «%1», чтобы запустить его снова</translation>
    </message>
    <message>
        <source>Unreliable: mean heart rate %1 bpm, outside %2 to %3 bpm</source>
        <translation>Недостоверно: средняя ЧСС %1 уд/мин вне пределов %2–%3 уд/мин</translation>
    </message>
    <message>
        <source>Показатели</source>
        <translation>Показатели</translation>
    </message>
</context>
<context>
    <name>RhythmogrammWidget</name>
    <message>
        <source>Rhythmogram position</source>
        <translation>Положение в ритмограмме</translation>
    </message>
    <message>
        <source>Intervallogramm</source>
        <translation>Интервалограмма</translation>
    </message>
    <message>
        <source>No data to display</source>
        <translation>Нет данных для отображения</translation>
    </message>
    <message>
        <source>#</source>
        <translation>№</translation>
    </message>
    <message>
        <source>Filtered and smoothened</source>
        <translation>Отфильтрованная и сглаженная</translation>
    </message>
    <message>
        <source>Filtered</source>
        <translation>Отфильтрованная</translation>
    </message>
    <message>
        <source>Original (default)</source>
        <translation>Исходная (по умолчанию)</translation>
    </message>
    <message>
        <source>Show height from 0</source>
        <translation>Высота от 0</translation>
    </message>
</context>
<context>
    <name>RRSpectrumWidget</name>
    <message>
        <source>Spectrum</source>
        <translation>Спектр</translation>
    </message>
    <message>
        <source>Use Smoothing</source>
        <translation>Сглаживание</translation>
    </message>
    <message>
        <source>Недостаточно данных</source>
        <translation>Недостаточно данных</translation>
    </message>
</context>
<context>
    <name>DeviationChart</name>
    <message>
        <source>Deviation</source>
        <translation>Гистограмма</translation>
    </message>
</context>
<context>
    <name>PulseRangeStatsViewer</name>
    <message>
        <source>Pulse range</source>
        <translation>Диапазон пульса</translation>
    </message>
    <message>
        <source>Recalc</source>
        <translation>Пересчитать</translation>
    </message>
</context>
<context>
    <name>GeneralDataGraphic</name>
    <message>
        <source>мкВ/мм</source>
        <translation>мкВ/мм</translation>
    </message>
    <message>
        <source>Signal position</source>
        <translation>Положение в сигнале</translation>
    </message>
</context>
<context>
    <name>AbstractDatabasePage</name>
    <message>
        <source>ECG records</source>
        <translation>Записи ЭКГ</translation>
    </message>
    <message>
        <source>Reload files</source>
        <translation>Обновить список файлов</translation>
    </message>
    <message>
        <source>Cannot remove this segment</source>
        <translation>Невозможно удалить этот отрезок</translation>
    </message>
</context>
<context>
    <name>ECGGraphic</name>
    <message>
        <source>Добавить пик</source>
        <translation>Добавить пик</translation>
    </message>
    <message>
        <source>Удалить пик</source>
        <translation>Удалить пик</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>Экспорт в PDF</translation>
    </message>
    <message>
        <source>Cannot save file</source>
        <translation>Не удалось сохранить файл</translation>
    </message>
</context>
<context>
    <name>ECGViewer</name>
    <message>
        <source>Пересчитать</source>
        <translation>Пересчитать</translation>
    </message>
    <message>
        <source>Export to TDF</source>
        <translation>Экспорт в TDF</translation>
    </message>
    <message>
        <source>Signal to PDF</source>
        <translation>Сигнал в PDF</translation>
    </message>
    <message>
        <source>Отчёт в PDF</source>
        <translation>Отчёт в PDF</translation>
    </message>
    <message>
        <source>Рассматриваемые RR-интервалы с</source>
        <translation>Рассматриваемые RR-интервалы с</translation>
    </message>
    <message>
        <source>RR intervals to Excel</source>
        <translation>RR-интервалы в Excel</translation>
    </message>
    <message>
        <source>All RR intervals to Excel</source>
        <translation>Все RR-интервалы в Excel</translation>
    </message>
    <message>
        <source>Все пики, расставленные вручную, будут потеряны.<byte value="xd"/>
Продолжить?</source>
        <translation>Все пики, расставленные вручную, будут потеряны.<byte value="xd"/>
Продолжить?</translation>
    </message>
    <message>
        <source>Text Data Format (TDF)</source>
        <translation>Текстовый формат данных (TDF)</translation>
    </message>
    <message>
        <source>Error converting EDF to TDF</source>
        <translation>Ошибка преобразования EDF в TDF</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>Экспорт в PDF</translation>
    </message>
    <message>
        <source>Cannot save file</source>
        <translation>Не удалось сохранить файл</translation>
    </message>
</context>
<context>
    <name>GraphicMenu</name>
    <message>
        <source>Вправо на 1 мс</source>
        <translation>Вправо на 1 мс</translation>
    </message>
    <message>
        <source>Вправо на 5 мс</source>
        <translation>Вправо на 5 мс</translation>
    </message>
    <message>
        <source>Вправо на 10 мс</source>
        <translation>Вправо на 10 мс</translation>
    </message>
    <message>
        <source>Влево на 1 мс</source>
        <translation>Влево на 1 мс</translation>
    </message>
    <message>
        <source>Влево на 5 мс</source>
        <translation>Влево на 5 мс</translation>
    </message>
    <message>
        <source>Влево на 10 мс</source>
        <translation>Влево на 10 мс</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Номер отсчёта</source>
        <translation>Номер отсчёта</translation>
    </message>
    <message>
        <source>Величина сигнала</source>
        <translation>Величина сигнала</translation>
    </message>
    <message>
        <source>Величины сигналов</source>
        <translation>Величины сигналов</translation>
    </message>
    <message>
        <source>Подвинуть этот R-пик</source>
        <translation>Подвинуть этот R-пик</translation>
    </message>
    <message>
        <source>Тактильно (нажмите на график правой кнопкой ещё раз)</source>
        <translation>Тактильно (нажмите на график правой кнопкой ещё раз)</translation>
    </message>
    <message>
        <source>Удалить этот R-пик</source>
        <translation>Удалить этот R-пик</translation>
    </message>
    <message>
        <source>Добавить новый R-пик</source>
        <translation>Добавить новый R-пик</translation>
    </message>
    <message>
        <source>или левой кнопкой мыши + ALT на клавиатуре</source>
        <translation>или левой кнопкой мыши + ALT на клавиатуре</translation>
    </message>
    <message>
        <source>uV</source>
        <translation>мкВ</translation>
    </message>
</context>
<context>
    <name>MultiECGViewer</name>
    <message>
        <source>Mean (average)</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Dispersion</source>
        <translation>Дисперсия</translation>
    </message>
    <message>
        <source>Standard deviation</source>
        <translation>Стандартное отклонение</translation>
    </message>
    <message>
        <source>Spreadsheet</source>
        <translation>Электронная таблица</translation>
    </message>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>Save RR-intervals</source>
        <translation>Сохранить RR-интервалы</translation>
    </message>
    <message>
        <source>Something wrong with</source>
        <translation>Ошибка в файле</translation>
    </message>
    <message>
        <source>Cannot save file</source>
        <translation>Не удалось сохранить файл</translation>
    </message>
    <message>
        <source>Export error</source>
        <translation>Ошибка экспорта</translation>
    </message>
    <message>
        <source>No valid experiment</source>
        <translation>Нет корректного эксперимента</translation>
    </message>
    <message>
        <source>Overall</source>
        <translation>Общее</translation>
    </message>
    <message>
        <source>Definitions</source>
        <translation>Определения</translation>
    </message>
</context>
<context>
    <name>HrvFileDialog</name>
    <message>
        <source>%1 already exists. Replace it?</source>
        <translation>%1 уже существует. Заменить?</translation>
    </message>
</context>
</TS>
