<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AddPlotDialog</name>
    <message>
        <source>Add new custom plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plot settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Values plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Legend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time, ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X axis name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Y axis name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Store points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visible points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number of 0 or more.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoQueueRun</name>
    <message>
        <source>The gateway link did not come up: the queue was not sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The gateway did not confirm every command of the queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The queue could not be sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The queue run ended without completing: a reply did not come or the run was stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A command of the queue was not sent: message 0x%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTarSerializer</name>
    <message>
        <source>Failed to create device profile %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open resource file %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write profile %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name too long for the archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device profile saved successfully to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open device profile %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device profile %1 is not usable: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is truncated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>member %1 is outside the profile folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>member %1 is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>member %1 is not a map or device file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>member %1 is too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it holds no map or device file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create resource file %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write resource file %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device profile loaded successfully (%1 files total)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CmdRepeatDockWidget</name>
    <message>
        <source>To Queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add command to queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send command to server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule is empty - nothing to send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You try to send DATAIN, not COMMAND. Nothing has done.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CmdTreeDockWidget</name>
    <message>
        <source>Remove all filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter filter expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide telemetry messages, show only commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reject messages from unrecognized devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select packet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collapse all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand 2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandSchedule</name>
    <message>
        <source>Send Schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule is empty - nothing to save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save table to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telbus Queue (*%1);;Telbus Binary Queue (*%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save table to file...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File saved successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Warning: empty file!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Warning: File write failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CommandSchedule: BoardAddress &quot;%1&quot; is not an address; %2 is kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CommandSchedule: SchedulerTimeShiftSec &quot;%1&quot; is not a number; not changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The schedule image of %1 bytes does not fit one message (at most %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ControlCenterApp</name>
    <message>
        <source>Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File with queue wasn&apos;t loaded: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The queue is switched off (EnableQueue): replies to its commands are not matched, so a command that waits for one fails the run</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CreateDockWidgetDialog</name>
    <message>
        <source>Object name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New panel setup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DateTimeEditDelegate</name>
    <message>
        <source>Time in UTC</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ForTimeTWidget</name>
    <message>
        <source>Set time when sending</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GadgetsMaster</name>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: Failed to parse file </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: Cannot read file </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InstrumentRackDockWidget</name>
    <message>
        <source>Disable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add new custom plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field %1 not found in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 - %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t find message %1 for device %2. Maybe invalid satellite device map.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t find field %1 in message %2 for device %3. Maybe invalid satellite device map.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New command button</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> - To watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Custom Plot element</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove button</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove watch element</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save instrumental rack to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelmont instrument rack (*.zir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The rack could not be saved to %1; it stays marked as changed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LineEditDelegate</name>
    <message>
        <source>User text notes for the packet</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zelmont Application v.%1  [%2 : %3]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application hot keys:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Tree tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right arrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>place command to queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send command directly to server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Right arrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>place command to schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Field editor tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update command in queue or schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Queue tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>delete selected commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send the first command from selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>copy line to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send command with no drop from table view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>move row upper</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>move row lower</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Schedule tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   History tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable/Disable history filling&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Repeat command tool:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send the last command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelmont Control Center 2.0

</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelmont Application
Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open %1
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error writing to %1
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t find default layout file %1
(%2)
If this is the first time you start application,
please create a new default layout file with 
&quot;File - Save layout&quot; menu.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default layout file &quot;%1&quot; not found. Please save new layout or set another file in config.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelmont Application</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open log by callsign...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save log as...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save layout...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load layout...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch layout direction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load profile...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save profile...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameters...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update TLE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Animated docks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow nested docks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow tabbed docks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force tabbed docks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical tabs</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Hot keys...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Qt...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New instrument panel...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destroy dock widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command queue is DISABLED. All comands will be sent directly to satellite!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hot keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qt information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose callsign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found callsigns in log file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Callsign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>rack</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New instrument panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The panel needs a name of its own (letters, digits, &apos;-&apos;, &apos;_&apos;, &apos;.&apos;): &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to restore dock widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Do you want to save changes?
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsaved changes in plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Do you want to save changes before exit?
</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WARNING: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindowRack</name>
    <message>
        <source>Instruments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom plot...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autoscale</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PacketEditLayout</name>
    <message>
        <source>  %1
  (Offset: %2, Len: %3, Type: %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field not found in packet description!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field %1 has incompatible value (%2) for type %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field %1: choose the file to send with &quot;File...&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste UTC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File to send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Binary or text (*.bin *.tle *.txt);;All files (*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 is too large for one message (%2 bytes, at most 65535)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>No description file for device model %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save device profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load device profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating the tree: please confirm!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please restart Zelmont Application to apply changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading profile failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a tar archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>header checksum does not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>size is not a number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 does not start with its number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 is not 69 characters long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 fails its checksum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the two lines name different satellites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file to save log: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save log as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are trying to open log file from current session!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open %1
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open log file: invalid format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open log by callsign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log control tool bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start/stop log registration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable/Disable structured log writting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert regular logs to structured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SetFilenameRegularLog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select new file for regular logs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SaveAsRegularLog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save current log copy as...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RegulerLogCopyLink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy link to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gadget expression of &quot;%1&quot; ran too long and is switched off</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueAutoSend</name>
    <message>
        <source>Queue: the automatic sending ended: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queue is empty - nothing to send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You try to send DATAIN, not COMMAND. Nothing has done.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScrollMessageDlg</name>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errors and warnings only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errors only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Debug</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusConfigData</name>
    <message>
        <source>Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application parameters:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Groups</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusDataModel</name>
    <message>
        <source>%1: packet 0x%2 (%3) for device %4, field %5: %6%7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, packet skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: packet 0x%2 (%3) for device %4: DataLen %5 is above 65535, packet skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 does not exist.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file %1.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit %1 for field %2 has incompatible value (%3) for type %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field %1 has incompatible default value (%2) for type %3, Device: %4, MsgId: %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Packet 0x%1 (%2) for device %3 already exists, skip!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1 in file %2 at line %3, column %4.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusFWManager</name>
    <message>
        <source>Command %1 for device %2 doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Field %1 not found in command %2 for device %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t encode command %1 for device %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write memory command not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address field not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size field not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data field not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong block size format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block size must be between 1 and %1 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong write cmd period input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat time must be at least %1 ms.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong erase timer input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase time must be at least 1 s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong block number input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong address format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong firmware address format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong firmware size format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong crc32 format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>firmware address field not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>firmware size field not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>checksum address field not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sending packets, %1 remains</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware acknowledgement from %1 to %2 ignored: not from the unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: a late answer to an earlier record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: nothing in flight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware acknowledgement 0x%1 ignored: 0x%2 expected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Canceled by user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t remove temp file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telbus firmware manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 is too large (%2 bytes, at most %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t read file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The write from 0x%1 of %2 bytes passes the end of the address space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The write 0x%1-0x%2 does not fit memory block %3 (0x%4-0x%5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 is empty: nothing to transmit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block %1 lies past the end of file %2 (%3 blocks)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block size %1 leaves no room in one message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t create file %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusFWManagerDialog</name>
    <message>
        <source>Telbus firmware manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write memory settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select firmware file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory select: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write memory command: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Base address field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size of data field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data buffer field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block size, bytes: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Boot mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sends command to unit to enter the Bootloader Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase time, sec: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase Flash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sends command to unit to erase Flash memory. Flash must be erased before write new data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat time, ms: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transmit file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Generate packets and start transmition to unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transmit since packet number: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete temp files: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update firmware settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware update command: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware address field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware size field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware checksum field: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Burn</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory map not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory map description was not found for device %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory descriptor not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory access description block was not found for device %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write memory command %1 not found for device %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware update command %1 not found for device %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File to send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Binary (*.bin);;All files (*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>firmware update operation aborted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write operation aborted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are trying to start FW update with incorrect parameters!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusFieldRecord</name>
    <message>
        <source>   Field: %1 %2 %3
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown string with type: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusFieldsZADockWidget</name>
    <message>
        <source>TelBus packet contents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update command packet by values from Packet Fields Edit Doc Widget   Ctrl+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send command to Zelmont Server or add to Queue if enabled    Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To Schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add command to Schedule   Shift+Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send command directly to Server    Ctrl+G</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Base station address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is not a number from 0 to 0xFFFF; nothing is sent</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusHistoryDockWidget</name>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autoscroll</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repaint visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depth:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusLog</name>
    <message>
        <source>TelbusLog: writer mode %1 is not kept; lines are written directly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV(*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusPacketRecord</name>
    <message>
        <source>Packet: %1 %2 %3 %4
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusQueDockWidget</name>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send command to server. Use selection + Enter for sequential send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoSend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send all commands to server according to Time to Send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort commands sending.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause commands sending.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusQueue</name>
    <message>
        <source>The application quits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; the reply to %1 is no longer awaited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; %1 skipped without being sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusQueue: a later command is overdue; the reply %1 is no longer awaited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reply %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reply %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusQueue: %1 did not come within %2 s; the run failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusTCPclient</name>
    <message>
        <source>TelbusTCPclient: %1 command(s) to host %2 not confirmed by the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>remote host is closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP error: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, connection restricted, server update required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the %1 to host %2, not connected to the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: command 0x%1 not sent: it holds %2 data bytes, its length says %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, too much data waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write the data to host %1, error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TelbusTCPclient: failed to write all the data to host %1, error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to server %1 (%2:%3). Server time is %4.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to server %1 (%2:%3) is restricted: server update required.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusTableModel</name>
    <message>
        <source>Schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>module name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sender</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Packet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Module</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Callsign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time to send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abs time to send</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelbusTableRecord</name>
    <message>
        <source>New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error tx</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error rx</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UNKNOWN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field not found in packet description!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t open file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 is too large for one message (%2 bytes, room for %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message of %1 bytes is longer than 65535</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TgdTcpClient</name>
    <message>
        <source>Telbus server connection tool bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TGD server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TgdTcpClient: record %1 not sent: its data do not match its length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection status: No connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection status: Pending...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection status: Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection status: Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection status: Restricted, server update required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite connection status: Pending...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite connection status: Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite connection status: Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite connection status: Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TleUpdatePrompts</name>
    <message>
        <source>TLE update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE update is already started and not finished yet!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE update failed: URL list is empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE update failed: configuration is invalid, check Parameters!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE update failed: %1 errors!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE updated with errors: %1 successful, %2 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLE update success, total: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TreeModel</name>
    <message>
        <source>Packets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 does not exist.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file %1.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Base address %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File read error: %1 in file %2 at line %3, column %4.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>~%1-%2 %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-%2 %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t create file %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VisualGadgetPss</name>
    <message>
        <source>Gadget class &quot;%1&quot; is not a plain name: no background picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   Value: %1
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZADock</name>
    <message>
        <source>Size Hint:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min Size Hint:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dockwgt Max Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZADockWidget</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add new dock...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Size Hints</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Floatable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical title bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Floating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow on Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow on Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow on Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow on Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place on Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place on Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place on Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place on Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tab into</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Split horizontally into</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Split vertically into</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZmtCommandButton</name>
    <message>
        <source>(%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZmtCustomPlot</name>
    <message>
        <source>Legend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to top left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to top center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to top right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to bottom right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to bottom left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save plot...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save plot data...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change data depth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove selected graph</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all graphs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a filename to save plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The plot could not be saved as %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save plot data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plot data file creation failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plot title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New plot title:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New axis label:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graph name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New graph name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graph data length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum data size (0 for unlimited):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number of 0 or more; the data depth is unchanged.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZmtFieldView</name>
    <message>
        <source>Set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unset</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>i_EditableTable</name>
    <message>
        <source>Delete (Del)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete selected commands from queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up (Ctrl+Up)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move selected command up in queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down (Ctrl+Down)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move selected command down in queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use selection to save a set of commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Append queue from file to current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recalc and validate time stamps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift in sec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time in UTC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It&apos;s not allowed to set time for ACK messages!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid send time, the row is left as it was</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid time shift &quot;%1&quot;, the row is left as it was</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telbus Queue (*%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queue is empty - nothing to save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save table to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From file...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open queue from file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total binary length is %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation failed! Check for time consistency.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation failed! Found ACK without anterior COMMAND</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation failed! The %1 image cannot be built.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation success.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>i_TelbusTableWidget</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to rack</source>
        <translation>Добавить в стойку</translation>
    </message>
</context>
</TS>
