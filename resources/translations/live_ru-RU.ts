<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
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
        <translation>Масштаб отображения данных гироскопа в терминах миллиметры на 'dps' (°/c, градусы в секунду)</translation>
    </message>
    <message>
        <source>mm/g</source>
        <translation>мм/g</translation>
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
</context>
</TS>
