<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ChannelIndex</source>
        <translation>Channel index</translation>
    </message>
    <message>
        <source>RRDetector</source>
        <translation>RR detector</translation>
    </message>
</context>
<context>
    <name>RRAlgorithm</name>
    <message>
        <source>PeakDetector</source>
        <translation>Peak detectior</translation>
    </message>
</context>
<context>
    <name>RRStatTable</name>
    <message>
        <source>Показатели</source>
        <translation>Indices</translation>
    </message>
</context>
<context>
    <name>RRSpectrumWidget</name>
    <message>
        <source>Недостаточно данных</source>
        <translation>Not enough data</translation>
    </message>
</context>
<context>
    <name>GeneralDataGraphic</name>
    <message>
        <source>мкВ/мм</source>
        <translation>µV/mm</translation>
    </message>
</context>
<context>
    <name>ECGGraphic</name>
    <message>
        <source>Добавить пик</source>
        <translation>Add peak</translation>
    </message>
    <message>
        <source>Удалить пик</source>
        <translation>Remove peak</translation>
    </message>
</context>
<context>
    <name>ECGViewer</name>
    <message>
        <source>Пересчитать</source>
        <translation>Recalc</translation>
    </message>
    <message>
        <source>Отчёт в PDF</source>
        <translation>Report to PDF</translation>
    </message>
    <message>
        <source>Рассматриваемые RR-интервалы с</source>
        <translation>Examined RR-intervals from</translation>
    </message>
    <message>
        <source>RR intervals to Excel</source>
        <translation>Statistics to spreadsheet file</translation>
    </message>
    <message>
        <source>Все пики, расставленные вручную, будут потеряны.<byte value="xd"/>
Продолжить?</source>
        <translation>All manually placed peaks will be lost.
Proceed?</translation>
    </message>
</context>
<context>
    <name>Experiment</name>
    <message>
        <source>О</source>
        <translation>S</translation>
    </message>
</context>
<context>
    <name>GraphicMenu</name>
    <message>
        <source>Вправо на 1 мс</source>
        <translation>Right by 1 ms</translation>
    </message>
    <message>
        <source>Вправо на 5 мс</source>
        <translation>Right by 5 ms</translation>
    </message>
    <message>
        <source>Вправо на 10 мс</source>
        <translation>Right by 10 ms</translation>
    </message>
    <message>
        <source>Влево на 1 мс</source>
        <translation>Left by 1 ms</translation>
    </message>
    <message>
        <source>Влево на 5 мс</source>
        <translation>Left by 5 ms</translation>
    </message>
    <message>
        <source>Влево на 10 мс</source>
        <translation>Left by 10 ms</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Номер отсчёта</source>
        <translation>Sample number</translation>
    </message>
    <message>
        <source>Величина сигнала</source>
        <translation>Signal value</translation>
    </message>
    <message>
        <source>Величины сигналов</source>
        <translation>Signal values</translation>
    </message>
    <message>
        <source>Подвинуть этот R-пик</source>
        <translation>Move this R peak</translation>
    </message>
    <message>
        <source>Тактильно (нажмите на график правой кнопкой ещё раз)</source>
        <translation>By hand (right-click the graphic once more)</translation>
    </message>
    <message>
        <source>Удалить этот R-пик</source>
        <translation>Delete this R peak</translation>
    </message>
    <message>
        <source>Добавить новый R-пик</source>
        <translation>Add a new R peak</translation>
    </message>
    <message>
        <source>или левой кнопкой мыши + ALT на клавиатуре</source>
        <translation>or left mouse button with ALT held</translation>
    </message>
</context>
<context>
    <name>RhythmogrammWidget</name>
    <message>
        <source>Intervallogramm</source>
        <translation>Intervalogram</translation>
    </message>
</context>
</TS>
