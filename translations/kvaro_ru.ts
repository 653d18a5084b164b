<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Kvaro::AnalogSignalConst</name>
    <message>
        <source>Constant</source>
        <translation>Постоянный</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalMultiPoint</name>
    <message>
        <source>Multiple Point Based</source>
        <translation>По набору точек</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalMultiPointConnectors</name>
    <message>
        <source>Step</source>
        <translation>Ступенчатое</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>Линейное</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalPulse</name>
    <message>
        <source>Pulse</source>
        <translation>Импульс</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalRamp</name>
    <message>
        <source>Ramp</source>
        <translation>Пила</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalSin</name>
    <message>
        <source>Sinus</source>
        <translation>Синус</translation>
    </message>
</context>
<context>
    <name>Kvaro::AnalogSignalTimeSeq</name>
    <message>
        <source>Time sequence of signals</source>
        <translation>Временная последовательность сигналов</translation>
    </message>
</context>
<context>
    <name>Kvaro::DevOutSyncStreamThread</name>
    <message>
        <source>Output data stream stopped successfully</source>
        <translation>Поток выходных данных успешно остановлен</translation>
    </message>
    <message>
        <source>Output data stream stop error</source>
        <translation>Ошибка останова потока выходных данных</translation>
    </message>
    <message>
        <source>The device takes no output data</source>
        <translation>Устройство не принимает выходные данные</translation>
    </message>
    <message>
        <source>The device takes output data again</source>
        <translation>Устройство снова принимает выходные данные</translation>
    </message>
</context>
<context>
    <name>Kvaro::Device</name>
    <message>
        <source>Device opened successfully</source>
        <translation>Устройство успешно открыто</translation>
    </message>
    <message>
        <source>Device open error</source>
        <translation>Ошибка открытия устройства</translation>
    </message>
    <message>
        <source>Device closed successfully</source>
        <translation>Устройство успешно закрыто</translation>
    </message>
    <message>
        <source>Device close error</source>
        <translation>Ошибка закрытия устройства</translation>
    </message>
    <message>
        <source>Device configuration done successfully</source>
        <translation>Конфигурация устройства успешно выполнена</translation>
    </message>
    <message>
        <source>Device configuration error</source>
        <translation>Ошибка конфигурации устройства</translation>
    </message>
    <message>
        <source>Found configuration for invalid device type: expected %1, found %2</source>
        <translation>Найдена конфигурация для неверного типа устройства: ожидался %1, найден %2</translation>
    </message>
    <message>
        <source>Load config (device %1)</source>
        <translation>Загрузка конфигурации (устройство %1)</translation>
    </message>
    <message>
        <source>Output cycle generation setup done successfully</source>
        <translation>Настройка циклической генерации успешно выполнена</translation>
    </message>
    <message>
        <source>Output cycle generation setup error</source>
        <translation>Ошибка настройки циклической генерации</translation>
    </message>
    <message>
        <source>Output cycle generation started successfully</source>
        <translation>Циклическая генерация успешно запущена</translation>
    </message>
    <message>
        <source>Output cycle generation start error</source>
        <translation>Ошибка запуска циклической генерации</translation>
    </message>
    <message>
        <source>Output cycle generation stopped successfully</source>
        <translation>Циклическая генерация успешно остановлена</translation>
    </message>
    <message>
        <source>Output cycle generation stop error</source>
        <translation>Ошибка останова циклической генерации</translation>
    </message>
    <message>
        <source>Output cycle generation signal updated successfully</source>
        <translation>Сигнал циклической генерации успешно обновлён</translation>
    </message>
    <message>
        <source>Output cycle generation signal update error</source>
        <translation>Ошибка обновления сигнала циклической генерации</translation>
    </message>
</context>
<context>
    <name>Kvaro::DeviceFrameSender</name>
    <message>
        <source>Data send error</source>
        <translation>Ошибка передачи данных</translation>
    </message>
</context>
<context>
    <name>Kvaro::DeviceInterfaces</name>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>PCI</source>
        <translation>PCI</translation>
    </message>
    <message>
        <source>PCI-Express</source>
        <translation>PCI-Express</translation>
    </message>
    <message>
        <source>Ethernet</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>VKM module</source>
        <translation>Модуль VKM</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Локальное</translation>
    </message>
</context>
<context>
    <name>Kvaro::DiscreteSignalConst</name>
    <message>
        <source>Constant</source>
        <translation>Постоянный</translation>
    </message>
</context>
<context>
    <name>Kvaro::DiscreteSignalMultiPoint</name>
    <message>
        <source>Multiple Point Based</source>
        <translation>По набору точек</translation>
    </message>
</context>
<context>
    <name>Kvaro::DiscreteSignalPulse</name>
    <message>
        <source>Pulse</source>
        <translation>Импульс</translation>
    </message>
</context>
<context>
    <name>Kvaro::DiscreteSignalSinglePulseBurst</name>
    <message>
        <source>Pulse Burst</source>
        <translation>Пачка импульсов</translation>
    </message>
</context>
<context>
    <name>Kvaro::Log</name>
    <message>
        <source>Critical Errors</source>
        <translation>Критические ошибки</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>Предупреждения</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>Debug 1</source>
        <translation>Отладка 1</translation>
    </message>
    <message>
        <source>Debug 2</source>
        <translation>Отладка 2</translation>
    </message>
    <message>
        <source>Debug 3</source>
        <translation>Отладка 3</translation>
    </message>
</context>
<context>
    <name>Kvaro::LogModel</name>
    <message>
        <source>Record time</source>
        <translation>Время записи</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Уровень</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
</context>
<context>
    <name>Kvaro::LogPanel</name>
    <message>
        <source>Log</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>Show log level</source>
        <translation>Показывать уровень</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Выделить все</translation>
    </message>
    <message>
        <source>Recalculate rows size</source>
        <translation>Пересчитать высоту строк</translation>
    </message>
</context>
<context>
    <name>Kvaro::StdErrors</name>
    <message>
        <source>This configuration is not supported by device</source>
        <translation>Данная конфигурация не поддерживается устройством</translation>
    </message>
    <message>
        <source>DAC channel %1: this module has no output range number %2 (its ranges: %3)</source>
        <translation>Канал ЦАП %1: у модуля нет диапазона вывода номер %2 (диапазонов у него: %3)</translation>
    </message>
    <message>
        <source>Data sending in progress. No free space for new data</source>
        <translation>Идёт передача данных. Нет свободного места для новых данных</translation>
    </message>
    <message>
        <source>Received less data than requested</source>
        <translation>Принято меньше данных, чем запрошено</translation>
    </message>
    <message>
        <source>Output generation already running</source>
        <translation>Генерация уже запущена</translation>
    </message>
    <message>
        <source>Output signal requires too many points</source>
        <translation>Выходной сигнал требует слишком много точек</translation>
    </message>
    <message>
        <source>Invalid configuration type</source>
        <translation>Неверный тип конфигурации</translation>
    </message>
    <message>
        <source>Unsupported synchronous output generation mode</source>
        <translation>Неподдерживаемый режим синхронной генерации</translation>
    </message>
    <message>
        <source>No one channel is enabled</source>
        <translation>Не разрешён ни один канал</translation>
    </message>
    <message>
        <source>Specified signal type is not supported in current mode</source>
        <translation>Указанный тип сигнала не поддерживается в текущем режиме</translation>
    </message>
    <message>
        <source>No module data was received</source>
        <translation>Данные от модуля не получены</translation>
    </message>
    <message>
        <source>Unknown unit type (%1)</source>
        <translation>Неизвестный тип единицы измерения (%1)</translation>
    </message>
    <message>
        <source>Invalid operation for current output generation state</source>
        <translation>Недопустимая операция для текущего состояния генерации</translation>
    </message>
    <message>
        <source>Generation start waiting timeout</source>
        <translation>Истекло время ожидания запуска генерации</translation>
    </message>
    <message>
        <source>Generated signal update waiting timeout</source>
        <translation>Истекло время ожидания обновления сигнала</translation>
    </message>
</context>
<context>
    <name>Kvaro::Units::Groups</name>
    <message>
        <source>Voltage</source>
        <translation>Напряжение</translation>
    </message>
    <message>
        <source>V</source>
        <translation>В</translation>
    </message>
    <message>
        <source>volt</source>
        <translation>вольт</translation>
    </message>
    <message>
        <source>volts</source>
        <translation>вольт</translation>
    </message>
    <message>
        <source>mV</source>
        <translation>мВ</translation>
    </message>
    <message>
        <source>millivolt</source>
        <translation>милливольт</translation>
    </message>
    <message>
        <source>millivolts</source>
        <translation>милливольт</translation>
    </message>
    <message>
        <source>µV</source>
        <translation>мкВ</translation>
    </message>
    <message>
        <source>microvolt</source>
        <translation>микровольт</translation>
    </message>
    <message>
        <source>microvolts</source>
        <translation>микровольт</translation>
    </message>
    <message>
        <source>kV</source>
        <translation>кВ</translation>
    </message>
    <message>
        <source>kilovolt</source>
        <translation>киловольт</translation>
    </message>
    <message>
        <source>kilovolts</source>
        <translation>киловольт</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKM58</name>
    <message>
        <source>Module connection opened again</source>
        <translation>Связь с модулем открыта снова</translation>
    </message>
    <message>
        <source>Prepare data error</source>
        <translation>Ошибка подготовки данных</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMModule</name>
    <message>
        <source>Slot %1</source>
        <translation>Слот %1</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMModuleFrameReceiver</name>
    <message>
        <source>Data receive error</source>
        <translation>Ошибка приёма данных</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMModuleRef</name>
    <message>
        <source>Slot</source>
        <translation>Слот</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMServiceRef</name>
    <message>
        <source>local</source>
        <translation>локальный</translation>
    </message>
    <message>
        <source>vkmd Service</source>
        <translation>Служба vkmd</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMSyncMarkTypes</name>
    <message>
        <source>START</source>
        <translation>СТАРТ</translation>
    </message>
    <message>
        <source>SECOND</source>
        <translation>СЕКУНДА</translation>
    </message>
</context>
<context>
    <name>TableCopyAction</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>Copy selected text</source>
        <translation>Копировать выделенный текст</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKMApiError</name>
    <message>
        <source>Invalid parameter</source>
        <translation>Недопустимый параметр</translation>
    </message>
    <message>
        <source>Connection record was not initialized</source>
        <translation>Запись соединения не подготовлена</translation>
    </message>
    <message>
        <source>Connection is not open</source>
        <translation>Соединение не открыто</translation>
    </message>
    <message>
        <source>Connection is already open</source>
        <translation>Соединение уже открыто</translation>
    </message>
    <message>
        <source>Cannot connect to the crate server (is vkmd running?)</source>
        <translation>Не удаётся подключиться к серверу крейтов (запущен ли vkmd?)</translation>
    </message>
    <message>
        <source>Timed out connecting to the crate server</source>
        <translation>Истекло время подключения к серверу крейтов</translation>
    </message>
    <message>
        <source>Connection to the crate server lost</source>
        <translation>Связь с сервером крейтов потеряна</translation>
    </message>
    <message>
        <source>Crate server did not answer in time</source>
        <translation>Сервер крейтов не ответил вовремя</translation>
    </message>
    <message>
        <source>Invalid data from the crate server</source>
        <translation>Неверные данные от сервера крейтов</translation>
    </message>
    <message>
        <source>Crate server protocol version is not supported</source>
        <translation>Версия протокола сервера крейтов не поддерживается</translation>
    </message>
    <message>
        <source>Crate not found</source>
        <translation>Крейт не найден</translation>
    </message>
    <message>
        <source>Invalid slot number</source>
        <translation>Неверный номер слота</translation>
    </message>
    <message>
        <source>No module in this slot</source>
        <translation>В этом слоте нет модуля</translation>
    </message>
    <message>
        <source>Module channel is busy: another client holds it</source>
        <translation>Канал модуля занят: его держит другой клиент</translation>
    </message>
    <message>
        <source>Crate server refuses new connections</source>
        <translation>Сервер крейтов не принимает новые подключения</translation>
    </message>
    <message>
        <source>Operation is not available on this kind of connection</source>
        <translation>Операция недоступна для соединения этого вида</translation>
    </message>
    <message>
        <source>Unknown server parameter</source>
        <translation>Неизвестный параметр сервера</translation>
    </message>
    <message>
        <source>Server parameter value out of range</source>
        <translation>Значение параметра сервера вне допустимых пределов</translation>
    </message>
    <message>
        <source>Operation not supported by this crate server version</source>
        <translation>Операция не поддерживается этой версией сервера крейтов</translation>
    </message>
    <message>
        <source>Crate is not ready</source>
        <translation>Крейт не готов</translation>
    </message>
    <message>
        <source>Crate type has no synchronization marks</source>
        <translation>У крейта этого типа нет меток синхронизации</translation>
    </message>
    <message>
        <source>Invalid synchronization mark mode</source>
        <translation>Неверный режим меток синхронизации</translation>
    </message>
    <message>
        <source>Invalid crate configuration</source>
        <translation>Неверная конфигурация крейта</translation>
    </message>
    <message>
        <source>Module channel was closed by the crate server operator</source>
        <translation>Канал модуля закрыт оператором сервера крейтов</translation>
    </message>
    <message>
        <source>Out of memory or system resources</source>
        <translation>Не хватает памяти или системных ресурсов</translation>
    </message>
    <message>
        <source>Operation allowed only from the crate server's own computer</source>
        <translation>Операция разрешена только с компьютера сервера крейтов</translation>
    </message>
    <message>
        <source>Internal crate server error</source>
        <translation>Внутренняя ошибка сервера крейтов</translation>
    </message>
    <message>
        <source>Record size too small</source>
        <translation>Размер записи слишком мал</translation>
    </message>
    <message>
        <source>Crate server is shutting down</source>
        <translation>Сервер крейтов завершает работу</translation>
    </message>
    <message>
        <source>Crate server does not accept connections from this computer</source>
        <translation>Сервер крейтов не принимает подключения с этого компьютера</translation>
    </message>
</context>
<context>
    <name>Kvaro::VKM58ApiError</name>
    <message>
        <source>Cannot open the module connection</source>
        <translation>Не удаётся открыть соединение с модулем</translation>
    </message>
    <message>
        <source>Operation is not done yet</source>
        <translation>Операция ещё не завершена</translation>
    </message>
    <message>
        <source>Module record is not initialized</source>
        <translation>Запись модуля не подготовлена</translation>
    </message>
    <message>
        <source>Module is not opened</source>
        <translation>Модуль не открыт</translation>
    </message>
    <message>
        <source>Invalid arithmetic generator source</source>
        <translation>Неверный источник арифметического генератора</translation>
    </message>
    <message>
        <source>Invalid DAC channel number</source>
        <translation>Неверный номер канала ЦАП</translation>
    </message>
    <message>
        <source>Invalid output range</source>
        <translation>Неверный диапазон вывода</translation>
    </message>
    <message>
        <source>Invalid generation frequency</source>
        <translation>Неверная частота генерации</translation>
    </message>
    <message>
        <source>Invalid data format</source>
        <translation>Неверный формат данных</translation>
    </message>
    <message>
        <source>Word buffer is too small</source>
        <translation>Буфер слов слишком мал</translation>
    </message>
    <message>
        <source>Invalid signal parameters</source>
        <translation>Неверные параметры сигнала</translation>
    </message>
    <message>
        <source>Invalid input stream settings</source>
        <translation>Неверные настройки потока ввода</translation>
    </message>
    <message>
        <source>Invalid synchronous start settings</source>
        <translation>Неверные настройки синхронного старта</translation>
    </message>
    <message>
        <source>Module did not answer in time</source>
        <translation>Модуль не ответил вовремя</translation>
    </message>
    <message>
        <source>Invalid answer from the module</source>
        <translation>Неверный ответ модуля</translation>
    </message>
    <message>
        <source>The slot does not hold a VKM58 module</source>
        <translation>В слоте нет модуля VKM58</translation>
    </message>
    <message>
        <source>Cycle data does not fit into the module memory</source>
        <translation>Данные цикла не помещаются в память модуля</translation>
    </message>
    <message>
        <source>Data does not match the enabled channels</source>
        <translation>Данные не соответствуют включённым каналам</translation>
    </message>
    <message>
        <source>Operation is not possible in the current mode</source>
        <translation>Операция невозможна в текущем режиме</translation>
    </message>
    <message>
        <source>Invalid output correction parameters</source>
        <translation>Неверные параметры коррекции АЧХ выходов</translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation>Недопустимый параметр</translation>
    </message>
    <message>
        <source>Module did not stop in time</source>
        <translation>Модуль не остановился вовремя</translation>
    </message>
    <message>
        <source>Operation is not possible while the module generates</source>
        <translation>Операция невозможна, пока модуль генерирует сигнал</translation>
    </message>
</context>
</TS>
