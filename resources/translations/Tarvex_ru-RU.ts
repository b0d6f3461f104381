<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>Licence</source>
        <translation>Лицензия</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ок</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Cannot start because</source>
        <translation>Невозможно запустить, потому что</translation>
    </message>
    <message>
        <source>this app is already running</source>
        <translation>это приложение уже запущено</translation>
    </message>
    <message>
        <source>these apps are already running</source>
        <translation>эти приложения уже запущены</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Новая версия</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Доступна новая версия</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>ChangeLog</source>
        <translation>Список изменений</translation>
    </message>
    <message>
        <source>Open change log</source>
        <translation>Открыть список изменений</translation>
    </message>
    <message>
        <source>Show in explorer</source>
        <translation>Показать в папке</translation>
    </message>
    <message>
        <source>Move to trash</source>
        <translation>Переместить в корзину</translation>
    </message>
    <message>
        <source>Cannot remove this folder</source>
        <translation>Не удалось удалить эту папку</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Перезапустить</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Закрыть вкладку</translation>
    </message>
    <message>
        <source>Close tabs to the right</source>
        <translation>Закрыть вкладки справа</translation>
    </message>
    <message>
        <source>All supported files</source>
        <translation>Все поддерживаемые файлы</translation>
    </message>
    <message>
        <source>EDF and BDF files</source>
        <translation>Файлы EDF и BDF</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Видео</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>Screen</source>
        <translation>Экран</translation>
    </message>
    <message>
        <source>Network camera</source>
        <translation>Сетевая камера</translation>
    </message>
    <message>
        <source>Network camera manager</source>
        <translation>Менеджер сетевых камер</translation>
    </message>
    <message>
        <source>Add camera</source>
        <translation>Добавить камеру</translation>
    </message>
    <message>
        <source>Add segment</source>
        <translation>Добавить сегмент</translation>
    </message>
    <message>
        <source>Remove segment</source>
        <translation>Удалить сегмент</translation>
    </message>
    <message>
        <source>PatientName</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>PatientComment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>NetworkSync</source>
        <translation>Синхронизация по сети</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Гц</translation>
    </message>
    <message>
        <source>uV</source>
        <translation>мкВ</translation>
    </message>
    <message>
        <source>EnableVirtualDevices</source>
        <translation>Виртуальные устройства</translation>
    </message>
    <message>
        <source>ShowLostPackets</source>
        <translation>Отображать статистику пакетов</translation>
    </message>
    <message>
        <source>SyncAnnotation</source>
        <translation>Добавлять синхроаннотации</translation>
    </message>
    <message>
        <source>OV2_Frequency</source>
        <translation>Daltri: частота дискретизации</translation>
    </message>
    <message>
        <source>EmgTrov_Frequency</source>
        <translation>EMG-TROV: частота дискретизации</translation>
    </message>
    <message>
        <source>EmsTrov_eEMG_AveragingWindow</source>
        <translation>EMG-TROV: окно усреднения (eEMG)</translation>
    </message>
    <message>
        <source>EmgTrov_AccelerometerRange</source>
        <translation>EMG-TROV: диапазон акселерометра</translation>
    </message>
    <message>
        <source>EmgTrov_GyroRange</source>
        <translation>EMG-TROV: диапазон гироскопа</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency</source>
        <translation>ECG-TROV: частота дискретизации</translation>
    </message>
    <message>
        <source>EcgTrov_AccelerometerRange</source>
        <translation>ECG-TROV: диапазон акселерометра</translation>
    </message>
    <message>
        <source>ECG_HPF</source>
        <translation>ФВЧ</translation>
    </message>
    <message>
        <source>ECG_LPF</source>
        <translation>ФНЧ</translation>
    </message>
    <message>
        <source>ECG_BSF</source>
        <translation>ПФ</translation>
    </message>
    <message>
        <source>ECG_BSF_Sequence</source>
        <translation>ПФ для субгармоник</translation>
    </message>
    <message>
        <source>BSF_SequenceDescription</source>
        <translation>Последовательность фильтров до половины частоты дискретизации (например, при ПФ 50 Гц и частоте дискретизации 500 Гц, создаются фильтры 50, 100, 150, 200, 250 Гц)</translation>
    </message>
    <message>
        <source>PPG_HPF</source>
        <translation>ФПГ: ФВЧ</translation>
    </message>
    <message>
        <source>PPG_LPF</source>
        <translation>ФПГ: ФНЧ</translation>
    </message>
    <message>
        <source>PPG_BSF</source>
        <translation>ФПГ: ПФ</translation>
    </message>
    <message>
        <source>GSR_HPF</source>
        <translation>КГР: ФВЧ</translation>
    </message>
    <message>
        <source>GSR_LPF</source>
        <translation>КГР: ФНЧ</translation>
    </message>
    <message>
        <source>GSR_BSF</source>
        <translation>КГР: ПФ</translation>
    </message>
    <message>
        <source>Resp_HPF</source>
        <translation>Дыхание: ФВЧ</translation>
    </message>
    <message>
        <source>Resp_LPF</source>
        <translation>Дыхание: ФНЧ</translation>
    </message>
    <message>
        <source>Resp_BSF</source>
        <translation>Дыхание: ПФ</translation>
    </message>
    <message>
        <source>DimensionRR</source>
        <translation>Размерность</translation>
    </message>
    <message>
        <source>ECGxMMPerSecond</source>
        <translation>Масштаб по горизонтали</translation>
    </message>
    <message>
        <source>ECGyUVPerMM</source>
        <translation>Масштаб по вертикали</translation>
    </message>
    <message>
        <source>ExportFormatListName</source>
        <translation>Формат названия листов XLSX</translation>
    </message>
    <message>
        <source>ECGTemplate</source>
        <translation>Шаблон ЭКГ</translation>
    </message>
    <message>
        <source>RodentVLF</source>
        <translation>VLF</translation>
    </message>
    <message>
        <source>RodentLF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>RodentHF</source>
        <translation>HF</translation>
    </message>
    <message>
        <source>RodentUHF</source>
        <translation>UHF</translation>
    </message>
    <message>
        <source>RodentTP</source>
        <translation>TP</translation>
    </message>
    <message>
        <source>RodentVLFDescription</source>
        <translation>Диапазон очень низких частот</translation>
    </message>
    <message>
        <source>RodentLFDescription</source>
        <translation>Диапазон низких частот</translation>
    </message>
    <message>
        <source>RodentHFDescription</source>
        <translation>Диапазон высоких частот</translation>
    </message>
    <message>
        <source>RodentUHFDescription</source>
        <translation>Диапазон сверхвысоких частот</translation>
    </message>
    <message>
        <source>HumanVLF</source>
        <translation>VLF</translation>
    </message>
    <message>
        <source>HumanLF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>HumanHF</source>
        <translation>HF</translation>
    </message>
    <message>
        <source>HumanUHF</source>
        <translation>UHF</translation>
    </message>
    <message>
        <source>HumanTP</source>
        <translation>TP</translation>
    </message>
    <message>
        <source>HumanVLFDescription</source>
        <translation>Диапазон очень низких частот</translation>
    </message>
    <message>
        <source>HumanLFDescription</source>
        <translation>Диапазон низких частот</translation>
    </message>
    <message>
        <source>HumanHFDescription</source>
        <translation>Диапазон высоких частот</translation>
    </message>
    <message>
        <source>HumanUHFDescription</source>
        <translation>Диапазон сверхвысоких частот</translation>
    </message>
    <message>
        <source>RodentTPDescription</source>
        <translation>Максимальная наблюдаемая частота спектра (для TP)</translation>
    </message>
    <message>
        <source>HumanTPDescription</source>
        <translation>Наблюдаемый диапазон частот спектра (для TP)</translation>
    </message>
    <message>
        <source>1.Common</source>
        <translation>Общее</translation>
    </message>
    <message>
        <source>2.Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>6.ECGFilters</source>
        <translation>ЭКГ</translation>
    </message>
    <message>
        <source>6.PPGFilters</source>
        <translation>ФПГ/КГР/Дыхание</translation>
    </message>
    <message>
        <source>1.Main</source>
        <translation>Основное</translation>
    </message>
    <message>
        <source>OverlayOptions</source>
        <translation>Наложение</translation>
    </message>
    <message>
        <source>UpdateServer</source>
        <translation>Сервер обновлений</translation>
    </message>
    <message>
        <source>UpdateServerDescription</source>
        <translation>Адрес сервера обновлений, например https://updates.example.org; пустое значение отключает проверку обновлений</translation>
    </message>
    <message>
        <source>StartupBehaviorAction</source>
        <translation>При запуске</translation>
    </message>
    <message>
        <source>OS</source>
        <translation>ОС</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP-адрес</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Обратная связь</translation>
    </message>
    <message>
        <source>Developers</source>
        <translation>Разработчики</translation>
    </message>
    <message>
        <source>built on </source>
        <translation>сборка от </translation>
    </message>
    <message>
        <source>-bit</source>
        <translation>-бит</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Open app manual</source>
        <translation>Открыть руководство</translation>
    </message>
    <message>
        <source>Open API in browser</source>
        <translation>Открыть API в браузере</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Открыть ссылку</translation>
    </message>
    <message>
        <source>Tarvex laboratory software</source>
        <translation>Лабораторное программное обеспечение Tarvex</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>ColorTheme</source>
        <translation>Цветовая тема</translation>
    </message>
    <message>
        <source>ShowMaximized</source>
        <translation>Открывать окно развёрнутым</translation>
    </message>
    <message>
        <source>FramelessWindow</source>
        <translation>Окно без рамки</translation>
    </message>
    <message>
        <source>VideoRecordingQuality</source>
        <translation>Качество записи видео</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>Сглаживание отрисовки</translation>
    </message>
    <message>
        <source>ExportBehavior</source>
        <translation>При экспорте</translation>
    </message>
    <message>
        <source>ExportDataInterpolation</source>
        <translation>Интерполяция данных</translation>
    </message>
    <message>
        <source>CloseExportDialogOnSuccess</source>
        <translation>Закрывать диалог после экспорта</translation>
    </message>
    <message>
        <source>VisualYScale</source>
        <translation>Масштаб по вертикали</translation>
    </message>
    <message>
        <source>VisualXSeconds</source>
        <translation>Масштаб по горизонтали</translation>
    </message>
    <message>
        <source>7.Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>uV/mm</source>
        <translation>мкВ/мм</translation>
    </message>
    <message>
        <source>mm/s</source>
        <translation>мм/с</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Другое</translation>
    </message>
    <message>
        <source>Language change</source>
        <translation>Смена языка</translation>
    </message>
    <message>
        <source>To translate the app to the other language a restart is required. 
Restart now?</source>
        <translation>Для перевода приложения на другой язык требуется перезапуск. 
Перезапустить сейчас?</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Не сейчас</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Изображение</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Видео</translation>
    </message>
    <message>
        <source>Copy all to clipboard</source>
        <translation>Копировать всё в буфер обмена</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Выделить всё</translation>
    </message>
    <message>
        <source>Copy selected</source>
        <translation>Копировать выделенное</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save to file</source>
        <translation>Сохранить в файл</translation>
    </message>
    <message>
        <source>Quick save to file (Documents)</source>
        <translation>Быстрое сохранение в файл (Документы)</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Консоль</translation>
    </message>
    <message>
        <source>Cannot save to</source>
        <translation>Не удалось сохранить в</translation>
    </message>
</context>
<context>
    <name>Studio</name>
    <message>
        <source>PageStart</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>PageSorvika</source>
        <translation>Сорвика</translation>
    </message>
    <message>
        <source>DatabasePage</source>
        <translation>База данных</translation>
    </message>
    <message>
        <source>PageQuendor</source>
        <translation>Квендор</translation>
    </message>
    <message>
        <source>QuendorDatabase</source>
        <translation>Квендор: база данных</translation>
    </message>
    <message>
        <source>PageECG</source>
        <translation>Просмотр ЭКГ</translation>
    </message>
    <message>
        <source>PageViewRecord</source>
        <translation>Просмотр записи</translation>
    </message>
    <message>
        <source>PageCamera</source>
        <translation>Видеокамера</translation>
    </message>
    <message>
        <source>PageConsole</source>
        <translation>Консоль</translation>
    </message>
    <message>
        <source>PageSettings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>PageAbout</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>NetworkSync</source>
        <translation>Синхронизация по сети</translation>
    </message>
</context>
<context>
    <name>ColorThemeEnum</name>
    <message>
        <source>System</source>
        <translation>По выбору системы</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
</context>
<context>
    <name>KeyValueTableWidget</name>
    <message>
        <source>Key/Name</source>
        <translation>Ключ/Имя</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
</context>
<context>
    <name>NewVersionChecker</name>
    <message>
        <source>Click to download new version</source>
        <translation>Нажмите, чтобы скачать новую версию</translation>
    </message>
</context>
<context>
    <name>QTableWidgetWithCopyPaste</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Invalid clipboard data, unable to perform paste operation.</source>
        <translation>Неверные данные в буфере обмена, вставка невозможна.</translation>
    </message>
    <message>
        <source>Invalid clipboard data, incorrect number of columns.</source>
        <translation>Неверные данные в буфере обмена: неверное число столбцов.</translation>
    </message>
</context>
<context>
    <name>SettingsWithLanguage</name>
    <message>
        <source>Language will be changed on program restart</source>
        <translation>Язык будет изменён после перезапуска программы</translation>
    </message>
</context>
<context>
    <name>Filesize</name>
    <message>
        <source>B</source>
        <translation>Б</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>КБ</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>ТБ</translation>
    </message>
</context>
<context>
    <name>StartupBehavior</name>
    <message>
        <source>Startup_ShowPreviousSession</source>
        <translation>Восстановить предыдущую сессию</translation>
    </message>
    <message>
        <source>Startup_ShowStartPage</source>
        <translation>Показать начальную страницу</translation>
    </message>
</context>
<context>
    <name>DimensionRR</name>
    <message>
        <source>BPM</source>
        <translation>уд/мин</translation>
    </message>
    <message>
        <source>MS</source>
        <translation>мс</translation>
    </message>
</context>
<context>
    <name>ExportListNameFormat</name>
    <message>
        <source>ExportList_Name_DateTime</source>
        <translation>Испытуемый|Дата</translation>
    </message>
    <message>
        <source>ExportList_DateTime</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>ExportList_Filename</source>
        <translation>Имя файла</translation>
    </message>
</context>
<context>
    <name>ECGProcessingTemplate</name>
    <message>
        <source>Human</source>
        <translation>Человек</translation>
    </message>
    <message>
        <source>Rodent</source>
        <translation>Грызун</translation>
    </message>
</context>
<context>
    <name>OV2_Frequency</name>
    <message>
        <source>OV2_Frequency_125Hz</source>
        <translation>125 Гц</translation>
    </message>
    <message>
        <source>OV2_Frequency_250Hz</source>
        <translation>250 Гц</translation>
    </message>
    <message>
        <source>OV2_Frequency_500Hz</source>
        <translation>500 Гц</translation>
    </message>
    <message>
        <source>OV2_Frequency_1000Hz</source>
        <translation>1000 Гц</translation>
    </message>
</context>
<context>
    <name>EmgTrov_Frequency</name>
    <message>
        <source>EmgTrov_Frequency_1000Hz</source>
        <translation>1000 Гц</translation>
    </message>
    <message>
        <source>EmgTrov_Frequency_2000Hz</source>
        <translation>2000 Гц</translation>
    </message>
</context>
<context>
    <name>EcgTrov_Frequency</name>
    <message>
        <source>EcgTrov_Frequency_500Hz</source>
        <translation>500 Гц</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency_1000Hz</source>
        <translation>1000 Гц</translation>
    </message>
    <message>
        <source>EcgTrov_Frequency_2000Hz</source>
        <translation>2000 Гц</translation>
    </message>
</context>
<context>
    <name>ExG_Gyro</name>
    <message>
        <source>ExG_Gyro_pm125</source>
        <translation>±125 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm250</source>
        <translation>±250 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm500</source>
        <translation>±500 dps</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm1000</source>
        <translation>±1000 dps (°/с)</translation>
    </message>
    <message>
        <source>ExG_Gyro_pm2000</source>
        <translation>±2000 dps</translation>
    </message>
</context>
<context>
    <name>ExG_Accelerometer</name>
    <message>
        <source>ExG_Accelerometer_pm2</source>
        <translation>±2 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm4</source>
        <translation>±4 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm8</source>
        <translation>±8 g</translation>
    </message>
    <message>
        <source>ExG_Accelerometer_pm16</source>
        <translation>±16 g</translation>
    </message>
</context>
<context>
    <name>OverlayOptions</name>
    <message>
        <source>NoOverlay</source>
        <translation>Без наложения</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Трек</translation>
    </message>
    <message>
        <source>Blob</source>
        <translation>Детекция</translation>
    </message>
    <message>
        <source>Shadow</source>
        <translation>Тепловая карта</translation>
    </message>
</context>
<context>
    <name>PageTarvexStart</name>
    <message>
        <source>ECG for multiple subjects</source>
        <translation>регистрация ЭКГ</translation>
    </message>
    <message>
        <source>Video tracking</source>
        <translation>видео-трекинг</translation>
    </message>
</context>
<context>
    <name>AbstractGridStudioModel</name>
    <message>
        <source>Cannot create the record folder %1</source>
        <translation>Не удалось создать папку записи %1</translation>
    </message>
</context>
<context>
    <name>StudioLanguage</name>
    <message>
        <source>ru_RU</source>
        <translation>Русский (RU)</translation>
    </message>
    <message>
        <source>en_US</source>
        <translation>English (EN)</translation>
    </message>
</context>
<context>
    <name>Quality</name>
    <message>
        <source>VeryLowQuality</source>
        <translation>Очень низкое</translation>
    </message>
    <message>
        <source>LowQuality</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>NormalQuality</source>
        <translation>Обычное</translation>
    </message>
    <message>
        <source>HighQuality</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>VeryHighQuality</source>
        <translation>Наилучшее</translation>
    </message>
</context>
<context>
    <name>ExportActionBehavior</name>
    <message>
        <source>OnExportOpenFolder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>OnExportOpenFile</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>OnExportDoNothing</source>
        <translation>Действие не требуется</translation>
    </message>
</context>
<context>
    <name>InterpolationVariant</name>
    <message>
        <source>Bicubic</source>
        <translation>Бикубическая</translation>
    </message>
    <message>
        <source>Bilinear</source>
        <translation>Билинейная</translation>
    </message>
</context>
<context>
    <name>BasePropertyView</name>
    <message>
        <source>Set default to</source>
        <translation>Сбросить на</translation>
    </message>
    <message>
        <source>Reset %1</source>
        <translation>Сбросить «%1»</translation>
    </message>
</context>
<context>
    <name>SpecialPropertyView</name>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Любой файл</source>
        <translation>Любой файл</translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation>Выбрать файл</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>AbstractStudioView</name>
    <message>
        <source>Unable to open page: only one open page at a time may work with the devices.</source>
        <translation>Невозможно открыть страницу: с устройствами может работать только одна открытая страница.</translation>
    </message>
    <message>
        <source>Unable to open page: only one open page at a time may work with the camera.</source>
        <translation>Невозможно открыть страницу: с камерой может работать только одна открытая страница.</translation>
    </message>
    <message>
        <source>Unable to open page</source>
        <translation>Невозможно открыть страницу</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Страница</translation>
    </message>
    <message>
        <source>is blocking</source>
        <translation>блокирует</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
    <message>
        <source>are blocking</source>
        <translation>блокируют</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>Диск</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <comment>All other platforms</comment>
        <translation>Ярлык</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
</context>
</TS>
