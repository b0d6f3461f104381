<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>VideoWidget</name>
    <message>
        <source>Для выбора камеры
нажмите правой кнопкой мыши
 по этой области</source>
        <translation>Для выбора камеры
нажмите правой кнопкой мыши
 по этой области</translation>
    </message>
    <message>
        <source>Ожидание камеры</source>
        <translation>Ожидание камеры</translation>
    </message>
    <message>
        <source>Не выбрано</source>
        <translation>Не выбрано</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>Используется</translation>
    </message>
    <message>
        <source>No available cameras</source>
        <translation>Нет доступных камер</translation>
    </message>
    <message>
        <source>Video source</source>
        <translation>Источник видео</translation>
    </message>
    <message>
        <source>Нет связи с камерой
переподключение…</source>
        <translation>Нет связи с камерой
переподключение…</translation>
    </message>
</context>
<context>
    <name>Generic</name>
    <message>
        <source>Video cameras</source>
        <translation>Видео камеры</translation>
    </message>
    <message>
        <source>Screen capture</source>
        <translation>Захват экрана</translation>
    </message>
    <message>
        <source>Network cameras</source>
        <translation>Сетевые камеры</translation>
    </message>
    <message>
        <source>Microphones</source>
        <translation>Микрофоны</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Sure?</source>
        <translation>Точно?</translation>
    </message>
    <message>
        <source>Remove camera</source>
        <translation>Удалить камеру</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Сохранить изменения</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>Поворот</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>Отражение</translation>
    </message>
    <message>
        <source>http://, rtsp://</source>
        <translation>http://, rtsp://</translation>
    </message>
</context>
<context>
    <name>NetworkCameraManager</name>
    <message>
        <source>Add camera</source>
        <translation>Добавить камеру</translation>
    </message>
    <message>
        <source>Fill camera name</source>
        <translation>Заполните имя камеры</translation>
    </message>
    <message>
        <source>Fill address</source>
        <translation>Заполните адрес</translation>
    </message>
</context>
<context>
    <name>CameraRotation</name>
    <message>
        <source>Rotate0</source>
        <translation>Исходный</translation>
    </message>
    <message>
        <source>Rotate90</source>
        <translation>Поворот на 90</translation>
    </message>
    <message>
        <source>Rotate180</source>
        <translation>Поворот на 180</translation>
    </message>
    <message>
        <source>Rotate270</source>
        <translation>Поворот на 270</translation>
    </message>
</context>
<context>
    <name>CameraFlip</name>
    <message>
        <source>FlipNone</source>
        <translation>Исходный</translation>
    </message>
    <message>
        <source>FlipX</source>
        <translation>Отразить по горизонтали</translation>
    </message>
    <message>
        <source>FlipY</source>
        <translation>Отразить по вертикали</translation>
    </message>
    <message>
        <source>FlipXY</source>
        <translation>Поворот на 180</translation>
    </message>
</context>
<context>
    <name>VideoRecorder</name>
    <message>
        <source>No file to record into</source>
        <translation>Нет файла для записи</translation>
    </message>
    <message>
        <source>Video: %1 of %2 frames dropped (%3 %)</source>
        <translation>Видео: пропущено кадров %1 из %2 (%3 %)</translation>
    </message>
</context>
</TS>
