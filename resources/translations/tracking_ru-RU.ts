<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QuendorWidget</name>
    <message>
        <source>Название камеры</source>
        <translation>Название камеры</translation>
    </message>
    <message>
        <source>Изменить название</source>
        <translation>Изменить название</translation>
    </message>
    <message>
        <source>Испытуемый</source>
        <translation>Испытуемый</translation>
    </message>
    <message>
        <source>Коммент</source>
        <translation>Коммент</translation>
    </message>
    <message>
        <source>Нет папки для записей трекинга</source>
        <translation>Нет папки для записей трекинга</translation>
    </message>
    <message>
        <source>Не удалось создать папку записи:</source>
        <translation>Не удалось создать папку записи:</translation>
    </message>
    <message>
        <source>Запись не начата: нет изображения с камеры. Выберите камеру правой кнопкой мыши по области видео.</source>
        <translation>Запись не начата: нет изображения с камеры. Выберите камеру правой кнопкой мыши по области видео.</translation>
    </message>
    <message>
        <source>Запись видео не началась.</source>
        <translation>Запись видео не началась.</translation>
    </message>
    <message>
        <source>Файлы трекинга не открылись.</source>
        <translation>Файлы трекинга не открылись.</translation>
    </message>
    <message>
        <source>Животное не видно уже %1 с</source>
        <translation>Животное не видно уже %1 с</translation>
    </message>
    <message>
        <source>Отслеживается то, что не двигалось с тех пор, как появилось: проверьте, что это животное</source>
        <translation>Отслеживается то, что не двигалось с тех пор, как появилось: проверьте, что это животное</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Лабиринт</source>
        <translation>Лабиринт</translation>
    </message>
</context>
<context>
    <name>PageQuendor</name>
    <message>
        <source>Запись не начата: на странице нет ни одной камеры. Добавьте камеру кнопкой «Камера».</source>
        <translation>Запись не начата: на странице нет ни одной камеры. Добавьте камеру кнопкой «Камера».</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Камера</translation>
    </message>
    <message>
        <source>ДЛЯ ВСЕХ КАМЕР</source>
        <translation>ДЛЯ ВСЕХ КАМЕР</translation>
    </message>
    <message>
        <source>Начать запись</source>
        <translation>Начать запись</translation>
    </message>
    <message>
        <source>Остановить запись</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Убрать эту камеру?</source>
        <translation>Убрать эту камеру?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>Нет</translation>
    </message>
</context>
<context>
    <name>QuendorMaze</name>
    <message>
        <source>Клетка 2x2</source>
        <translation>Клетка 2x2</translation>
    </message>
</context>
<context>
    <name>QuendorRecordViewer</name>
    <message>
        <source>Statistics of the record</source>
        <translation>Статистика записи</translation>
    </message>
    <message>
        <source>Statistics of the selected records</source>
        <translation>Статистика выбранных записей</translation>
    </message>
    <message>
        <source>Время, c</source>
        <translation>Время, с</translation>
    </message>
    <message>
        <source>Показатель</source>
        <translation>Показатель</translation>
    </message>
    <message>
        <source>Общая</source>
        <translation>Общая</translation>
    </message>
    <message>
        <source>Верхняя левая</source>
        <translation>Верхняя левая</translation>
    </message>
    <message>
        <source>Верхняя правая</source>
        <translation>Верхняя правая</translation>
    </message>
    <message>
        <source>Нижняя левая</source>
        <translation>Нижняя левая</translation>
    </message>
    <message>
        <source>Нижняя правая</source>
        <translation>Нижняя правая</translation>
    </message>
    <message>
        <source>Не найдено, %</source>
        <translation>Не найдено, %</translation>
    </message>
</context>
<context>
    <name>PageQuendorDatabase</name>
    <message>
        <source>Tracking records</source>
        <translation>Записи трекинга</translation>
    </message>
    <message>
        <source>Reload files</source>
        <translation>Обновить список файлов</translation>
    </message>
</context>
<context>
    <name>OverlayedVideoWidget</name>
    <message>
        <source>Position in the video</source>
        <translation>Позиция в видео</translation>
    </message>
    <message>
        <source>The video could not be opened.</source>
        <translation>Не удалось открыть видео.</translation>
    </message>
</context>
<context>
    <name>Generic</name>
    <message>
        <source>Loading data</source>
        <translation>Загрузка данных</translation>
    </message>
</context>
</TS>
