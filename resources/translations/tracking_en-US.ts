<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QuendorWidget</name>
    <message>
        <source>Название камеры</source>
        <translation>Camera name</translation>
    </message>
    <message>
        <source>Изменить название</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Испытуемый</source>
        <translation>Subject</translation>
    </message>
    <message>
        <source>Коммент</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Нет папки для записей трекинга</source>
        <translation>No folder for tracking records</translation>
    </message>
    <message>
        <source>Не удалось создать папку записи:</source>
        <translation>Cannot create the record folder:</translation>
    </message>
    <message>
        <source>Запись не начата: нет изображения с камеры. Выберите камеру правой кнопкой мыши по области видео.</source>
        <translation>Recording not started: there is no camera picture. Choose a camera by right-clicking the video area.</translation>
    </message>
    <message>
        <source>Запись видео не началась.</source>
        <translation>The video recording did not start.</translation>
    </message>
    <message>
        <source>Файлы трекинга не открылись.</source>
        <translation>The tracking files could not be opened.</translation>
    </message>
    <message>
        <source>Животное не видно уже %1 с</source>
        <translation>The animal has not been seen for %1 s</translation>
    </message>
    <message>
        <source>Отслеживается то, что не двигалось с тех пор, как появилось: проверьте, что это животное</source>
        <translation>The tracker follows something that has not moved since it appeared: check that it is the animal</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Лабиринт</source>
        <translation>Maze</translation>
    </message>
</context>
<context>
    <name>PageQuendor</name>
    <message>
        <source>Запись не начата: на странице нет ни одной камеры. Добавьте камеру кнопкой «Камера».</source>
        <translation>Recording not started: the page has no camera. Add one with the “Camera” button.</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>ДЛЯ ВСЕХ КАМЕР</source>
        <translation>ALL CAMERAS</translation>
    </message>
    <message>
        <source>Начать запись</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>Остановить запись</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>Убрать эту камеру?</source>
        <translation>Remove this camera?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>QuendorMaze</name>
    <message>
        <source>Клетка 2x2</source>
        <translation>2x2 cage</translation>
    </message>
</context>
<context>
    <name>QuendorRecordViewer</name>
    <message>
        <source>Время, c</source>
        <translation>Time, s</translation>
    </message>
    <message>
        <source>Показатель</source>
        <translation>Measure</translation>
    </message>
    <message>
        <source>Общая</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Верхняя левая</source>
        <translation>Upper left</translation>
    </message>
    <message>
        <source>Верхняя правая</source>
        <translation>Upper right</translation>
    </message>
    <message>
        <source>Нижняя левая</source>
        <translation>Lower left</translation>
    </message>
    <message>
        <source>Нижняя правая</source>
        <translation>Lower right</translation>
    </message>
    <message>
        <source>Не найдено, %</source>
        <translation>Not found, %</translation>
    </message>
</context>
</TS>
