<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Generic</name>
    <message>
        <source>KB</source>
        <translation>КБ</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message>
        <source>ServerMaxRequestMB</source>
        <translation>Наибольший запрос к серверу команд</translation>
    </message>
    <message>
        <source>ServerMaxRequestMBDescription</source>
        <translation>Наибольшее тело HTTP-запроса и наибольшее сообщение WebSocket, которые принимает сервер команд; более крупные отклоняются</translation>
    </message>
    <message>
        <source>ServerMaxUrlKB</source>
        <translation>Наибольший адрес запроса к серверу команд</translation>
    </message>
    <message>
        <source>ServerMaxUrlKBDescription</source>
        <translation>Наибольшая длина пути и параметров HTTP-запроса к серверу команд; более длинные запросы отклоняются</translation>
    </message>
    <message>
        <source>ServerMaxCommandKB</source>
        <translation>Наибольшая команда для сервера команд</translation>
    </message>
    <message>
        <source>ServerMaxCommandKBDescription</source>
        <translation>Наибольшая команда, которую сервер команд принимает сообщением WebSocket; более крупные отклоняются до разбора</translation>
    </message>
    <message>
        <source>http://lab-pc:8080</source>
        <translation>http://lab-pc:8080</translation>
    </message>
    <message>
        <source>ServerAllowedOrigins</source>
        <translation>Страницы, которым доступен сервер команд</translation>
    </message>
    <message>
        <source>ServerAllowedOriginsDescription</source>
        <translation>Источники веб-страниц (например http://lab-pc:8080, через запятую), кроме самого сервера, которым разрешено управлять сервером команд; * разрешает всем</translation>
    </message>
    <message>
        <source>ServerExchangeFolderMB</source>
        <translation>Предел папки обмена</translation>
    </message>
    <message>
        <source>ServerExchangeFolderMBDescription</source>
        <translation>Все файлы, которые другие программы записывают в папку обмена сервера команд, вместе; запись сверх предела отклоняется</translation>
    </message>
</context>
<context>
    <name>CommandConfirmation</name>
    <message>
        <source>No arguments.</source>
        <translation>Без аргументов.</translation>
    </message>
    <message>
        <source>Run a command?</source>
        <translation>Выполнить команду?</translation>
    </message>
    <message>
        <source>A link or a page asks this computer&apos;s Tarvex to run a command that changes something. It runs only if you confirm.</source>
        <translation>Ссылка или страница просит Tarvex на этом компьютере выполнить команду, которая что-то изменяет. Она будет выполнена, только если вы подтвердите.</translation>
    </message>
    <message>
        <source>Run the command</source>
        <translation>Выполнить команду</translation>
    </message>
    <message>
        <source>Close this page to leave everything as it is.</source>
        <translation>Закройте эту страницу, чтобы ничего не менять.</translation>
    </message>
    <message>
        <source>The button becomes available a moment after this page is shown: move the pointer onto it, or press a key.</source>
        <translation>Кнопка станет доступна через мгновение после показа страницы: наведите на неё указатель или нажмите любую клавишу.</translation>
    </message>
    <message>
        <source>This browser runs no script on this page, so the command cannot be confirmed here.</source>
        <translation>Этот браузер не выполняет сценарии на этой странице, поэтому подтвердить команду здесь нельзя.</translation>
    </message>
</context>
</TS>
