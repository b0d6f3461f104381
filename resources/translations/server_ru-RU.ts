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
        <source>To confirm, move the pointer onto the button a moment after this page is shown and click it; or, having read the page, press Tab to reach the button and, a moment later, Enter or Space.</source>
        <translation>Чтобы подтвердить, через мгновение после показа страницы наведите указатель на кнопку и нажмите её; или, прочитав страницу, перейдите к кнопке клавишей Tab и через мгновение нажмите Enter или пробел.</translation>
    </message>
    <message>
        <source>The button did not take that: keys typed on and clicks made for another page do not confirm. Move the pointer away and back onto the button, or leave the keys a moment, press Tab and, a moment later, Enter or Space.</source>
        <translation>Кнопка этого не приняла: клавиши и щелчки, предназначенные другой странице, не подтверждают команду. Уведите указатель и снова наведите его на кнопку или оставьте клавиши на мгновение, нажмите Tab и через мгновение Enter или пробел.</translation>
    </message>
    <message>
        <source>The confirmation was sent by a page other than this server&apos;s own, so it does not run the command.</source>
        <translation>Подтверждение отправлено не собственной страницей этого сервера, поэтому команда не выполняется.</translation>
    </message>
    <message>
        <source>Confirm again on this page if you want the command to run.</source>
        <translation>Подтвердите снова на этой странице, если хотите выполнить команду.</translation>
    </message>
    <message>
        <source>This page was not made by this run of Tarvex for this command (Tarvex may have been started again since), so it does not confirm.</source>
        <translation>Эта страница создана не текущим запуском Tarvex или не для этой команды (возможно, Tarvex с тех пор перезапускался), поэтому она не подтверждает команду.</translation>
    </message>
    <message>
        <source>This page was open for more than ten minutes, so it no longer confirms.</source>
        <translation>Эта страница была открыта дольше десяти минут, поэтому она больше не подтверждает команду.</translation>
    </message>
    <message>
        <source>This confirmation was used already: the command ran once and does not run again from it.</source>
        <translation>Это подтверждение уже использовано: команда выполнена один раз и по нему снова не выполняется.</translation>
    </message>
    <message>
        <source>This page was made before this computer confirmed many other pages, so it no longer confirms.</source>
        <translation>Эта страница создана до того, как с этого компьютера подтвердили много других страниц, поэтому она больше не подтверждает команду.</translation>
    </message>
    <message>
        <source>This browser runs no script on this page, so the command cannot be confirmed here.</source>
        <translation>Этот браузер не выполняет сценарии на этой странице, поэтому подтвердить команду здесь нельзя.</translation>
    </message>
</context>
</TS>
