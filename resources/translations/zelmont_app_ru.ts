<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AddPlotDialog</name>
    <message>
        <source>Add new custom plot</source>
        <translation>Добавить новый график</translation>
    </message>
    <message>
        <source>Plot settings</source>
        <translation>Параметры графика</translation>
    </message>
    <message>
        <source>Values plot</source>
        <translation>График значений</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Заголовок</translation>
    </message>
    <message>
        <source>Legend</source>
        <translation>Легенда</translation>
    </message>
    <message>
        <source>Axis settings</source>
        <translation>Параметры осей</translation>
    </message>
    <message>
        <source>Time, ms</source>
        <translation>Время, мс</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>X axis name</source>
        <translation>Подпись оси X</translation>
    </message>
    <message>
        <source>Y axis name</source>
        <translation>Подпись оси Y</translation>
    </message>
    <message>
        <source>Store points</source>
        <translation>Хранить точек</translation>
    </message>
    <message>
        <source>Visible points</source>
        <translation>Видимых точек</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number of 0 or more.</source>
        <translation>&quot;%1&quot; не является целым числом от 0 и больше.</translation>
    </message>
</context>
<context>
    <name>AutoQueueRun</name>
    <message>
        <source>The gateway link did not come up: the queue was not sent</source>
        <translation>Связь со шлюзом не установилась: очередь не отправлена</translation>
    </message>
    <message>
        <source>The gateway did not confirm every command of the queue</source>
        <translation>Шлюз подтвердил не все команды очереди</translation>
    </message>
    <message>
        <source>The queue could not be sent</source>
        <translation>Не удалось отправить очередь</translation>
    </message>
    <message>
        <source>The queue run ended without completing: a reply did not come or the run was stopped</source>
        <translation>Отправка очереди не завершена: ответ не пришёл или отправка остановлена</translation>
    </message>
    <message>
        <source>A command of the queue was not sent: message 0x%1</source>
        <translation>Команда очереди не отправлена: сообщение 0x%1</translation>
    </message>
</context>
<context>
    <name>CTarSerializer</name>
    <message>
        <source>Failed to create device profile %1 (%2)</source>
        <translation>Не удалось создать профиль устройств %1 (%2)</translation>
    </message>
    <message>
        <source>Failed to open resource file %1 (%2)</source>
        <translation>Не удалось открыть файл ресурсов %1 (%2)</translation>
    </message>
    <message>
        <source>Failed to write profile %1 (%2)</source>
        <translation>Не удалось записать профиль %1 (%2)</translation>
    </message>
    <message>
        <source>name too long for the archive</source>
        <translation>имя слишком длинное для архива</translation>
    </message>
    <message>
        <source>Device profile saved successfully to %1</source>
        <translation>Профиль устройств сохранён в %1</translation>
    </message>
    <message>
        <source>Failed to open device profile %1 (%2)</source>
        <translation>Не удалось открыть профиль устройств %1 (%2)</translation>
    </message>
    <message>
        <source>Device profile %1 is not usable: %2</source>
        <translation>Профиль устройств %1 непригоден: %2</translation>
    </message>
    <message>
        <source>the archive is truncated</source>
        <translation>архив обрезан</translation>
    </message>
    <message>
        <source>member %1 is outside the profile folders</source>
        <translation>элемент %1 лежит вне папок профиля</translation>
    </message>
    <message>
        <source>member %1 is not a regular file</source>
        <translation>элемент %1 не является обычным файлом</translation>
    </message>
    <message>
        <source>member %1 is not a map or device file</source>
        <translation>элемент %1 не является файлом карты или устройства</translation>
    </message>
    <message>
        <source>member %1 is too large</source>
        <translation>элемент %1 слишком велик</translation>
    </message>
    <message>
        <source>it has more than %1 members</source>
        <translation>в нём больше %1 элементов</translation>
    </message>
    <message>
        <source>it holds no map or device file</source>
        <translation>в нём нет файлов карты или устройств</translation>
    </message>
    <message>
        <source>Failed to create resource file %1 (%2)</source>
        <translation>Не удалось создать файл ресурсов %1 (%2)</translation>
    </message>
    <message>
        <source>no folder</source>
        <translation>нет папки</translation>
    </message>
    <message>
        <source>Failed to write resource file %1 (%2)</source>
        <translation>Не удалось записать файл ресурсов %1 (%2)</translation>
    </message>
    <message>
        <source>Device profile loaded successfully (%1 files total)</source>
        <translation>Профиль устройств загружен (всего файлов: %1)</translation>
    </message>
    <message>
        <source>its files together are larger than %1 bytes</source>
        <translation>его файлы вместе больше %1 байт</translation>
    </message>
</context>
<context>
    <name>CmdRepeatDockWidget</name>
    <message>
        <source>To Queue</source>
        <translation>В очередь</translation>
    </message>
    <message>
        <source>Add command to queue</source>
        <translation>Добавить команду в очередь</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Повтор</translation>
    </message>
    <message>
        <source>Send command to server</source>
        <translation>Отправить команду на сервер</translation>
    </message>
    <message>
        <source>Schedule is empty - nothing to send.</source>
        <translation>Расписание пусто - отправлять нечего.</translation>
    </message>
    <message>
        <source>You try to send DATAIN, not COMMAND. Nothing has done.</source>
        <translation>Вы пытаетесь отправить DATAIN, а не COMMAND. Ничего не сделано.</translation>
    </message>
</context>
<context>
    <name>CmdTreeDockWidget</name>
    <message>
        <source>Remove all filters</source>
        <translation>Снять все фильтры</translation>
    </message>
    <message>
        <source>Enter filter expression</source>
        <translation>Введите выражение фильтра</translation>
    </message>
    <message>
        <source>Hide telemetry</source>
        <translation>Скрыть телеметрию</translation>
    </message>
    <message>
        <source>Hide telemetry messages, show only commands</source>
        <translation>Скрыть сообщения телеметрии, показывать только команды</translation>
    </message>
    <message>
        <source>Filter unknown</source>
        <translation>Отсеять неизвестные</translation>
    </message>
    <message>
        <source>Reject messages from unrecognized devices</source>
        <translation>Не принимать сообщения от нераспознанных устройств</translation>
    </message>
    <message>
        <source>Select packet</source>
        <translation>Выберите пакет</translation>
    </message>
    <message>
        <source>All on</source>
        <translation>Включить все</translation>
    </message>
    <message>
        <source>All off</source>
        <translation>Выключить все</translation>
    </message>
    <message>
        <source>Collapse all</source>
        <translation>Свернуть все</translation>
    </message>
    <message>
        <source>Expand all</source>
        <translation>Развернуть все</translation>
    </message>
    <message>
        <source>Expand 1</source>
        <translation>Развернуть 1</translation>
    </message>
    <message>
        <source>Expand 2</source>
        <translation>Развернуть 2</translation>
    </message>
</context>
<context>
    <name>CommandSchedule</name>
    <message>
        <source>Send Schedule</source>
        <translation>Отправить расписание</translation>
    </message>
    <message>
        <source>Schedule is empty - nothing to save</source>
        <translation>Расписание пусто - сохранять нечего</translation>
    </message>
    <message>
        <source>Save table to file</source>
        <translation>Сохранить таблицу в файл</translation>
    </message>
    <message>
        <source>Telbus Queue (*%1);;Telbus Binary Queue (*%2)</source>
        <translation>Очередь Telbus (*%1);;Двоичная очередь Telbus (*%2)</translation>
    </message>
    <message>
        <source>Save table to file...</source>
        <translation>Сохранить таблицу в файл...</translation>
    </message>
    <message>
        <source>File saved successfully.</source>
        <translation>Файл сохранён.</translation>
    </message>
    <message>
        <source> Warning: empty file!</source>
        <translation> Внимание: файл пуст!</translation>
    </message>
    <message>
        <source> Warning: File write failed!</source>
        <translation> Внимание: запись в файл не удалась!</translation>
    </message>
    <message>
        <source>CommandSchedule: BoardAddress &quot;%1&quot; is not an address; %2 is kept</source>
        <translation>CommandSchedule: BoardAddress &quot;%1&quot; не является адресом; остаётся %2</translation>
    </message>
    <message>
        <source>CommandSchedule: SchedulerTimeShiftSec &quot;%1&quot; is not a number; not changed</source>
        <translation>CommandSchedule: SchedulerTimeShiftSec &quot;%1&quot; не является числом; не изменено</translation>
    </message>
    <message>
        <source>schedule</source>
        <translation>расписания</translation>
    </message>
    <message>
        <source>The schedule image of %1 bytes does not fit one message (at most %2)</source>
        <translation>Образ расписания размером %1 байт не помещается в одно сообщение (не больше %2)</translation>
    </message>
</context>
<context>
    <name>CompletedSaveName</name>
    <message>
        <source>%1 already exists. Replace it?</source>
        <translation>%1 уже существует. Заменить?</translation>
    </message>
    <message>
        <source>A file name needs more than its ending</source>
        <translation>Имя файла должно содержать больше, чем расширение</translation>
    </message>
</context>
<context>
    <name>ControlCenterApp</name>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>File with queue wasn&apos;t loaded: </source>
        <translation>Файл очереди не загружен: </translation>
    </message>
    <message>
        <source>The queue is switched off (EnableQueue): replies to its commands are not matched, so a command that waits for one fails the run</source>
        <translation>Очередь выключена (EnableQueue): ответы на её команды не сопоставляются, поэтому команда, ожидающая ответа, провалит отправку</translation>
    </message>
    <message>
        <source>zelmont_app: no display found (DISPLAY and WAYLAND_DISPLAY are not set); to run without a window give DisableGUI 1 on the command line or in resources/telbus_config.xml</source>
        <translation>zelmont_app: дисплей не найден (DISPLAY и WAYLAND_DISPLAY не заданы); чтобы работать без окна, задайте DisableGUI 1 в командной строке или в resources/telbus_config.xml</translation>
    </message>
</context>
<context>
    <name>CreateDockWidgetDialog</name>
    <message>
        <source>Object name:</source>
        <translation>Имя объекта:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Расположение:</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Сверху</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Слева</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Справа</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>Снизу</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>New panel setup</source>
        <translation>Настройка новой панели</translation>
    </message>
</context>
<context>
    <name>DateTimeEditDelegate</name>
    <message>
        <source>Time in UTC</source>
        <translation>Время в UTC</translation>
    </message>
</context>
<context>
    <name>ForTimeTWidget</name>
    <message>
        <source>Set time when sending</source>
        <translation>Подставлять время при отправке</translation>
    </message>
</context>
<context>
    <name>GadgetsMaster</name>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation>Не удалось открыть файл %1</translation>
    </message>
    <message>
        <source>Error: Failed to parse file </source>
        <translation>Ошибка: не удалось разобрать файл </translation>
    </message>
    <message>
        <source>Error: Cannot read file </source>
        <translation>Ошибка: не удаётся прочитать файл </translation>
    </message>
</context>
<context>
    <name>InstrumentRackDockWidget</name>
    <message>
        <source>Disable</source>
        <translation>Выключить</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Add new custom plot</source>
        <translation>Добавить новый график</translation>
    </message>
    <message>
        <source>field %1 not found in %2</source>
        <translation>поле %1 не найдено в %2</translation>
    </message>
    <message>
        <source>%1: %2 - %3</source>
        <translation>%1: %2 - %3</translation>
    </message>
    <message>
        <source>Can&apos;t find message %1 for device %2. Maybe invalid satellite device map.</source>
        <translation>Не найдено сообщение %1 для устройства %2. Возможно, неверна карта устройств спутника.</translation>
    </message>
    <message>
        <source>Can&apos;t find field %1 in message %2 for device %3. Maybe invalid satellite device map.</source>
        <translation>Не найдено поле %1 в сообщении %2 для устройства %3. Возможно, неверна карта устройств спутника.</translation>
    </message>
    <message>
        <source>New command button</source>
        <translation>Новая кнопка команды</translation>
    </message>
    <message>
        <source>Command name:</source>
        <translation>Имя команды:</translation>
    </message>
    <message>
        <source> - To watch</source>
        <translation> - В наблюдение</translation>
    </message>
    <message>
        <source>Remove Custom Plot element</source>
        <translation>Удалить график</translation>
    </message>
    <message>
        <source>Remove button</source>
        <translation>Удалить кнопку</translation>
    </message>
    <message>
        <source>Remove watch element</source>
        <translation>Удалить элемент наблюдения</translation>
    </message>
    <message>
        <source>Save instrumental rack to file</source>
        <translation>Сохранить приборную стойку в файл</translation>
    </message>
    <message>
        <source>Zelmont instrument rack (*.zir)</source>
        <translation>Приборная стойка Zelmont (*.zir)</translation>
    </message>
    <message>
        <source>The rack could not be saved to %1; it stays marked as changed.</source>
        <translation>Не удалось сохранить стойку в %1; она остаётся отмеченной как изменённая.</translation>
    </message>
    <message>
        <source>The rack could not be saved to %1: its file name takes %2 bytes, more than %3; it stays marked as changed.</source>
        <translation>Не удалось сохранить стойку в %1: имя файла занимает %2 байт, больше %3; она остаётся отмеченной как изменённая.</translation>
    </message>
</context>
<context>
    <name>LineEditDelegate</name>
    <message>
        <source>User text notes for the packet</source>
        <translation>Текстовые заметки к пакету</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zelmont Application v.%1  [%2 : %3]</source>
        <translation>Zelmont Application v.%1  [%2 : %3]</translation>
    </message>
    <message>
        <source>Application hot keys:</source>
        <translation>Горячие клавиши приложения:</translation>
    </message>
    <message>
        <source>   Tree tool:</source>
        <translation>   Дерево:</translation>
    </message>
    <message>
        <source>Right arrow</source>
        <translation>Стрелка вправо</translation>
    </message>
    <message>
        <source>place command to queue</source>
        <translation>поставить команду в очередь</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>send command directly to server</source>
        <translation>отправить команду прямо на сервер</translation>
    </message>
    <message>
        <source>Shift+Right arrow</source>
        <translation>Shift+Стрелка вправо</translation>
    </message>
    <message>
        <source>place command to schedule</source>
        <translation>поставить команду в расписание</translation>
    </message>
    <message>
        <source>   Field editor tool:</source>
        <translation>   Редактор полей:</translation>
    </message>
    <message>
        <source>update command in queue or schedule</source>
        <translation>обновить команду в очереди или расписании</translation>
    </message>
    <message>
        <source>   Queue tool:</source>
        <translation>   Очередь:</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>delete selected commands</source>
        <translation>удалить выбранные команды</translation>
    </message>
    <message>
        <source>send the first command from selection</source>
        <translation>отправить первую из выбранных команд</translation>
    </message>
    <message>
        <source>copy line to clipboard</source>
        <translation>копировать строку в буфер обмена</translation>
    </message>
    <message>
        <source>send command with no drop from table view</source>
        <translation>отправить команду, не убирая её из таблицы</translation>
    </message>
    <message>
        <source>move row upper</source>
        <translation>переместить строку выше</translation>
    </message>
    <message>
        <source>move row lower</source>
        <translation>переместить строку ниже</translation>
    </message>
    <message>
        <source>   Schedule tool:</source>
        <translation>   Расписание:</translation>
    </message>
    <message>
        <source>   History tool:</source>
        <translation>   История:</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Пробел</translation>
    </message>
    <message>
        <source>Enable/Disable history filling&quot;</source>
        <translation>включить/выключить заполнение истории</translation>
    </message>
    <message>
        <source>   Repeat command tool:</source>
        <translation>   Повтор команды:</translation>
    </message>
    <message>
        <source>send the last command</source>
        <translation>отправить последнюю команду</translation>
    </message>
    <message>
        <source>Zelmont Control Center 2.0

</source>
        <translation>Zelmont Control Center 2.0

</translation>
    </message>
    <message>
        <source>Zelmont Application
Version: %1</source>
        <translation>Zelmont Application
Версия: %1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Failed to open %1
%2</source>
        <translation>Не удалось открыть %1
%2</translation>
    </message>
    <message>
        <source>Error writing to %1
%2</source>
        <translation>Ошибка записи в %1
%2</translation>
    </message>
    <message>
        <source>Can&apos;t find default layout file %1
(%2)
If this is the first time you start application,
please create a new default layout file with 
&quot;File - Save layout&quot; menu.</source>
        <translation>Не найден файл компоновки по умолчанию %1
(%2)
Если приложение запущено впервые,
создайте новый файл компоновки по умолчанию
командой меню &quot;Файл - Сохранить компоновку&quot;.</translation>
    </message>
    <message>
        <source>Default layout file &quot;%1&quot; not found. Please save new layout or set another file in config.</source>
        <translation>Файл компоновки по умолчанию &quot;%1&quot; не найден. Сохраните новую компоновку или укажите другой файл в настройках.</translation>
    </message>
    <message>
        <source>Zelmont Application</source>
        <translation>Zelmont Application</translation>
    </message>
    <message>
        <source>Views</source>
        <translation>Панели</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>Open log...</source>
        <translation>Открыть журнал...</translation>
    </message>
    <message>
        <source>Open log by callsign...</source>
        <translation>Открыть журнал по позывному...</translation>
    </message>
    <message>
        <source>Save log as...</source>
        <translation>Сохранить журнал как...</translation>
    </message>
    <message>
        <source>Save layout...</source>
        <translation>Сохранить компоновку...</translation>
    </message>
    <message>
        <source>Load layout...</source>
        <translation>Загрузить компоновку...</translation>
    </message>
    <message>
        <source>Switch layout direction</source>
        <translation>Сменить направление компоновки</translation>
    </message>
    <message>
        <source>Load profile...</source>
        <translation>Загрузить профиль...</translation>
    </message>
    <message>
        <source>Save profile...</source>
        <translation>Сохранить профиль...</translation>
    </message>
    <message>
        <source>Parameters...</source>
        <translation>Параметры...</translation>
    </message>
    <message>
        <source>Update TLE</source>
        <translation>Обновить TLE</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Animated docks</source>
        <translation>Анимация панелей</translation>
    </message>
    <message>
        <source>Allow nested docks</source>
        <translation>Вложенные панели</translation>
    </message>
    <message>
        <source>Allow tabbed docks</source>
        <translation>Панели во вкладках</translation>
    </message>
    <message>
        <source>Force tabbed docks</source>
        <translation>Только вкладки</translation>
    </message>
    <message>
        <source>Vertical tabs</source>
        <translation>Вертикальные вкладки</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Окно</translation>
    </message>
    <message>
        <source>&amp;Utilities</source>
        <translation>&amp;Утилиты</translation>
    </message>
    <message>
        <source>Telbus firmware manager...</source>
        <translation>Менеджер прошивок Telbus...</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Hot keys...</source>
        <translation>Горячие клавиши...</translation>
    </message>
    <message>
        <source>About Qt...</source>
        <translation>О Qt...</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>О программе...</translation>
    </message>
    <message>
        <source>New instrument panel...</source>
        <translation>Новая приборная панель...</translation>
    </message>
    <message>
        <source>Destroy dock widget</source>
        <translation>Удалить панель</translation>
    </message>
    <message>
        <source>Command queue is DISABLED. All comands will be sent directly to satellite!</source>
        <translation>Очередь команд ВЫКЛЮЧЕНА. Все команды будут отправляться прямо на спутник!</translation>
    </message>
    <message>
        <source>Hot keys</source>
        <translation>Горячие клавиши</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Qt information</source>
        <translation>Сведения о Qt</translation>
    </message>
    <message>
        <source>Save layout</source>
        <translation>Сохранить компоновку</translation>
    </message>
    <message>
        <source>Load layout</source>
        <translation>Загрузить компоновку</translation>
    </message>
    <message>
        <source>Choose callsign</source>
        <translation>Выбор позывного</translation>
    </message>
    <message>
        <source>Found callsigns in log file:</source>
        <translation>Позывные в файле журнала:</translation>
    </message>
    <message>
        <source>Callsign</source>
        <translation>Позывной</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>rack</source>
        <translation>rack</translation>
    </message>
    <message>
        <source>New instrument panel</source>
        <translation>Новая приборная панель</translation>
    </message>
    <message>
        <source>The panel name is too long to be a file name: its file would take %1 bytes, more than %2: &quot;%3&quot;</source>
        <translation>Имя панели слишком длинное для имени файла: её файл занял бы %1 байт, больше %2: &quot;%3&quot;</translation>
    </message>
    <message>
        <source>The panel needs a name of its own that can stand as a file name (none of &lt;&gt;:&quot;/\|?*, no device name such as CON or NUL): &quot;%1&quot;</source>
        <translation>Панели нужно собственное имя, годное как имя файла (без &lt;&gt;:&quot;/\|?*, не имя устройства вроде CON или NUL): &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Failed to restore dock widget</source>
        <translation>Не удалось восстановить панель</translation>
    </message>
    <message>
        <source>
Do you want to save changes?
</source>
        <translation>
Сохранить изменения?
</translation>
    </message>
    <message>
        <source>Unsaved changes in plots</source>
        <translation>Несохранённые изменения в графиках</translation>
    </message>
    <message>
        <source>
Do you want to save changes before exit?
</source>
        <translation>
Сохранить изменения перед выходом?
</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Repeat command</source>
        <translation>Повтор команды</translation>
    </message>
    <message>
        <source>Queue</source>
        <translation>Очередь</translation>
    </message>
    <message>
        <source>Command Schedule</source>
        <translation>Расписание команд</translation>
    </message>
    <message>
        <source>Tree</source>
        <translation>Дерево</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Hex View</source>
        <translation>Hex-просмотр</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Вывод</translation>
    </message>
    <message>
        <source>DEBUG: </source>
        <translation>DEBUG: </translation>
    </message>
    <message>
        <source>WARNING: </source>
        <translation>WARNING: </translation>
    </message>
    <message>
        <source>ERROR: </source>
        <translation>ERROR: </translation>
    </message>
    <message>
        <source>Instrument rack</source>
        <translation>Приборная стойка</translation>
    </message>
    <message>
        <source>Layout file %1: window size and place not restored</source>
        <translation>Файл компоновки %1: размер и положение окна не восстановлены</translation>
    </message>
    <message>
        <source>The queue was switched off: its automatic sending is paused</source>
        <translation>Очередь выключена: её автоматическая отправка приостановлена</translation>
    </message>
    <message>
        <source>The rack file &quot;%1&quot; was not loaded: its rack name &quot;%2&quot; is empty or taken</source>
        <translation>Файл стойки &quot;%1&quot; не загружен: имя стойки &quot;%2&quot; пусто или уже занято</translation>
    </message>
</context>
<context>
    <name>MainWindowRack</name>
    <message>
        <source>Instruments</source>
        <translation>Приборы</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Наблюдение</translation>
    </message>
    <message>
        <source>Plots</source>
        <translation>Графики</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Panel</source>
        <translation>Панель</translation>
    </message>
    <message>
        <source>Custom plot...</source>
        <translation>График...</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Autoscale</source>
        <translation>Автомасштаб</translation>
    </message>
</context>
<context>
    <name>PacketEditLayout</name>
    <message>
        <source>  %1
  (Offset: %2, Len: %3, Type: %4)</source>
        <translation>  %1
  (смещение: %2, длина: %3, тип: %4)</translation>
    </message>
    <message>
        <source>File...</source>
        <translation>Файл...</translation>
    </message>
    <message>
        <source>field not found in packet description!</source>
        <translation>поле не найдено в описании пакета!</translation>
    </message>
    <message>
        <source>field %1 has incompatible value (%2) for type %3</source>
        <translation>у поля %1 значение (%2), несовместимое с типом %3</translation>
    </message>
    <message>
        <source>field %1: choose the file to send with &quot;File...&quot;</source>
        <translation>поле %1: выберите файл для отправки кнопкой &quot;Файл...&quot;</translation>
    </message>
    <message>
        <source>Paste UTC</source>
        <translation>Вставить UTC</translation>
    </message>
    <message>
        <source>Add to plot</source>
        <translation>Добавить на график</translation>
    </message>
    <message>
        <source>File to send</source>
        <translation>Файл для отправки</translation>
    </message>
    <message>
        <source>Binary or text (*.bin *.tle *.txt);;All files (*.*)</source>
        <translation>Двоичные или текстовые (*.bin *.tle *.txt);;Все файлы (*.*)</translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation>Не удалось открыть файл %1</translation>
    </message>
    <message>
        <source>File %1 is too large for one message (%2 bytes, at most 65535)</source>
        <translation>Файл %1 слишком велик для одного сообщения (%2 байт, не больше 65535)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>No description file for device model %1</source>
        <translation>Нет файла описания для модели устройства %1</translation>
    </message>
    <message>
        <source>Save device profile</source>
        <translation>Сохранить профиль устройств</translation>
    </message>
    <message>
        <source>Load device profile</source>
        <translation>Загрузить профиль устройств</translation>
    </message>
    <message>
        <source>Loading profile</source>
        <translation>Загрузка профиля</translation>
    </message>
    <message>
        <source>Updating the tree: please confirm!</source>
        <translation>Дерево будет обновлено: подтвердите!</translation>
    </message>
    <message>
        <source>Please restart Zelmont Application to apply changes</source>
        <translation>Перезапустите Zelmont Application, чтобы применить изменения</translation>
    </message>
    <message>
        <source>Loading profile failed!</source>
        <translation>Не удалось загрузить профиль!</translation>
    </message>
    <message>
        <source>not a tar archive</source>
        <translation>это не архив tar</translation>
    </message>
    <message>
        <source>header checksum does not match</source>
        <translation>контрольная сумма заголовка не совпадает</translation>
    </message>
    <message>
        <source>size is not a number</source>
        <translation>размер не является числом</translation>
    </message>
    <message>
        <source>line %1 does not start with its number</source>
        <translation>строка %1 не начинается со своего номера</translation>
    </message>
    <message>
        <source>line %1 is not 69 characters long</source>
        <translation>длина строки %1 не равна 69 символам</translation>
    </message>
    <message>
        <source>line %1 fails its checksum</source>
        <translation>строка %1 не проходит проверку контрольной суммы</translation>
    </message>
    <message>
        <source>the two lines name different satellites</source>
        <translation>две строки относятся к разным спутникам</translation>
    </message>
    <message>
        <source>Failed to open file to save log: %1</source>
        <translation>Не удалось открыть файл для сохранения журнала: %1</translation>
    </message>
    <message>
        <source>Save log as</source>
        <translation>Сохранить журнал как</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>You are trying to open log file from current session!</source>
        <translation>Вы пытаетесь открыть файл журнала текущего сеанса!</translation>
    </message>
    <message>
        <source>Failed to open %1
%2</source>
        <translation>Не удалось открыть %1
%2</translation>
    </message>
    <message>
        <source>Failed to open log file: invalid format.</source>
        <translation>Не удалось открыть файл журнала: неверный формат.</translation>
    </message>
    <message>
        <source>Open log reads files ending in .csv (regular log) or .satnogs.csv (radio frame log); %1 ends in neither.</source>
        <translation>«Открыть журнал» читает файлы с окончанием .csv (обычный журнал) или .satnogs.csv (журнал радиокадров); имя %1 не оканчивается ни на одно из них.</translation>
    </message>
    <message>
        <source>Open log</source>
        <translation>Открыть журнал</translation>
    </message>
    <message>
        <source>Open log by callsign</source>
        <translation>Открыть журнал по позывному</translation>
    </message>
    <message>
        <source>Log control tool bar</source>
        <translation>Панель управления журналом</translation>
    </message>
    <message>
        <source>Log </source>
        <translation>Журнал </translation>
    </message>
    <message>
        <source>Start/stop log registration.</source>
        <translation>Запустить/остановить запись журнала.</translation>
    </message>
    <message>
        <source>Enable/Disable structured log writting.</source>
        <translation>Включить/выключить запись структурированного журнала.</translation>
    </message>
    <message>
        <source>Convert regular logs to structured.</source>
        <translation>Преобразовать обычные журналы в структурированные.</translation>
    </message>
    <message>
        <source>SetFilenameRegularLog</source>
        <translation>Файл журнала</translation>
    </message>
    <message>
        <source>Select new file for regular logs.</source>
        <translation>Выбрать новый файл для обычных журналов.</translation>
    </message>
    <message>
        <source>SaveAsRegularLog</source>
        <translation>Сохранить копию журнала</translation>
    </message>
    <message>
        <source>Save current log copy as...</source>
        <translation>Сохранить копию текущего журнала как...</translation>
    </message>
    <message>
        <source>RegulerLogCopyLink</source>
        <translation>Ссылка на журнал</translation>
    </message>
    <message>
        <source>Copy link to clipboard</source>
        <translation>Копировать ссылку в буфер обмена</translation>
    </message>
    <message>
        <source>Gadget expression of &quot;%1&quot; ran too long and is switched off</source>
        <translation>Выражение гаджета &quot;%1&quot; выполнялось слишком долго и отключено</translation>
    </message>
    <message>
        <source>A callsign scan is still reading its logs: try again when its choice of callsigns is shown.</source>
        <translation>Поиск позывных ещё читает журналы: повторите, когда будет показан выбор позывных.</translation>
    </message>
</context>
<context>
    <name>QueueAutoSend</name>
    <message>
        <source>Queue: the automatic sending ended: %1</source>
        <translation>Очередь: автоматическая отправка завершена: %1</translation>
    </message>
    <message>
        <source>Queue is empty - nothing to send.</source>
        <translation>Очередь пуста - отправлять нечего.</translation>
    </message>
    <message>
        <source>You try to send DATAIN, not COMMAND. Nothing has done.</source>
        <translation>Вы пытаетесь отправить DATAIN, а не COMMAND. Ничего не сделано.</translation>
    </message>
</context>
<context>
    <name>ScrollMessageDlg</name>
    <message>
        <source>Clear</source>
        <translation>Стереть</translation>
    </message>
    <message>
        <source>Errors and warnings only</source>
        <translation>Ошибки и предупреждения</translation>
    </message>
    <message>
        <source>Errors only</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>: %1</source>
        <translation>: %1</translation>
    </message>
</context>
<context>
    <name>TelbusConfigData</name>
    <message>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Application parameters:</source>
        <translation>Параметры приложения:</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Группы</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>TelbusDataModel</name>
    <message>
        <source>%1: packet 0x%2 (%3) for device %4, field %5: %6%7</source>
        <translation>%1: пакет 0x%2 (%3) устройства %4, поле %5: %6%7</translation>
    </message>
    <message>
        <source>, packet skipped</source>
        <translation>, пакет пропущен</translation>
    </message>
    <message>
        <source>%1: packet 0x%2 (%3) for device %4: DataLen %5 is above 65535, packet skipped</source>
        <translation>%1: пакет 0x%2 (%3) устройства %4: DataLen %5 больше 65535, пакет пропущен</translation>
    </message>
    <message>
        <source>File %1 does not exist.
</source>
        <translation>Файл %1 не существует.
</translation>
    </message>
    <message>
        <source>Failed to open file %1.
</source>
        <translation>Не удалось открыть файл %1.
</translation>
    </message>
    <message>
        <source>Limit %1 for field %2 has incompatible value (%3) for type %4</source>
        <translation>У предела %1 поля %2 значение (%3), несовместимое с типом %4</translation>
    </message>
    <message>
        <source>field %1 has incompatible default value (%2) for type %3, Device: %4, MsgId: %5</source>
        <translation>у поля %1 значение по умолчанию (%2), несовместимое с типом %3, устройство: %4, MsgId: %5</translation>
    </message>
    <message>
        <source>Packet 0x%1 (%2) for device %3 already exists, skip!</source>
        <translation>Пакет 0x%1 (%2) устройства %3 уже есть, пропущен!</translation>
    </message>
    <message>
        <source>Error: %1 in file %2 at line %3, column %4.
</source>
        <translation>Ошибка: %1 в файле %2, строка %3, столбец %4.
</translation>
    </message>
    <message>
        <source>%1: %2 &quot;%3&quot; is not a number and reads as 0</source>
        <translation>%1: %2 &quot;%3&quot; не является числом и читается как 0</translation>
    </message>
    <message>
        <source>packet 0x%1 (%2) for device %3</source>
        <translation>пакет 0x%1 (%2) устройства %3</translation>
    </message>
    <message>
        <source>memory block %1 of device %2</source>
        <translation>блок памяти %1 устройства %2</translation>
    </message>
    <message>
        <source>memory access description of device %1</source>
        <translation>описание доступа к памяти устройства %1</translation>
    </message>
    <message>
        <source>%1, field %2</source>
        <translation>%1, поле %2</translation>
    </message>
</context>
<context>
    <name>TelbusFWManager</name>
    <message>
        <source>Command %1 for device %2 doesn&apos;t exist</source>
        <translation>Команда %1 для устройства %2 не существует</translation>
    </message>
    <message>
        <source>Field %1 not found in command %2 for device %3</source>
        <translation>Поле %1 не найдено в команде %2 для устройства %3</translation>
    </message>
    <message>
        <source>Can&apos;t encode command %1 for device %2</source>
        <translation>Не удалось закодировать команду %1 для устройства %2</translation>
    </message>
    <message>
        <source>Write memory command not found.</source>
        <translation>Команда записи в память не найдена.</translation>
    </message>
    <message>
        <source>Address field not found.</source>
        <translation>Поле адреса не найдено.</translation>
    </message>
    <message>
        <source>Size field not found.</source>
        <translation>Поле размера не найдено.</translation>
    </message>
    <message>
        <source>Data field not found.</source>
        <translation>Поле данных не найдено.</translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation>Файл не найден.</translation>
    </message>
    <message>
        <source>Wrong block size format.</source>
        <translation>Неверный формат размера блока.</translation>
    </message>
    <message>
        <source>Block size must be between 1 and %1 bytes.</source>
        <translation>Размер блока должен быть от 1 до %1 байт.</translation>
    </message>
    <message>
        <source>Wrong write cmd period input.</source>
        <translation>Неверно задан период команды записи.</translation>
    </message>
    <message>
        <source>Repeat time must be at least %1 ms.</source>
        <translation>Период повтора должен быть не меньше %1 мс.</translation>
    </message>
    <message>
        <source>Wrong erase timer input.</source>
        <translation>Неверно задано время стирания.</translation>
    </message>
    <message>
        <source>Erase time must be at least 1 s.</source>
        <translation>Время стирания должно быть не меньше 1 с.</translation>
    </message>
    <message>
        <source>Wrong block number input.</source>
        <translation>Неверно задан номер блока.</translation>
    </message>
    <message>
        <source>Wrong address format.</source>
        <translation>Неверный формат адреса.</translation>
    </message>
    <message>
        <source>wrong firmware address format</source>
        <translation>неверный формат адреса прошивки</translation>
    </message>
    <message>
        <source>wrong firmware size format</source>
        <translation>неверный формат размера прошивки</translation>
    </message>
    <message>
        <source>wrong crc32 format</source>
        <translation>неверный формат crc32</translation>
    </message>
    <message>
        <source>firmware address field not found</source>
        <translation>поле адреса прошивки не найдено</translation>
    </message>
    <message>
        <source>firmware size field not found</source>
        <translation>поле размера прошивки не найдено</translation>
    </message>
    <message>
        <source>checksum address field not found</source>
        <translation>поле контрольной суммы не найдено</translation>
    </message>
    <message>
        <source>Transfer complete</source>
        <translation>Передача завершена</translation>
    </message>
    <message>
        <source>Sending packets, %1 remains</source>
        <translation>Отправка пакетов, осталось %1</translation>
    </message>
    <message>
        <source>Firmware acknowledgement from %1 to %2 ignored: not from the unit</source>
        <translation>Подтверждение прошивки от %1 для %2 пропущено: оно не от блока</translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: a late answer to an earlier record</source>
        <translation>Подтверждение прошивки 0x%1 пропущено: запоздалый ответ на более раннюю запись</translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: nothing in flight</source>
        <translation>Подтверждение прошивки 0x%1 пропущено: ничего не ожидалось</translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: 0x%2 expected</source>
        <translation>Подтверждение прошивки 0x%1 пропущено: ожидалось 0x%2</translation>
    </message>
    <message>
        <source>Canceled by user</source>
        <translation>Отменено пользователем</translation>
    </message>
    <message>
        <source>Can&apos;t remove temp file %1</source>
        <translation>Не удалось удалить временный файл %1</translation>
    </message>
    <message>
        <source>Telbus firmware manager</source>
        <translation>Менеджер прошивок Telbus</translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation>Не удалось открыть файл %1</translation>
    </message>
    <message>
        <source>File %1 is too large (%2 bytes, at most %3)</source>
        <translation>Файл %1 слишком велик (%2 байт, не больше %3)</translation>
    </message>
    <message>
        <source>Can&apos;t read file %1</source>
        <translation>Не удалось прочитать файл %1</translation>
    </message>
    <message>
        <source>The write from 0x%1 of %2 bytes passes the end of the address space</source>
        <translation>Запись %2 байт с адреса 0x%1 выходит за конец адресного пространства</translation>
    </message>
    <message>
        <source>The write 0x%1-0x%2 does not fit memory block %3 (0x%4-0x%5)</source>
        <translation>Запись 0x%1-0x%2 не помещается в блок памяти %3 (0x%4-0x%5)</translation>
    </message>
    <message>
        <source>File %1 is empty: nothing to transmit</source>
        <translation>Файл %1 пуст: передавать нечего</translation>
    </message>
    <message>
        <source>Block %1 lies past the end of file %2 (%3 blocks)</source>
        <translation>Блок %1 лежит за концом файла %2 (блоков: %3)</translation>
    </message>
    <message>
        <source>Block size %1 leaves no room in one message</source>
        <translation>При размере блока %1 в сообщении не остаётся места</translation>
    </message>
    <message>
        <source>Can&apos;t create file %1</source>
        <translation>Не удалось создать файл %1</translation>
    </message>
    <message>
        <source>%1 records expect the same acknowledgement value as the record before them (field %2): their acknowledgements cannot be told apart</source>
        <translation>%1 записей ожидают того же значения подтверждения, что и запись перед ними (поле %2): их подтверждения не различить</translation>
    </message>
    <message>
        <source>%1 block files written under other names, the first to %2</source>
        <translation>Файлов блоков, записанных под другими именами: %1, первый в %2</translation>
    </message>
</context>
<context>
    <name>TelbusFWManagerDialog</name>
    <message>
        <source>Telbus firmware manager</source>
        <translation>Менеджер прошивок Telbus</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Write memory settings</source>
        <translation>Параметры записи памяти</translation>
    </message>
    <message>
        <source>File: </source>
        <translation>Файл: </translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Выбрать...</translation>
    </message>
    <message>
        <source>Select firmware file</source>
        <translation>Выбрать файл прошивки</translation>
    </message>
    <message>
        <source>Device: </source>
        <translation>Устройство: </translation>
    </message>
    <message>
        <source>Memory select: </source>
        <translation>Память: </translation>
    </message>
    <message>
        <source>Write memory command: </source>
        <translation>Команда записи памяти: </translation>
    </message>
    <message>
        <source>Base address field: </source>
        <translation>Поле базового адреса: </translation>
    </message>
    <message>
        <source>Size of data field: </source>
        <translation>Поле размера данных: </translation>
    </message>
    <message>
        <source>Data buffer field: </source>
        <translation>Поле буфера данных: </translation>
    </message>
    <message>
        <source>Block size, bytes: </source>
        <translation>Размер блока, байт: </translation>
    </message>
    <message>
        <source>Boot mode</source>
        <translation>Режим загрузчика</translation>
    </message>
    <message>
        <source>Sends command to unit to enter the Bootloader Mode</source>
        <translation>Отправляет блоку команду войти в режим загрузчика</translation>
    </message>
    <message>
        <source>Erase time, sec: </source>
        <translation>Время стирания, с: </translation>
    </message>
    <message>
        <source>Erase Flash</source>
        <translation>Стереть Flash</translation>
    </message>
    <message>
        <source>Sends command to unit to erase Flash memory. Flash must be erased before write new data</source>
        <translation>Отправляет блоку команду стереть Flash-память. Перед записью новых данных Flash нужно стереть</translation>
    </message>
    <message>
        <source>Repeat time, ms: </source>
        <translation>Период повтора, мс: </translation>
    </message>
    <message>
        <source>Transmit file</source>
        <translation>Передать файл</translation>
    </message>
    <message>
        <source>Generate packets and start transmition to unit</source>
        <translation>Сформировать пакеты и начать передачу блоку</translation>
    </message>
    <message>
        <source>Transmit since packet number: </source>
        <translation>Передавать с пакета номер: </translation>
    </message>
    <message>
        <source>Delete temp files: </source>
        <translation>Удалять временные файлы: </translation>
    </message>
    <message>
        <source>Update firmware settings</source>
        <translation>Параметры обновления прошивки</translation>
    </message>
    <message>
        <source>Firmware update command: </source>
        <translation>Команда обновления прошивки: </translation>
    </message>
    <message>
        <source>Firmware address field: </source>
        <translation>Поле адреса прошивки: </translation>
    </message>
    <message>
        <source>Firmware size field: </source>
        <translation>Поле размера прошивки: </translation>
    </message>
    <message>
        <source>Firmware checksum field: </source>
        <translation>Поле контрольной суммы прошивки: </translation>
    </message>
    <message>
        <source>Burn</source>
        <translation>Прошить</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Memory map not found</source>
        <translation>Карта памяти не найдена</translation>
    </message>
    <message>
        <source>Memory map description was not found for device %1</source>
        <translation>Для устройства %1 не найдено описание карты памяти</translation>
    </message>
    <message>
        <source>Memory descriptor not found</source>
        <translation>Описание памяти не найдено</translation>
    </message>
    <message>
        <source>Memory access description block was not found for device %1</source>
        <translation>Для устройства %1 не найден блок описания доступа к памяти</translation>
    </message>
    <message>
        <source>Write memory command %1 not found for device %2</source>
        <translation>Команда записи памяти %1 не найдена для устройства %2</translation>
    </message>
    <message>
        <source>Firmware update command %1 not found for device %2</source>
        <translation>Команда обновления прошивки %1 не найдена для устройства %2</translation>
    </message>
    <message>
        <source>File to send</source>
        <translation>Файл для отправки</translation>
    </message>
    <message>
        <source>Binary (*.bin);;All files (*.*)</source>
        <translation>Двоичные файлы (*.bin);;Все файлы (*.*)</translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation>Не удалось открыть файл %1</translation>
    </message>
    <message>
        <source>firmware update operation aborted</source>
        <translation>обновление прошивки прервано</translation>
    </message>
    <message>
        <source>write operation aborted</source>
        <translation>запись прервана</translation>
    </message>
    <message>
        <source>You are trying to start FW update with incorrect parameters!</source>
        <translation>Вы пытаетесь начать обновление прошивки с неверными параметрами!</translation>
    </message>
</context>
<context>
    <name>TelbusFieldRecord</name>
    <message>
        <source>   Field: %1 %2 %3
</source>
        <translation>   Поле: %1 %2 %3
</translation>
    </message>
    <message>
        <source>Unknown string with type: %1</source>
        <translation>Неизвестная строка типа: %1</translation>
    </message>
</context>
<context>
    <name>TelbusFieldsZADockWidget</name>
    <message>
        <source>TelBus packet contents</source>
        <translation>Содержимое пакета TelBus</translation>
    </message>
    <message>
        <source>Message ID</source>
        <translation>ID сообщения</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Update command packet by values from Packet Fields Edit Doc Widget   Ctrl+W</source>
        <translation>Обновить пакет команды значениями из редактора полей   Ctrl+W</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Send command to Zelmont Server or add to Queue if enabled    Enter</source>
        <translation>Отправить команду на сервер Zelmont или, если очередь включена, добавить в очередь    Enter</translation>
    </message>
    <message>
        <source>To Schedule</source>
        <translation>В расписание</translation>
    </message>
    <message>
        <source>Add command to Schedule   Shift+Right</source>
        <translation>Добавить команду в расписание   Shift+Стрелка вправо</translation>
    </message>
    <message>
        <source>To Server</source>
        <translation>На сервер</translation>
    </message>
    <message>
        <source>Send command directly to Server    Ctrl+G</source>
        <translation>Отправить команду прямо на сервер    Ctrl+G</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Base station address</source>
        <translation>Адрес базовой станции</translation>
    </message>
    <message>
        <source>Device address</source>
        <translation>Адрес устройства</translation>
    </message>
    <message>
        <source>Source address</source>
        <translation>Адрес источника</translation>
    </message>
    <message>
        <source>Destination address</source>
        <translation>Адрес получателя</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is not a number from 0 to 0xFFFF; nothing is sent</source>
        <translation>%1: &quot;%2&quot; не является числом от 0 до 0xFFFF; ничего не отправлено</translation>
    </message>
    <message>
        <source>Packet %1 (0x%2) of %3 cannot be encoded, so no command is made: %4</source>
        <translation>Пакет %1 (0x%2) устройства %3 невозможно закодировать, команда не создана: %4</translation>
    </message>
    <message>
        <source>Add to rack</source>
        <translation>Добавить в стойку</translation>
    </message>
</context>
<context>
    <name>TelbusHexDockWidget</name>
    <message>
        <source>Message</source>
        <translation>Сообщение</translation>
    </message>
</context>
<context>
    <name>TelbusHistoryDockWidget</name>
    <message>
        <source>Off</source>
        <translation>Выкл</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Показ</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Сброс</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Autoscroll</source>
        <translation>Автопрокрутка</translation>
    </message>
    <message>
        <source>Repaint visible</source>
        <translation>Перерисовывать видимое</translation>
    </message>
    <message>
        <source>In: %1</source>
        <translation>Вх: %1</translation>
    </message>
    <message>
        <source>Out: %1</source>
        <translation>Исх: %1</translation>
    </message>
    <message>
        <source>Free: %1</source>
        <translation>Свободно: %1</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>Depth:</source>
        <translation>Глубина:</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Фильтры</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл</translation>
    </message>
</context>
<context>
    <name>TelbusLog</name>
    <message>
        <source>TelbusLog: writer mode %1 is not kept; lines are written directly</source>
        <translation>TelbusLog: режим записи %1 не поддерживается; строки пишутся напрямую</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Сохранить журнал</translation>
    </message>
    <message>
        <source>CSV(*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
</context>
<context>
    <name>TelbusPacketRecord</name>
    <message>
        <source>Packet: %1 %2 %3 %4
</source>
        <translation>Пакет: %1 %2 %3 %4
</translation>
    </message>
</context>
<context>
    <name>TelbusQueDockWidget</name>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Send command to server. Use selection + Enter for sequential send</source>
        <translation>Отправить команду на сервер. Для отправки по очереди выделите строки и нажимайте Enter</translation>
    </message>
    <message>
        <source>AutoSend</source>
        <translation>Автоотправка</translation>
    </message>
    <message>
        <source>Send all commands to server according to Time to Send.</source>
        <translation>Отправить все команды на сервер по их времени отправки.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Abort commands sending.</source>
        <translation>Прервать отправку команд.</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Pause commands sending.</source>
        <translation>Приостановить отправку команд.</translation>
    </message>
</context>
<context>
    <name>TelbusQueue</name>
    <message>
        <source>The application quits</source>
        <translation>Приложение завершает работу</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Остановлено</translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; the reply to %1 is no longer awaited</source>
        <translation>TelbusQueue: следующая команда просрочена; ответ на %1 больше не ожидается</translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; %1 skipped without being sent</source>
        <translation>TelbusQueue: следующая команда просрочена; %1 пропущена без отправки</translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; the reply %1 is no longer awaited</source>
        <translation>TelbusQueue: следующая команда просрочена; ответ %1 больше не ожидается</translation>
    </message>
    <message>
        <source>the reply %1 to %2</source>
        <translation>ответ %1 на %2</translation>
    </message>
    <message>
        <source>the reply %1</source>
        <translation>ответ %1</translation>
    </message>
    <message>
        <source>TelbusQueue: %1 did not come within %2 s; the run failed</source>
        <translation>TelbusQueue: %1 не пришёл за %2 с; отправка не удалась</translation>
    </message>
</context>
<context>
    <name>TelbusTCPclient</name>
    <message>
        <source>TelbusTCPclient: %1 command(s) to host %2 not confirmed by the server</source>
        <translation>TelbusTCPclient: сервер не подтвердил команды для узла %2 (%1 шт.)</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>в соединении отказано</translation>
    </message>
    <message>
        <source>remote host is closed</source>
        <translation>удалённый узел закрыл соединение</translation>
    </message>
    <message>
        <source>host not found</source>
        <translation>узел не найден</translation>
    </message>
    <message>
        <source>TCP error: </source>
        <translation>Ошибка TCP: </translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, connection restricted, server update required</source>
        <translation>TelbusTCPclient: не удалось передать данные узлу %1, соединение ограничено, нужно обновить сервер</translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the %1 to host %2, not connected to the server</source>
        <translation>TelbusTCPclient: не удалось передать %1 узлу %2, нет соединения с сервером</translation>
    </message>
    <message>
        <source>TelbusTCPclient: command 0x%1 not sent: it holds %2 data bytes, its length says %3</source>
        <translation>TelbusTCPclient: команда 0x%1 не отправлена: в ней %2 байт данных, а длина указана %3</translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, too much data waiting</source>
        <translation>TelbusTCPclient: не удалось передать данные узлу %1, ожидает слишком много данных</translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, error: %2</source>
        <translation>TelbusTCPclient: не удалось передать данные узлу %1, ошибка: %2</translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write all the data to host %1, error: %2</source>
        <translation>TelbusTCPclient: не удалось передать все данные узлу %1, ошибка: %2</translation>
    </message>
    <message>
        <source>Connected to server %1 (%2:%3). Server time is %4.</source>
        <translation>Соединение с сервером %1 (%2:%3) установлено. Время сервера: %4.</translation>
    </message>
    <message>
        <source>Connection to server %1 (%2:%3) is restricted: server update required.</source>
        <translation>Соединение с сервером %1 (%2:%3) ограничено: нужно обновить сервер.</translation>
    </message>
</context>
<context>
    <name>TelbusTableModel</name>
    <message>
        <source>Schedule</source>
        <translation>Расписание</translation>
    </message>
    <message>
        <source>system</source>
        <translation>система</translation>
    </message>
    <message>
        <source>module name</source>
        <translation>имя модуля</translation>
    </message>
    <message>
        <source>data</source>
        <translation>данные</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Напр.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Создано</translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation>Получ.</translation>
    </message>
    <message>
        <source>Sender</source>
        <translation>Отпр.</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Сообщение</translation>
    </message>
    <message>
        <source>Packet</source>
        <translation>Пакет</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Система</translation>
    </message>
    <message>
        <source>Module</source>
        <translation>Модуль</translation>
    </message>
    <message>
        <source>Record Id</source>
        <translation>ID записи</translation>
    </message>
    <message>
        <source>Callsign</source>
        <translation>Позывной</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Time to send</source>
        <translation>Время отправки</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Заметки</translation>
    </message>
    <message>
        <source>Abs time to send</source>
        <translation>Абс. время отправки</translation>
    </message>
</context>
<context>
    <name>TelbusTableRecord</name>
    <message>
        <source>New</source>
        <translation>Новая</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Готова</translation>
    </message>
    <message>
        <source>Sending</source>
        <translation>Отправляется</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Отправлена</translation>
    </message>
    <message>
        <source>Error tx</source>
        <translation>Ошибка передачи</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Принята</translation>
    </message>
    <message>
        <source>Error rx</source>
        <translation>Ошибка приёма</translation>
    </message>
    <message>
        <source>Error create</source>
        <translation>Ошибка создания</translation>
    </message>
    <message>
        <source>UNKNOWN</source>
        <translation>НЕИЗВЕСТНО</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Вх</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>Исх</translation>
    </message>
    <message>
        <source>field not found in packet description!</source>
        <translation>поле не найдено в описании пакета!</translation>
    </message>
    <message>
        <source>Message of %1 bytes is longer than 65535</source>
        <translation>Сообщение длиной %1 байт длиннее 65535</translation>
    </message>
    <message>
        <source>it has no fields, yet DataLen is %1 bytes</source>
        <translation>у него нет полей, но DataLen равен %1 байт</translation>
    </message>
    <message>
        <source>field %1 (offset %2 + length %3 bits) lies beyond DataLen %4 bytes</source>
        <translation>поле %1 (смещение %2 + длина %3 бит) выходит за DataLen %4 байт</translation>
    </message>
    <message>
        <source>field %1 (offset %2, %3 bits) does not fit in a message of %4 bytes</source>
        <translation>поле %1 (смещение %2, %3 бит) не помещается в сообщение длиной %4 байт</translation>
    </message>
    <message>
        <source>field %1 has a variable length but starts at bit %2, inside DataLen %3 bytes</source>
        <translation>поле %1 переменной длины начинается с бита %2, внутри DataLen %3 байт</translation>
    </message>
    <message>
        <source>Packet %1 (0x%2) of %3, field %4: the file &quot;%5&quot; was not chosen by the operator and is not read; the field is sent empty</source>
        <translation>Пакет %1 (0x%2) устройства %3, поле %4: файл &quot;%5&quot; не выбран оператором и не читается; поле отправляется пустым</translation>
    </message>
</context>
<context>
    <name>TgdTcpClient</name>
    <message>
        <source>Telbus server connection tool bar</source>
        <translation>Панель соединения с сервером Telbus</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>TGD server</source>
        <translation>Сервер TGD</translation>
    </message>
    <message>
        <source>Satellite connection</source>
        <translation>Связь со спутником</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключиться</translation>
    </message>
    <message>
        <source>TgdTcpClient: record %1 not sent: its data do not match its length</source>
        <translation>TgdTcpClient: запись %1 не отправлена: её данные не совпадают с длиной</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message>
        <source>Server connection status: No connection</source>
        <translation>Соединение с сервером: нет соединения</translation>
    </message>
    <message>
        <source>Server connection status: Pending...</source>
        <translation>Соединение с сервером: ожидание...</translation>
    </message>
    <message>
        <source>Server connection status: Connected</source>
        <translation>Соединение с сервером: установлено</translation>
    </message>
    <message>
        <source>Server connection status: Error!</source>
        <translation>Соединение с сервером: ошибка!</translation>
    </message>
    <message>
        <source>Server connection status: Restricted, server update required</source>
        <translation>Соединение с сервером: ограничено, нужно обновить сервер</translation>
    </message>
    <message>
        <source>Satellite connection status: Pending...</source>
        <translation>Связь со спутником: ожидание...</translation>
    </message>
    <message>
        <source>Satellite connection status: Connected</source>
        <translation>Связь со спутником: установлена</translation>
    </message>
    <message>
        <source>Satellite connection status: Error!</source>
        <translation>Связь со спутником: ошибка!</translation>
    </message>
    <message>
        <source>Satellite connection status: Unknown</source>
        <translation>Связь со спутником: неизвестно</translation>
    </message>
</context>
<context>
    <name>TleUpdatePrompts</name>
    <message>
        <source>TLE update</source>
        <translation>Обновление TLE</translation>
    </message>
    <message>
        <source>TLE update is already started and not finished yet!</source>
        <translation>Обновление TLE уже идёт и ещё не закончено!</translation>
    </message>
    <message>
        <source>TLE update failed: URL list is empty!</source>
        <translation>Обновление TLE не удалось: список URL пуст!</translation>
    </message>
    <message>
        <source>TLE update failed: configuration is invalid, check Parameters!</source>
        <translation>Обновление TLE не удалось: настройки неверны, проверьте параметры!</translation>
    </message>
    <message>
        <source>TLE update failed: %1 errors!</source>
        <translation>Обновление TLE не удалось: ошибок: %1!</translation>
    </message>
    <message>
        <source>TLE updated with errors: %1 successful, %2 failed</source>
        <translation>TLE обновлены с ошибками: успешно %1, с ошибкой %2</translation>
    </message>
    <message>
        <source>TLE update success, total: %1</source>
        <translation>TLE обновлены, всего: %1</translation>
    </message>
</context>
<context>
    <name>TreeModel</name>
    <message>
        <source>Packets</source>
        <translation>Пакеты</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>File %1 does not exist.
</source>
        <translation>Файл %1 не существует.
</translation>
    </message>
    <message>
        <source>Failed to open file %1.
</source>
        <translation>Не удалось открыть файл %1.
</translation>
    </message>
    <message>
        <source>%1 (Base address %2)</source>
        <translation>%1 (базовый адрес %2)</translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation>%1 %2 (%3)</translation>
    </message>
    <message>
        <source>File read error: %1 in file %2 at line %3, column %4.
</source>
        <translation>Ошибка чтения файла: %1 в файле %2, строка %3, столбец %4.
</translation>
    </message>
    <message>
        <source>~%1-%2 %3</source>
        <translation>~%1-%2 %3</translation>
    </message>
    <message>
        <source>%1-%2 %3</source>
        <translation>%1-%2 %3</translation>
    </message>
    <message>
        <source>Can&apos;t create file %1</source>
        <translation>Не удалось создать файл %1</translation>
    </message>
</context>
<context>
    <name>VisualGadget</name>
    <message>
        <source>Gadget &quot;%1&quot; holds more than %2 MiB of script data and is switched off</source>
        <translation>Гаджет &quot;%1&quot; содержит больше %2 МиБ данных скриптов и отключён</translation>
    </message>
</context>
<context>
    <name>VisualGadgetPss</name>
    <message>
        <source>Gadget class &quot;%1&quot; is not a plain name: no background picture</source>
        <translation>Класс гаджета &quot;%1&quot; - не простое имя: фоновой картинки нет</translation>
    </message>
    <message>
        <source>   Value: %1
</source>
        <translation>   Значение: %1
</translation>
    </message>
</context>
<context>
    <name>ZADock</name>
    <message>
        <source>Size Hint:</source>
        <translation>Желаемый размер:</translation>
    </message>
    <message>
        <source>Min Size Hint:</source>
        <translation>Наименьший желаемый размер:</translation>
    </message>
    <message>
        <source>Max Size:</source>
        <translation>Наибольший размер:</translation>
    </message>
    <message>
        <source>Dockwgt Max Size:</source>
        <translation>Наибольший размер панели:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>ZADockWidget</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Add new dock...</source>
        <translation>Добавить панель...</translation>
    </message>
    <message>
        <source>Change Size Hints</source>
        <translation>Изменить размеры</translation>
    </message>
    <message>
        <source>Closable</source>
        <translation>Закрываемая</translation>
    </message>
    <message>
        <source>Movable</source>
        <translation>Перемещаемая</translation>
    </message>
    <message>
        <source>Floatable</source>
        <translation>Открепляемая</translation>
    </message>
    <message>
        <source>Vertical title bar</source>
        <translation>Вертикальный заголовок</translation>
    </message>
    <message>
        <source>Floating</source>
        <translation>Откреплена</translation>
    </message>
    <message>
        <source>Allow on Left</source>
        <translation>Разрешить слева</translation>
    </message>
    <message>
        <source>Allow on Right</source>
        <translation>Разрешить справа</translation>
    </message>
    <message>
        <source>Allow on Top</source>
        <translation>Разрешить сверху</translation>
    </message>
    <message>
        <source>Allow on Bottom</source>
        <translation>Разрешить снизу</translation>
    </message>
    <message>
        <source>Place on Left</source>
        <translation>Разместить слева</translation>
    </message>
    <message>
        <source>Place on Right</source>
        <translation>Разместить справа</translation>
    </message>
    <message>
        <source>Place on Top</source>
        <translation>Разместить сверху</translation>
    </message>
    <message>
        <source>Place on Bottom</source>
        <translation>Разместить снизу</translation>
    </message>
    <message>
        <source>Tab into</source>
        <translation>Вкладкой с</translation>
    </message>
    <message>
        <source>Split horizontally into</source>
        <translation>Разделить по горизонтали с</translation>
    </message>
    <message>
        <source>Split vertically into</source>
        <translation>Разделить по вертикали с</translation>
    </message>
</context>
<context>
    <name>ZmtCommandButton</name>
    <message>
        <source>(%1)</source>
        <translation>(%1)</translation>
    </message>
</context>
<context>
    <name>ZmtCustomPlot</name>
    <message>
        <source>Legend</source>
        <translation>Легенда</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Скрыть</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Move to top left</source>
        <translation>Переместить влево вверх</translation>
    </message>
    <message>
        <source>Move to top center</source>
        <translation>Переместить в центр вверху</translation>
    </message>
    <message>
        <source>Move to top right</source>
        <translation>Переместить вправо вверх</translation>
    </message>
    <message>
        <source>Move to bottom right</source>
        <translation>Переместить вправо вниз</translation>
    </message>
    <message>
        <source>Move to bottom left</source>
        <translation>Переместить влево вниз</translation>
    </message>
    <message>
        <source>Save plot...</source>
        <translation>Сохранить график...</translation>
    </message>
    <message>
        <source>Save plot data...</source>
        <translation>Сохранить данные графика...</translation>
    </message>
    <message>
        <source>Refresh plot</source>
        <translation>Обновить график</translation>
    </message>
    <message>
        <source>Clear data</source>
        <translation>Очистить данные</translation>
    </message>
    <message>
        <source>Change data depth</source>
        <translation>Изменить глубину данных</translation>
    </message>
    <message>
        <source>Remove selected graph</source>
        <translation>Удалить выбранную кривую</translation>
    </message>
    <message>
        <source>Remove all graphs</source>
        <translation>Удалить все кривые</translation>
    </message>
    <message>
        <source>Choose a filename to save plot</source>
        <translation>Выберите имя файла для сохранения графика</translation>
    </message>
    <message>
        <source>Save plot</source>
        <translation>Сохранить график</translation>
    </message>
    <message>
        <source>The plot could not be saved as %1</source>
        <translation>Не удалось сохранить график как %1</translation>
    </message>
    <message>
        <source>New plot title:</source>
        <translation>Новый заголовок графика:</translation>
    </message>
    <message>
        <source>New axis label:</source>
        <translation>Новая подпись оси:</translation>
    </message>
    <message>
        <source>New graph name:</source>
        <translation>Новое имя кривой:</translation>
    </message>
    <message>
        <source>Graph data length</source>
        <translation>Длина данных кривой</translation>
    </message>
    <message>
        <source>Maximum data size (0 for unlimited):</source>
        <translation>Наибольший объём данных (0 - без ограничения):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number of 0 or more; the data depth is unchanged.</source>
        <translation>&quot;%1&quot; не является целым числом от 0 и больше; глубина данных не изменена.</translation>
    </message>
    <message>
        <source>ZmtCustomPlot example</source>
        <translation>Пример ZmtCustomPlot</translation>
    </message>
</context>
<context>
    <name>ZmtFieldView</name>
    <message>
        <source>Set</source>
        <translation>Установлен</translation>
    </message>
    <message>
        <source>Unset</source>
        <translation>Сброшен</translation>
    </message>
</context>
<context>
    <name>i_EditableTable</name>
    <message>
        <source>Delete (Del)</source>
        <translation>Удалить (Del)</translation>
    </message>
    <message>
        <source>Delete selected commands from queue</source>
        <translation>Удалить выбранные команды из очереди</translation>
    </message>
    <message>
        <source>Up (Ctrl+Up)</source>
        <translation>Вверх (Ctrl+Up)</translation>
    </message>
    <message>
        <source>Move selected command up in queue</source>
        <translation>Переместить выбранную команду вверх по очереди</translation>
    </message>
    <message>
        <source>Down (Ctrl+Down)</source>
        <translation>Вниз (Ctrl+Down)</translation>
    </message>
    <message>
        <source>Move selected command down in queue</source>
        <translation>Переместить выбранную команду вниз по очереди</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Сохранить...</translation>
    </message>
    <message>
        <source>Use selection to save a set of commands</source>
        <translation>Выделите строки, чтобы сохранить набор команд</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Append queue from file to current</source>
        <translation>Добавить очередь из файла к текущей</translation>
    </message>
    <message>
        <source>Set time</source>
        <translation>Задать время</translation>
    </message>
    <message>
        <source>Validate</source>
        <translation>Проверить</translation>
    </message>
    <message>
        <source>Recalc and validate time stamps</source>
        <translation>Пересчитать и проверить метки времени</translation>
    </message>
    <message>
        <source>Calendar time</source>
        <translation>Календарное время</translation>
    </message>
    <message>
        <source>Shift in sec</source>
        <translation>Сдвиг в секундах</translation>
    </message>
    <message>
        <source>Time in UTC</source>
        <translation>Время в UTC</translation>
    </message>
    <message>
        <source>It&apos;s not allowed to set time for ACK messages!</source>
        <translation>Для сообщений ACK задавать время нельзя!</translation>
    </message>
    <message>
        <source>Invalid send time, the row is left as it was</source>
        <translation>Неверное время отправки, строка не изменена</translation>
    </message>
    <message>
        <source>Invalid time shift &quot;%1&quot;, the row is left as it was</source>
        <translation>Неверный сдвиг времени &quot;%1&quot;, строка не изменена</translation>
    </message>
    <message>
        <source>Telbus Queue (*%1)</source>
        <translation>Очередь Telbus (*%1)</translation>
    </message>
    <message>
        <source>Queue is empty - nothing to save</source>
        <translation>Очередь пуста - сохранять нечего</translation>
    </message>
    <message>
        <source>Save table to file</source>
        <translation>Сохранить таблицу в файл</translation>
    </message>
    <message>
        <source>From file...</source>
        <translation>Из файла...</translation>
    </message>
    <message>
        <source>Open queue from file</source>
        <translation>Открыть очередь из файла</translation>
    </message>
    <message>
        <source>queue</source>
        <translation>очереди</translation>
    </message>
    <message>
        <source>Total binary length is %1 bytes</source>
        <translation>Общая двоичная длина %1 байт</translation>
    </message>
    <message>
        <source>List is empty</source>
        <translation>Список пуст</translation>
    </message>
    <message>
        <source>Validation failed! Check for time consistency.</source>
        <translation>Проверка не пройдена! Проверьте согласованность времени.</translation>
    </message>
    <message>
        <source>Validation failed! Found ACK without anterior COMMAND</source>
        <translation>Проверка не пройдена! Найден ACK без предшествующей COMMAND</translation>
    </message>
    <message>
        <source>Validation failed! The %1 image cannot be built.</source>
        <translation>Проверка не пройдена! Образ %1 построить нельзя.</translation>
    </message>
    <message>
        <source>Validation success.</source>
        <translation>Проверка пройдена.</translation>
    </message>
</context>
<context>
    <name>i_TelbusTableWidget</name>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Вставить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Add to rack</source>
        <translation>Добавить в стойку</translation>
    </message>
</context>
</TS>
