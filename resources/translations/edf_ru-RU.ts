<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>EDFReader</name>
    <message>
        <source>The recording %1 was not closed properly (the program stopped while recording): its %2 complete data records are read with the marks its annotation file %3 kept for them, anything after them is lost.</source>
        <translation>Запись %1 не была закрыта как следует (программа остановилась во время записи): прочитаны её полные записи данных (%2) вместе с отметками, которые сохранил для них её файл аннотаций %3, всё после них потеряно.</translation>
    </message>
    <message>
        <source>The annotation file %2 of the recording %1 was not closed properly: the marks of its %3 complete records are read, anything after them is lost.</source>
        <translation>Файл аннотаций %2 записи %1 не был закрыт как следует: прочитаны отметки его полных записей (%3), всё после них потеряно.</translation>
    </message>
    <message>
        <source>The annotation file %2 of the recording %1 is cut short: the marks of %3 of its %4 records are read, the rest is missing.</source>
        <translation>Файл аннотаций %2 записи %1 обрезан: прочитаны отметки %3 из %4 его записей, остальное отсутствует.</translation>
    </message>
    <message>
        <source>The annotation file %2 of the recording %1 holds more data than its header declares: the marks of its %3 records are read, the %4 bytes that follow them are left out.</source>
        <translation>Файл аннотаций %2 записи %1 содержит больше данных, чем объявлено в заголовке: прочитаны отметки его записей (%3), следующие за ними байты (%4) пропущены.</translation>
    </message>
    <message>
        <source>The annotation file %2 of the recording %1 is damaged in its record %3: what could not be read of its marks is left out.</source>
        <translation>Файл аннотаций %2 записи %1 повреждён в его записи %3: то, что не удалось прочитать из его отметок, пропущено.</translation>
    </message>
    <message>
        <source>The annotation file %2 of the recording %1 is damaged in %3 of its records (%4): what could not be read of their marks is left out.</source>
        <translation>Файл аннотаций %2 записи %1 повреждён в записях (%3: %4): то, что не удалось прочитать из их отметок, пропущено.</translation>
    </message>
    <message>
        <source>%1 lies beside the recording %2 as its annotation file would, but the recording does not name it and %3: its marks are not read with the recording.</source>
        <translation>%1 лежит рядом с записью %2 под именем её файла аннотаций, но запись его не называет, и %3: его отметки не читаются вместе с записью.</translation>
    </message>
    <message>
        <source>The recording %1 holds nothing but zero bytes in %2 data records (%3), which were never written: they have no samples and no annotations.</source>
        <translation>В записи %1 записи данных (%2: %3) состоят из одних нулевых байтов: они так и не были записаны, в них нет ни отсчётов, ни аннотаций.</translation>
    </message>
    <message>
        <source>The recording %1 holds nothing but zero bytes in data record %2, which was never written: it has no samples and no annotations.</source>
        <translation>В записи %1 запись данных %2 состоит из одних нулевых байтов: она так и не была записана, в ней нет ни отсчётов, ни аннотаций.</translation>
    </message>
    <message>
        <source>The recording %1 is cut short: %2 of %3 data records are complete and read, the rest is missing.</source>
        <translation>Запись %1 обрезана: прочитаны полные записи данных, %2 из %3; остальных нет.</translation>
    </message>
    <message>
        <source>The recording %1 holds more data than its header declares: its %2 data records are read, the %3 bytes that follow them are left out.</source>
        <translation>Запись %1 содержит больше данных, чем объявлено в заголовке: прочитаны её записи данных (%2), следующие за ними байты (%3) пропущены.</translation>
    </message>
    <message>
        <source>The recording %1 was not closed properly (the program stopped while recording): its %2 complete data records are read, anything after them is lost.</source>
        <translation>Запись %1 не была закрыта как следует (программа остановилась во время записи): прочитаны её полные записи данных (%2), всё после них потеряно.</translation>
    </message>
    <message>
        <source>The recording %1 has a damaged annotation list in data record %2: its samples are read, what could not be read of its annotations is left out.</source>
        <translation>В записи %1 повреждён список аннотаций записи данных %2: её отсчёты прочитаны, то, что не удалось прочитать из её аннотаций, пропущено.</translation>
    </message>
    <message>
        <source>The recording %1 has damaged annotation lists in %2 data records (%3): their samples are read, what could not be read of their annotations is left out.</source>
        <translation>В записи %1 повреждены списки аннотаций записей данных (%2: %3): их отсчёты прочитаны, то, что не удалось прочитать из их аннотаций, пропущено.</translation>
    </message>
    <message>
        <source>The recording %1 is marked as EDF+ but has no annotation signal: it is read as a plain EDF file, without annotations.</source>
        <translation>Запись %1 помечена как EDF+, но в ней нет сигнала аннотаций: она прочитана как обычный файл EDF, без аннотаций.</translation>
    </message>
    <message>
        <source>The recording %1 is marked as BDF+ but has no annotation signal: it is read as a plain BDF file, without annotations.</source>
        <translation>Запись %1 помечена как BDF+, но в ней нет сигнала аннотаций: она прочитана как обычный файл BDF, без аннотаций.</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Гц</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Каналы</translation>
    </message>
    <message>
        <source>Sampling rate</source>
        <translation>Частота дискретизации</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Испытуемый</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>Время начала</translation>
    </message>
    <message>
        <source>The annotations of %1 that its data records had no room for, in %2, could not be read: %3</source>
        <translation>Аннотации %1, для которых не нашлось места в его записях данных, в %2, не удалось прочитать: %3</translation>
    </message>
    <message>
        <source>The recording %1 names the annotation file %2, which holds the annotations its data records had no room for, but it is missing: they are not read.</source>
        <translation>Запись %1 указывает файл аннотаций %2 с аннотациями, для которых не нашлось места в её записях данных, но его нет: они не прочитаны.</translation>
    </message>
    <message>
        <source>The recording %1 names the annotation file %2, but %3: it is another record&apos;s, and its marks are not read with the recording.</source>
        <translation>Запись %1 указывает файл аннотаций %2, но %3: это файл другой записи, и его отметки не читаются вместе с записью.</translation>
    </message>
    <message>
        <source>The recording %1 names the annotation file %2, but that file holds samples: it is a recording of its own and is not read with it.</source>
        <translation>Запись %1 указывает файл аннотаций %2, но в нём есть отсчёты: это отдельная запись, и она не читается вместе с ней.</translation>
    </message>
</context>
<context>
    <name>EDFWriter</name>
    <message>
        <source>A sampling rate of %1 Hz cannot be recorded: no data record of 1 to %2 s holds a whole number of samples.</source>
        <translation>Частоту дискретизации %1 Гц записать нельзя: ни одна запись данных длительностью от 1 до %2 с не вмещает целого числа отсчётов.</translation>
    </message>
    <message>
        <source>Channel %1 cannot be recorded: its range %2 to %3 %4 does not fit the 8 characters of the file header.</source>
        <translation>Канал %1 записать нельзя: его диапазон от %2 до %3 %4 не умещается в 8 символов заголовка файла.</translation>
    </message>
    <message>
        <source>A data record of %1 bytes exceeds the limit of %2 bytes of the format.</source>
        <translation>Запись данных в %1 байт превышает предел формата в %2 байт.</translation>
    </message>
    <message>
        <source>The file %1 is finished; it is not opened again, so it is not overwritten.</source>
        <translation>Файл %1 уже завершён; повторно он не открывается, чтобы не быть перезаписанным.</translation>
    </message>
    <message>
        <source>Cannot record to %1: %2</source>
        <translation>Не удалось записать в %1: %2</translation>
    </message>
    <message>
        <source>%1 ended before its first complete data record: its %2 samples per channel were padded with zeros to one record of %3 s.</source>
        <translation>Запись %1 закончилась до первой полной записи данных: её отсчёты (%2 на канал) дополнены нулями до одной записи длительностью %3 с.</translation>
    </message>
    <message>
        <source>%1 of the annotations could not be written to %2: its annotation signals had no room left for them.</source>
        <translation>Не удалось записать аннотации в %2 (%1): в сигналах аннотаций не осталось для них места.</translation>
    </message>
    <message>
        <source>Not every data record could be written to %1.</source>
        <translation>Не все записи данных удалось записать в %1.</translation>
    </message>
    <message>
        <source>Cannot close the file %1: %2</source>
        <translation>Не удалось закрыть файл %1: %2</translation>
    </message>
    <message>
        <source>Cannot create the file %1: %2</source>
        <translation>Не удалось создать файл %1: %2</translation>
    </message>
    <message>
        <source>Cannot open the file %1: %2</source>
        <translation>Не удалось открыть файл %1: %2</translation>
    </message>
    <message>
        <source>The file %1 is not being recorded.</source>
        <translation>Файл %1 не записывается.</translation>
    </message>
    <message>
        <source>%1 did not take it: %2</source>
        <translation>%1 не принял её: %2</translation>
    </message>
    <message>
        <source>The annotation &quot;%1&quot; at %2 s was not recorded: %3</source>
        <translation>Аннотация «%1» на %2 с не записана: %3</translation>
    </message>
    <message>
        <source>%1 could not be written to.</source>
        <translation>В %1 не удалось записать.</translation>
    </message>
    <message>
        <source>The mark &quot;%1&quot; at %2 s was not recorded: %3</source>
        <translation>Метка «%1» на %2 с не записана: %3</translation>
    </message>
    <message>
        <source>The samples of data record %1 of %2 could not be written.</source>
        <translation>Отсчёты записи данных %1 файла %2 не удалось записать.</translation>
    </message>
    <message>
        <source>%1 could not take the mark at its close: %2</source>
        <translation>%1 не смог принять метку при закрытии: %2</translation>
    </message>
    <message>
        <source>%1 could not take every mark at its close: %2</source>
        <translation>%1 не смог принять все метки при закрытии: %2</translation>
    </message>
    <message>
        <source>The mark was made after the end of %1.</source>
        <translation>Метка поставлена после конца записи %1.</translation>
    </message>
    <message>
        <source>Data record %1 of %2 has no room left for an annotation: it goes into %3, which the recording names and which is read with it.</source>
        <translation>В записи данных %1 файла %2 не осталось места для аннотации: она записывается в %3, который назван в записи и читается вместе с ней.</translation>
    </message>
    <message>
        <source>Annotations of %1 that its data records had no room for (%2) are in %3, which the recording names and which is read with it.</source>
        <translation>Аннотации %1, для которых не нашлось места в её записях данных (%2), находятся в %3, который назван в записи и читается вместе с ней.</translation>
    </message>
</context>
<context>
    <name>EdfHandleLayer</name>
    <message>
        <source>the header is cut short: the file ends after %1 of its first 256 bytes</source>
        <translation>заголовок обрезан: файл кончается после %1 из первых 256 байт</translation>
    </message>
    <message>
        <source>%1 Reason: %2.</source>
        <translation>%1 Причина: %2.</translation>
    </message>
    <message>
        <source>the version field is neither EDF nor BDF</source>
        <translation>поле версии не соответствует ни EDF, ни BDF</translation>
    </message>
    <message>
        <source>the start date is not valid</source>
        <translation>неверная дата начала</translation>
    </message>
    <message>
        <source>the start time is not valid</source>
        <translation>неверное время начала</translation>
    </message>
    <message>
        <source>the number of signals is not valid</source>
        <translation>неверное число сигналов</translation>
    </message>
    <message>
        <source>the header length does not match the number of signals</source>
        <translation>длина заголовка не соответствует числу сигналов</translation>
    </message>
    <message>
        <source>the reserved field names no known format</source>
        <translation>зарезервированное поле не называет известный формат</translation>
    </message>
    <message>
        <source>the number of data records is not valid</source>
        <translation>неверное число записей данных</translation>
    </message>
    <message>
        <source>the data record duration is not valid</source>
        <translation>неверная длительность записи данных</translation>
    </message>
    <message>
        <source>the data record duration is zero</source>
        <translation>длительность записи данных равна нулю</translation>
    </message>
    <message>
        <source>signal %1 has an invalid label</source>
        <translation>у сигнала %1 неверная метка</translation>
    </message>
    <message>
        <source>signal %1 has an invalid transducer type</source>
        <translation>у сигнала %1 неверный тип датчика</translation>
    </message>
    <message>
        <source>signal %1 has an invalid physical dimension</source>
        <translation>у сигнала %1 неверная единица измерения</translation>
    </message>
    <message>
        <source>signal %1 has an invalid physical minimum</source>
        <translation>у сигнала %1 неверный физический минимум</translation>
    </message>
    <message>
        <source>signal %1 has an invalid physical maximum</source>
        <translation>у сигнала %1 неверный физический максимум</translation>
    </message>
    <message>
        <source>signal %1 has equal physical minimum and maximum</source>
        <translation>у сигнала %1 физические минимум и максимум равны</translation>
    </message>
    <message>
        <source>signal %1 has an invalid digital minimum</source>
        <translation>у сигнала %1 неверный цифровой минимум</translation>
    </message>
    <message>
        <source>signal %1 has an invalid digital maximum</source>
        <translation>у сигнала %1 неверный цифровой максимум</translation>
    </message>
    <message>
        <source>signal %1 has an invalid prefiltering field</source>
        <translation>у сигнала %1 неверное поле предварительной фильтрации</translation>
    </message>
    <message>
        <source>signal %1 has an invalid number of samples per data record</source>
        <translation>у сигнала %1 неверное число отсчётов в записи данных</translation>
    </message>
    <message>
        <source>signal %1 makes the data record too large</source>
        <translation>сигнал %1 делает запись данных слишком большой</translation>
    </message>
    <message>
        <source>signal %1 has an invalid reserved field</source>
        <translation>у сигнала %1 неверное зарезервированное поле</translation>
    </message>
    <message>
        <source>the patient field does not follow EDF+</source>
        <translation>поле пациента не соответствует EDF+</translation>
    </message>
    <message>
        <source>the recording field does not follow EDF+</source>
        <translation>поле записи не соответствует EDF+</translation>
    </message>
    <message>
        <source>the file size leaves no complete data record</source>
        <translation>по размеру файла в нём нет ни одной полной записи данных</translation>
    </message>
    <message>
        <source>the file size cannot be read</source>
        <translation>не удалось узнать размер файла</translation>
    </message>
    <message>
        <source>the annotation list of data record %1 is damaged</source>
        <translation>список аннотаций записи данных %1 повреждён</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the label of signal %1</source>
        <translation>заголовок обрезан: файл кончается на метке сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the transducer type of signal %1</source>
        <translation>заголовок обрезан: файл кончается на типе датчика сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the physical dimension of signal %1</source>
        <translation>заголовок обрезан: файл кончается на единице измерения сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the physical minimum of signal %1</source>
        <translation>заголовок обрезан: файл кончается на физическом минимуме сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the physical maximum of signal %1</source>
        <translation>заголовок обрезан: файл кончается на физическом максимуме сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the digital minimum of signal %1</source>
        <translation>заголовок обрезан: файл кончается на цифровом минимуме сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the digital maximum of signal %1</source>
        <translation>заголовок обрезан: файл кончается на цифровом максимуме сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the prefiltering field of signal %1</source>
        <translation>заголовок обрезан: файл кончается на поле предварительной фильтрации сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the number of samples per data record of signal %1</source>
        <translation>заголовок обрезан: файл кончается на числе отсчётов в записи данных сигнала %1</translation>
    </message>
    <message>
        <source>the header is cut short: the file ends in the reserved field of signal %1</source>
        <translation>заголовок обрезан: файл кончается на зарезервированном поле сигнала %1</translation>
    </message>
    <message>
        <source>signal %1 has a number of samples per data record that does not fit the data records in the file</source>
        <translation>у сигнала %1 число отсчётов в записи данных не соответствует записям данных в файле</translation>
    </message>
    <message>
        <source>one of the first %1 signals has a number of samples per data record that does not fit the data records in the file</source>
        <translation>у одного из первых сигналов (%1) число отсчётов в записи данных не соответствует записям данных в файле</translation>
    </message>
    <message>
        <source>the numbers of samples per data record do not fit the data records in the file, which are %1 bytes long</source>
        <translation>числа отсчётов в записи данных не соответствуют записям данных в файле, длина которых %1 байт</translation>
    </message>
    <message>
        <source>No error.</source>
        <translation>Ошибок нет.</translation>
    </message>
    <message>
        <source>Out of memory, invalid handle or argument, or a failed read or write.</source>
        <translation>Нехватка памяти, неверный дескриптор или аргумент либо сбой чтения или записи.</translation>
    </message>
    <message>
        <source>The file could not be opened or created.</source>
        <translation>Не удалось открыть или создать файл.</translation>
    </message>
    <message>
        <source>The file is not a valid EDF or BDF file.</source>
        <translation>Файл не является корректным файлом EDF или BDF.</translation>
    </message>
    <message>
        <source>Too many EDF and BDF files are open.</source>
        <translation>Открыто слишком много файлов EDF и BDF.</translation>
    </message>
    <message>
        <source>The file header could not be read.</source>
        <translation>Не удалось прочитать заголовок файла.</translation>
    </message>
    <message>
        <source>The file is already open.</source>
        <translation>Файл уже открыт.</translation>
    </message>
    <message>
        <source>Only EDF+ and BDF+ files can be written.</source>
        <translation>Записывать можно только файлы EDF+ и BDF+.</translation>
    </message>
    <message>
        <source>Invalid number of signals.</source>
        <translation>Недопустимое число сигналов.</translation>
    </message>
    <message>
        <source>Discontinuous EDF+D and BDF+D files are not supported.</source>
        <translation>Прерывистые файлы EDF+D и BDF+D не поддерживаются.</translation>
    </message>
    <message>
        <source>Invalid annotation reading mode.</source>
        <translation>Недопустимый режим чтения аннотаций.</translation>
    </message>
    <message>
        <source>A signal has no samples per data record.</source>
        <translation>У сигнала нет отсчётов в записи данных.</translation>
    </message>
    <message>
        <source>A signal's digital maximum equals its digital minimum.</source>
        <translation>Цифровой максимум сигнала равен его цифровому минимуму.</translation>
    </message>
    <message>
        <source>A signal's digital maximum is below its digital minimum.</source>
        <translation>Цифровой максимум сигнала меньше его цифрового минимума.</translation>
    </message>
    <message>
        <source>A signal's physical maximum equals its physical minimum.</source>
        <translation>Физический максимум сигнала равен его физическому минимуму.</translation>
    </message>
    <message>
        <source>A data record would be too large.</source>
        <translation>Запись данных получилась бы слишком большой.</translation>
    </message>
    <message>
        <source>Unknown EDF error.</source>
        <translation>Неизвестная ошибка EDF.</translation>
    </message>
    <message>
        <source>The annotation file beside the recording has reached its size limit.</source>
        <translation>Файл аннотаций рядом с записью достиг предельного размера.</translation>
    </message>
    <message>
        <source>The annotation is longer than 4096 bytes.</source>
        <translation>Аннотация длиннее 4096 байт.</translation>
    </message>
    <message>
        <source>The data record has no room left for the annotation, and the name of the annotation file beside the recording is another file&apos;s, which is not overwritten.</source>
        <translation>В записи данных не осталось места для аннотации, а имя файла аннотаций рядом с записью занято другим файлом, который не перезаписывается.</translation>
    </message>
</context>
<context>
    <name>EdfAnnotationFile</name>
    <message>
        <source>it holds samples: it is a recording of its own</source>
        <translation>он содержит отсчёты: это отдельная запись</translation>
    </message>
    <message>
        <source>it is not of the recording&apos;s kind (EDF+ or BDF+)</source>
        <translation>он не того же вида (EDF+ или BDF+), что запись</translation>
    </message>
    <message>
        <source>it starts at another time than the recording</source>
        <translation>он начинается в другое время, чем запись</translation>
    </message>
    <message>
        <source>it names another patient than the recording</source>
        <translation>в нём указан другой пациент, чем в записи</translation>
    </message>
    <message>
        <source>its recording field is not the recording&apos;s</source>
        <translation>его поле сведений о записи не совпадает с полем записи</translation>
    </message>
    <message>
        <source>it holds marks outside the recording&apos;s time</source>
        <translation>в нём есть отметки вне времени записи</translation>
    </message>
    <message>
        <source>%1 was renamed to %2, but its annotation file %3 could not follow it, nor could it get its name back.</source>
        <translation>%1 переименован в %2, но его файл аннотаций %3 не удалось переименовать вслед за ним, и вернуть прежнее имя тоже не удалось.</translation>
    </message>
</context>
</TS>
