<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ServerCommand</name>
    <message>
        <source>Starts a record of every connected device (and the camera, when it records) from the moment the message arrived; answers &quot;preparationMs&quot;, the time the start took</source>
        <translation>Начинает запись всех подключённых устройств (и камеры, когда она записывает) с момента, когда пришло сообщение; отвечает «preparationMs» — временем, которое занял запуск</translation>
    </message>
    <message>
        <source>Stops the running record at the moment the message arrived and finishes its files; a &quot;warning&quot; tells what could not be written</source>
        <translation>Останавливает идущую запись в момент прихода сообщения и завершает её файлы; «warning» сообщает, что не удалось записать</translation>
    </message>
    <message>
        <source>Appends a line to the running record&apos;s event log</source>
        <translation>Добавляет строку в журнал событий идущей записи</translation>
    </message>
    <message>
        <source>Puts an annotation, stamped when the message arrived, into every device&apos;s record file and the event log; answers once every file holds it</source>
        <translation>Ставит аннотацию с отметкой времени прихода сообщения в файл записи каждого устройства и в журнал событий; отвечает, когда она есть во всех файлах</translation>
    </message>
    <message>
        <source>The filtered samples one device gave since the last grab (at most 1000 per channel), as &quot;data&quot;</source>
        <translation>Отфильтрованные отсчёты одного устройства, полученные после прошлого забора (не более 1000 на канал), в «data»</translation>
    </message>
    <message>
        <source>The filtered samples every device gave since the last grab, as &quot;data&quot;</source>
        <translation>Отфильтрованные отсчёты всех устройств, полученные после прошлого забора, в «data»</translation>
    </message>
    <message>
        <source>Changes one studio setting; protected and hidden settings are refused with a reason, as are values the setting does not take</source>
        <translation>Изменяет одну настройку студии; защищённые и скрытые настройки, как и значения, которых настройка не принимает, отклоняются с указанием причины</translation>
    </message>
    <message>
        <source>Lists, writes and removes files of the exchange folder (the server&apos;s &quot;files&quot; folder); one action key decides what is done, else the files are listed as &quot;files&quot; (a long listing is cut short and says &quot;truncated&quot;)</source>
        <translation>Перечисляет, записывает и удаляет файлы папки обмена (папки «files» сервера); что делать, решает один ключ действия, иначе файлы перечисляются в «files» (длинный список обрезается и помечается «truncated»)</translation>
    </message>
    <message>
        <source>A record of every connected device starts now, with the camera&apos;s video when the camera records.</source>
        <translation>Сейчас начнётся запись всех подключённых устройств, с видео камеры, если камера записывает.</translation>
    </message>
    <message>
        <source>The running record stops and its files are finished.</source>
        <translation>Идущая запись остановится, и её файлы будут завершены.</translation>
    </message>
    <message>
        <source>The line &quot;%1&quot; is added to the running record&apos;s event log.</source>
        <translation>Строка «%1» будет добавлена в журнал событий идущей записи.</translation>
    </message>
    <message>
        <source>The annotation &quot;%1&quot; is put into the running record&apos;s files and its event log.</source>
        <translation>Аннотация «%1» будет поставлена в файлы идущей записи и в её журнал событий.</translation>
    </message>
    <message>
        <source>The samples device %1 gave since the last grab are handed out here; a program that grabs them next will not get them.</source>
        <translation>Отсчёты устройства %1, полученные после прошлого забора, будут выданы здесь; программа, которая заберёт их следующей, их не получит.</translation>
    </message>
    <message>
        <source>The samples every device gave since the last grab are handed out here; a program that grabs them next will not get them.</source>
        <translation>Отсчёты всех устройств, полученные после прошлого забора, будут выданы здесь; программа, которая заберёт их следующей, их не получит.</translation>
    </message>
    <message>
        <source>The setting &quot;%1&quot; is changed.</source>
        <translation>Настройка «%1» будет изменена.</translation>
    </message>
    <message>
        <source>The setting &quot;%1&quot; is changed to &quot;%2&quot;.</source>
        <translation>Настройка «%1» получит значение «%2».</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is made in the exchange folder.</source>
        <translation>В папке обмена будет создана папка «%1».</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; of the exchange folder and everything in it will be deleted.</source>
        <translation>Папка «%1» папки обмена и всё её содержимое будут удалены.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; of the exchange folder is written; a file of that name is replaced.</source>
        <translation>Будет записан файл «%1» папки обмена; файл с таким именем будет заменён.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; of the exchange folder will be deleted.</source>
        <translation>Файл «%1» папки обмена будет удалён.</translation>
    </message>
</context>
<context>
    <name>Generic</name>
    <message>
        <source>Model</source>
        <translation>Модель</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Прошивка</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Батарея</translation>
    </message>
    <message>
        <source>Searching</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Заново</translation>
    </message>
    <message>
        <source>Disconnect all</source>
        <translation>Отключить все</translation>
    </message>
    <message>
        <source>Reconnect all</source>
        <translation>Переподключить все</translation>
    </message>
    <message>
        <source>Clear device list</source>
        <translation>Очистить список устройств</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Конфигурация</translation>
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
        <source>VisualEmgLowerLimit</source>
        <translation>Нижний порог ЭМГ</translation>
    </message>
    <message>
        <source>VisualEmgUpperLimit</source>
        <translation>Верхний порог ЭМГ</translation>
    </message>
    <message>
        <source>VisualAccYScale</source>
        <translation>Масштаб акселерометрии</translation>
    </message>
    <message>
        <source>VisualGyroYScale</source>
        <translation>Масштаб гироскопии</translation>
    </message>
    <message>
        <source>ShowAccData</source>
        <translation>Показывать акселерометрию</translation>
    </message>
    <message>
        <source>RecordFromCamera</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>VisualAccYScaleDescription</source>
        <translation>Масштаб отображения данных акселерометра в терминах миллиметры на 'g'</translation>
    </message>
    <message>
        <source>VisualGyroYScaleDescription</source>
        <translation>Масштаб отображения данных гироскопа в терминах миллиметры на 'dps' (°/с, градусы в секунду)</translation>
    </message>
    <message>
        <source>mm/dps</source>
        <translation>мм/dps</translation>
    </message>
    <message>
        <source>LeftWidgetOpen</source>
        <translation>Панель устройств открыта</translation>
    </message>
    <message>
        <source>RightWidgetOpen</source>
        <translation>Панель инструментов открыта</translation>
    </message>
    <message>
        <source>SelectedSubject</source>
        <translation>Выбранный испытуемый</translation>
    </message>
    <message>
        <source>DeviceViewModes</source>
        <translation>Виды устройств</translation>
    </message>
    <message>
        <source>LockVerticalScale</source>
        <translation>Общий масштаб по вертикали</translation>
    </message>
    <message>
        <source>DeviceNameToUserGuid</source>
        <translation>Испытуемые устройств</translation>
    </message>
    <message>
        <source>3.UI</source>
        <translation>Интерфейс</translation>
    </message>
    <message>
        <source>EMG</source>
        <translation>ЭМГ</translation>
    </message>
    <message>
        <source>View single device</source>
        <translation>Отображение устройств по одному</translation>
    </message>
    <message>
        <source>View all devices</source>
        <translation>Отображение всех устройств</translation>
    </message>
    <message>
        <source>View visual layout</source>
        <translation>Отображение визуального расположения</translation>
    </message>
    <message>
        <source>View coherency</source>
        <translation>Отображение когерентности</translation>
    </message>
    <message>
        <source>Start record</source>
        <translation>Начать запись</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Камера</translation>
    </message>
    <message>
        <source>Annotations</source>
        <translation>Аннотации</translation>
    </message>
    <message>
        <source>Show devices panel</source>
        <translation>Показать панель устройств</translation>
    </message>
    <message>
        <source>Hide devices panel</source>
        <translation>Скрыть панель устройств</translation>
    </message>
    <message>
        <source>Show tools panel</source>
        <translation>Показать панель инструментов</translation>
    </message>
    <message>
        <source>Hide tools panel</source>
        <translation>Скрыть панель инструментов</translation>
    </message>
    <message>
        <source>Signals</source>
        <translation>Сигналы</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Спектр</translation>
    </message>
    <message>
        <source>Rhythms</source>
        <translation>Ритмы</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Качество</translation>
    </message>
    <message>
        <source>Algs</source>
        <translation>Индексы</translation>
    </message>
</context>
<context>
    <name>ReceiverManager</name>
    <message>
        <source>Search and assign devices</source>
        <translation>Найти и назначить устройства</translation>
    </message>
    <message>
        <source>Connect to devices</source>
        <translation>Подключиться к устройствам</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Поиск устройств...</translation>
    </message>
    <message>
        <source>No devices yet. Press the magnifier above, tick the demo device &quot;%1&quot; and press &quot;%2&quot;.</source>
        <translation>Устройств пока нет. Нажмите на лупу выше, отметьте демонстрационное устройство «%1» и нажмите «%2».</translation>
    </message>
    <message>
        <source>%1 dongles: %2</source>
        <translation>Донглы %1: %2</translation>
    </message>
    <message>
        <source>Grey devices are saved but not connected: press &quot;%1&quot; (the link button above) to connect them.</source>
        <translation>Серые устройства сохранены, но не подключены: нажмите «%1» (кнопку со звеньями выше), чтобы подключить их.</translation>
    </message>
</context>
<context>
    <name>DeviceConnectionDialog</name>
    <message>
        <source>Select devices to connect</source>
        <translation>Выберите устройства для подключения</translation>
    </message>
    <message>
        <source>Device search</source>
        <translation>Поиск устройств</translation>
    </message>
    <message>
        <source>No devices yet. For the demo device turn on Settings &gt; Devices &gt; &quot;Virtual devices&quot;; real devices need Bluetooth or a USB dongle.</source>
        <translation>Устройств пока нет. Для демонстрационного устройства включите Настройки &gt; Устройства &gt; «Виртуальные устройства»; настоящим устройствам нужен Bluetooth или USB-донгл.</translation>
    </message>
    <message>
        <source>No devices yet. Real devices need Bluetooth or a USB dongle; the demo device is in the list &quot;%1&quot;.</source>
        <translation>Устройств пока нет. Настоящим устройствам нужен Bluetooth или USB-донгл; демонстрационное устройство — в списке «%1».</translation>
    </message>
    <message>
        <source>Save disconnects %1 and takes it off the list: tick what is to stay connected.</source>
        <translation>«Сохранить» отключит %1 и уберёт из списка: отметьте то, что должно остаться подключённым.</translation>
    </message>
    <message>
        <source>Variant of %1</source>
        <translation>Вариант %1</translation>
    </message>
</context>
<context>
    <name>Studio</name>
    <message>
        <source>PageEXG</source>
        <translation>Сигналы ЭЭГ/ЭКГ/ЭМГ</translation>
    </message>
    <message>
        <source>PageExG</source>
        <translation>Сигналы ЭЭГ/ЭКГ/ЭМГ</translation>
    </message>
</context>
<context>
    <name>PageExG</name>
    <message>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>Connect to all devices</source>
        <translation>Подключиться ко всем устройствам</translation>
    </message>
    <message>
        <source>Disconnect from all devices</source>
        <translation>Отключиться от всех устройств</translation>
    </message>
    <message>
        <source>Название эксперимента</source>
        <translation>Название эксперимента</translation>
    </message>
    <message>
        <source>Record all</source>
        <translation>Записать все</translation>
    </message>
    <message>
        <source>Start recording for every device</source>
        <translation>Начать запись каждого устройства</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Stop recording for every device</source>
        <translation>Остановить запись каждого устройства</translation>
    </message>
    <message>
        <source>This action will abort record.</source>
        <translation>Это действие прервёт запись.</translation>
    </message>
    <message>
        <source>Reconnection will abort record.</source>
        <translation>Переподключение прервёт запись.</translation>
    </message>
    <message>
        <source>Disconnect will abort record.</source>
        <translation>Отключение прервёт запись.</translation>
    </message>
    <message>
        <source>Search will abort record.</source>
        <translation>Поиск прервёт запись.</translation>
    </message>
    <message>
        <source>Abort record?</source>
        <translation>Прервать запись?</translation>
    </message>
    <message>
        <source>The previous record is still being finished.</source>
        <translation>Предыдущая запись ещё завершается.</translation>
    </message>
    <message>
        <source>A record is already running.</source>
        <translation>Запись уже идёт.</translation>
    </message>
    <message>
        <source>No device is connected.</source>
        <translation>Ни одно устройство не подключено.</translation>
    </message>
    <message>
        <source>There is no folder for records.</source>
        <translation>Нет папки для записей.</translation>
    </message>
    <message>
        <source>No recording file could be created in %1.</source>
        <translation>Не удалось создать ни одного файла записи в %1.</translation>
    </message>
    <message>
        <source>The experiment file could not be written in %1.</source>
        <translation>Не удалось записать файл эксперимента в %1.</translation>
    </message>
    <message>
        <source>The camera video could not be recorded into %1.</source>
        <translation>Не удалось записать видео с камеры в %1.</translation>
    </message>
    <message>
        <source>The camera stopped recording before the record ended.</source>
        <translation>Камера остановила запись раньше окончания записи.</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Device shown</source>
        <translation>Показываемое устройство</translation>
    </message>
    <message>
        <source>%1 is recording already.</source>
        <translation>%1 уже записывает.</translation>
    </message>
</context>
<context>
    <name>ScrollableHBox</name>
    <message>
        <source>Scroll left</source>
        <translation>Прокрутить влево</translation>
    </message>
    <message>
        <source>Scroll right</source>
        <translation>Прокрутить вправо</translation>
    </message>
</context>
<context>
    <name>AnnotationsWidget</name>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Add annotation</source>
        <translation>Добавить аннотацию</translation>
    </message>
    <message>
        <source>Annotation texts, one per line</source>
        <translation>Тексты аннотаций, по одному в строке</translation>
    </message>
    <message>
        <source>Начало</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Конец</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>Not recorded: &quot;%1&quot;. %2</source>
        <translation>Не записано: «%1». %2</translation>
    </message>
</context>
<context>
    <name>PageCamera</name>
    <message>
        <source>Запись</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Capture photo</source>
        <translation>Сделать фото</translation>
    </message>
    <message>
        <source>The photo could not be saved to %1.</source>
        <translation>Не удалось сохранить фото в %1.</translation>
    </message>
</context>
<context>
    <name>AbstractGridPage</name>
    <message>
        <source>The virtual devices are recording: they are switched off once the record has ended.</source>
        <translation>Виртуальные устройства записывают: они будут выключены, когда запись закончится.</translation>
    </message>
    <message>
        <source>No record is running.</source>
        <translation>Запись не идёт.</translation>
    </message>
    <message>
        <source>No device of the record is recording</source>
        <translation>Ни одно устройство записи не записывает</translation>
    </message>
    <message>
        <source>The mark was not written.</source>
        <translation>Метка не записана.</translation>
    </message>
</context>
</TS>
