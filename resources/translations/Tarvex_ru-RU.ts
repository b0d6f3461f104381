<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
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
        <translation>Видео камера</translation>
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
</TS>
