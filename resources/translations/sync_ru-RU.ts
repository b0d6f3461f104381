<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ServerCommand</name>
    <message>
        <source>Network sync for the computers that pull records from this one, while sync is on and the asking computer is enabled</source>
        <translation>Сетевая синхронизация для компьютеров, которые забирают записи с этого компьютера, пока синхронизация включена и запрашивающий компьютер разрешён</translation>
    </message>
</context>
<context>
    <name>Generic</name>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>ServerMode</source>
        <translation>Загружать файлы с других компьютеров</translation>
    </message>
    <message>
        <source>BroadcastAddress</source>
        <translation>Адрес рассылки поиска</translation>
    </message>
    <message>
        <source>BroadcastAddressDescription</source>
        <translation>Куда отправляются пакеты поиска компьютеров: 255.255.255.255, широковещательный адрес одной сети или адрес одного компьютера</translation>
    </message>
    <message>
        <source>DiscoveryPort</source>
        <translation>UDP-порт поиска</translation>
    </message>
    <message>
        <source>PeerHttpPort</source>
        <translation>HTTP-порт других компьютеров</translation>
    </message>
    <message>
        <source>PeerHttpPortDescription</source>
        <translation>Порт командного сервера компьютеров, с которых загружаются файлы</translation>
    </message>
</context>
<context>
    <name>SyncFilesVerboseWidget</name>
    <message>
        <source>Show or hide the file list</source>
        <translation>Показать или скрыть список файлов</translation>
    </message>
    <message>
        <source>Building file structure</source>
        <translation>Построение списка файлов</translation>
    </message>
    <message>
        <source>Disable client</source>
        <translation>Отключить синхронизацию с компьютером</translation>
    </message>
    <message>
        <source>Enable client</source>
        <translation>Включить синхронизацию с компьютером</translation>
    </message>
    <message>
        <source>Files not brought up to date:</source>
        <translation>Файлы, которые не удалось обновить:</translation>
    </message>
    <message>
        <source>Kept on this computer:</source>
        <translation>Сохранено на этом компьютере:</translation>
    </message>
</context>
<context>
    <name>PageNetworkSync</name>
    <message>
        <source>This computer</source>
        <translation>Этот компьютер</translation>
    </message>
    <message>
        <source>Clients:</source>
        <translation>Клиенты:</translation>
    </message>
    <message>
        <source>where it came from is not known</source>
        <translation>неизвестно, с какого компьютера он получен</translation>
    </message>
    <message>
        <source>another file is in its place here</source>
        <translation>на его месте здесь другой файл</translation>
    </message>
    <message>
        <source>not a record of the project, or outside its folder</source>
        <translation>не запись проекта или вне его папки</translation>
    </message>
    <message>
        <source>what came does not match its checksum</source>
        <translation>полученное не совпадает с контрольной суммой</translation>
    </message>
    <message>
        <source>not enough free disk space</source>
        <translation>недостаточно места на диске</translation>
    </message>
    <message>
        <source>cannot be written here</source>
        <translation>не удаётся записать здесь</translation>
    </message>
    <message>
        <source>the computer did not send it</source>
        <translation>компьютер не передал его</translation>
    </message>
    <message>
        <source>this computer does not know where its copy came from; the copy is kept</source>
        <translation>этот компьютер не знает, откуда получена его копия; копия сохранена</translation>
    </message>
    <message>
        <source>shorter than its header says; the whole copy here is kept</source>
        <translation>короче, чем указано в его заголовке; полная копия здесь сохранена</translation>
    </message>
    <message>
        <source>changed on this computer since it came; kept</source>
        <translation>изменён на этом компьютере после получения; сохранён</translation>
    </message>
    <message>
        <source>changed here and on %1; %1&apos;s version taken, this computer&apos;s kept as %2</source>
        <translation>изменён здесь и на %1; взята версия %1, версия этого компьютера сохранена как %2</translation>
    </message>
    <message>
        <source>Stopped answering while sending %1 (%2 of %3 Mb came); asked again while it is heard of</source>
        <translation>Перестал отвечать при передаче %1 (получено %2 из %3 Мб); запрос повторяется, пока он в сети</translation>
    </message>
    <message>
        <source>Fetching %1: %2 of %3 Mb; file %4 of %5, %6 of %7 Mb in all</source>
        <translation>Получение %1: %2 из %3 Мб; файл %4 из %5, всего %6 из %7 Мб</translation>
    </message>
    <message>
        <source>where it came from is not known here; offered to no other computer</source>
        <translation>здесь неизвестно, откуда он получен; другим компьютерам не предлагается</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Removes every version kept aside on this computer</source>
        <translation>Удаляет все версии, отложенные на этом компьютере</translation>
    </message>
    <message>
        <source>Versions replaced by newer ones, kept aside: %1 (%2 Mb)</source>
        <translation>Версии, заменённые более новыми, отложены: %1 (%2 Мб)</translation>
    </message>
    <message>
        <source>this computer&apos;s version of %1, kept when it changed here and on another computer</source>
        <translation>версия этого компьютера для %1, сохранённая, когда он изменился здесь и на другом компьютере</translation>
    </message>
    <message>
        <source>went by this computer&apos;s installation id (a copied settings folder or a cloned computer); this computer took a new one</source>
        <translation>использовал идентификатор установки этого компьютера (скопированная папка настроек или клонированный компьютер); этот компьютер взял новый</translation>
    </message>
    <message>
        <source>went by this computer&apos;s installation id (a copied settings folder or a cloned computer); it takes a new one</source>
        <translation>использовал идентификатор установки этого компьютера (скопированная папка настроек или клонированный компьютер); он берёт новый</translation>
    </message>
    <message>
        <source>changed on %1 and on %2; %2&apos;s version taken, %1&apos;s kept as %3</source>
        <translation>изменён на %1 и на %2; взята версия %2, версия %1 сохранена как %3</translation>
    </message>
    <message>
        <source>the version of %1 changed on %2, kept when it changed elsewhere too</source>
        <translation>версия %1, изменённая на %2, сохранённая, когда он изменился и в другом месте</translation>
    </message>
    <message>
        <source>Network sync is stopped: the record of where copies came from cannot be read (%1). It is left as it is; nothing is synced until it can be read.</source>
        <translation>Сетевая синхронизация остановлена: не удаётся прочитать запись о том, откуда получены копии (%1). Она оставлена как есть; ничего не синхронизируется, пока её нельзя прочитать.</translation>
    </message>
    <message>
        <source>found another computer going by this computer&apos;s installation id (a copied settings folder or a cloned computer); this computer took a new one</source>
        <translation>нашёл другой компьютер с идентификатором установки этого компьютера (скопированная папка настроек или клонированный компьютер); этот компьютер взял новый</translation>
    </message>
    <message>
        <source>answers with the same installation id as %1 (a copied settings folder or a cloned computer); nothing of either is taken until one of them takes a new id</source>
        <translation>отвечает с тем же идентификатором установки, что и %1 (скопированная папка настроек или клонированный компьютер); ничего не берётся ни от одного из них, пока один не возьмёт новый идентификатор</translation>
    </message>
    <message>
        <source>is this computer; it is not asked</source>
        <translation>это этот компьютер; к нему не обращаются</translation>
    </message>
    <message>
        <source>Remove the versions kept aside?</source>
        <translation>Удалить отложенные версии?</translation>
    </message>
    <message>
        <source>Remove the %1 versions replaced by newer ones and kept aside on this computer? This frees %2 Mb; they cannot be brought back.</source>
        <translation>Удалить версии, заменённые более новыми и отложенные на этом компьютере (%1)? Это освободит %2 Мб; вернуть их будет нельзя.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>... и ещё %1</translation>
    </message>
    <message>
        <source>waits for room on the disk: taking it would leave less than the %1 Mb kept free for recordings (%2 Mb free)</source>
        <translation>ждёт места на диске: после него осталось бы меньше %1 Мб, оставляемых свободными для записей (свободно %2 Мб)</translation>
    </message>
    <message>
        <source>its file lists are longer than a pass takes (at the list of %1): none was taken; they are asked again after the wait between passes</source>
        <translation>его списки файлов длиннее, чем принимается за один проход (на списке %1): ни один не принят; они будут запрошены снова после паузы между проходами</translation>
    </message>
    <message>
        <source>its file list of %1 does not go on: a page did not start where the one before ended; none was taken; it is asked again after the wait between passes</source>
        <translation>его список файлов %1 не продвигается: страница не началась там, где закончилась предыдущая; ничего не принято; список будет запрошен снова после паузы между проходами</translation>
    </message>
</context>
<context>
    <name>NetworkSync</name>
    <message>
        <source>Network sync cannot read its record of where the copies came from, and syncs nothing until it can: %1</source>
        <translation>Сетевая синхронизация не может прочитать запись о том, откуда пришли копии, и ничего не синхронизирует, пока не сможет: %1</translation>
    </message>
    <message>
        <source>Network sync cannot write %1: %2</source>
        <translation>Сетевая синхронизация не может записать %1: %2</translation>
    </message>
    <message>
        <source>Network sync cannot remove %1</source>
        <translation>Сетевая синхронизация не может удалить %1</translation>
    </message>
    <message>
        <source>Network sync removes the versions kept aside in %1 to leave room on the disk</source>
        <translation>Сетевая синхронизация удаляет версии, отложенные в %1, чтобы оставить место на диске</translation>
    </message>
    <message>
        <source>Network sync could not keep a change made to %1 while it was replaced: it lies only in %2</source>
        <translation>Сетевой синхронизации не удалось сохранить изменение, сделанное в %1 во время его замены: оно лежит только в %2</translation>
    </message>
    <message>
        <source>Network sync cannot keep %1 beside its record&apos;s version as %2</source>
        <translation>Сетевая синхронизация не может сохранить %1 рядом с версией его записи как %2</translation>
    </message>
    <message>
        <source>Network sync cannot listen on UDP port %1 and finds no computers: %2</source>
        <translation>Сетевая синхронизация не может слушать UDP-порт %1 и не находит компьютеры: %2</translation>
    </message>
    <message>
        <source>Network sync: %1 goes by this computer&apos;s id</source>
        <translation>Сетевая синхронизация: %1 использует идентификатор установки этого компьютера</translation>
    </message>
    <message>
        <source>Network sync: %1 and %2 go by one installation id</source>
        <translation>Сетевая синхронизация: %1 и %2 используют один идентификатор установки</translation>
    </message>
    <message>
        <source>Network sync: the file list of %1 from %2 is longer than a pass takes</source>
        <translation>Сетевая синхронизация: список файлов %1 от %2 длиннее, чем принимается за один проход</translation>
    </message>
    <message>
        <source>Network sync: the file list of %1 from %2 does not go on from one page to the next</source>
        <translation>Сетевая синхронизация: список файлов %1 от %2 не продолжается от одной страницы к следующей</translation>
    </message>
    <message>
        <source>Network sync: %2 gives no file list of %1; none of its files are taken until it does</source>
        <translation>Сетевая синхронизация: %2 не выдаёт список файлов %1; ни один его файл не берётся, пока список не придёт</translation>
    </message>
</context>
</TS>
