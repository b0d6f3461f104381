/*
 * Collects log lines, named statuses and running averages in one object that is created on first
 * use. The static functions fetch it through Instance() and forward to the members, which change
 * the tables under one mutex and emit their signals after releasing it, so a directly connected
 * slot may call back into the console without a deadlock. A written entry passes the type filter,
 * the stored list, the optional log file, the newEntry signal and the debug output, in that order.
 * The ntDebug() stream feeds the same path.
 */
#include "core/console/GlobalConsole.h"

#include "core/console/NLogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

std::atomic<GlobalConsole*> GlobalConsole::m_pInstance{nullptr};
bool GlobalConsole::FullOptimization = false;

GlobalConsole::GlobalConsole(QObject* parent) : QObject(parent) {}

namespace {
// Built on first use, so static initialisers of other units can already write to the console.
QMutex& instanceMutex()
{
    static QMutex mutex;
    return mutex;
}
}

GlobalConsole* GlobalConsole::Instance()
{
    if (GlobalConsole* console = m_pInstance.load())
        return console;
    QMutexLocker locker(&instanceMutex());
    // Tested again under the mutex, because another thread may have created the console after the
    // first test.
    if (!m_pInstance.load()) {
        auto* console = new GlobalConsole();
        // A first write from a worker thread must not tie the console to that thread.
        if (QCoreApplication::instance())
            console->moveToThread(QCoreApplication::instance()->thread());
        // Published last, so other threads do not see the console before it has moved to the
        // application's thread.
        m_pInstance = console;
    }
    return m_pInstance;
}

// Pointers obtained from Instance() earlier must not be used after this call.
void GlobalConsole::freeData()
{
    QMutexLocker locker(&instanceMutex());
    delete m_pInstance.exchange(nullptr);
}

QList<ConsoleEntry> GlobalConsole::getEntries() const
{
    QMutexLocker locker(&lock);
    return entries;
}

void GlobalConsole::_writeItem(QString message, QString type, QDateTime date)
{
    // The flag also turns off the signal, the log file and the debug output.
    if (FullOptimization)
        return;
    ConsoleEntry entry(message, date.toString(QStringLiteral("hh:mm:ss.zzz")), type);
    bool logToFile = false;
    QString logPath;
    {
        QMutexLocker locker(&lock);
        // Letter case is ignored, so disabling "Debug" drops "debug" too; entries without a type
        // are not filtered. A dropped entry reaches neither the file nor the listeners.
        if (!type.isEmpty() && disabledTypes.contains(type, Qt::CaseInsensitive))
            return;
        entries.append(entry);
        // The settings are copied here so that the slow file write can run without the lock.
        logToFile = loggingEnabled;
        logPath = logFilePath;
    }
    if (logToFile)
        NLogger::LogToFile(type, message, logPath);

    const QString line = entry.toString();
    emit newEntry(line);

    // Listeners got the line with its markup; debug output gets plain text, so "<b>Done</b>" is
    // printed as "Done".
    if (line.contains(QLatin1Char('<')) && line.contains(QLatin1Char('>'))) {
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        qDebug().noquote() << QString(line).remove(tags);
    } else {
        qDebug().noquote() << line;
    }
}

void GlobalConsole::_writeLine(QString text, QDateTime date)
{
    _writeItem(text, QString(), date);
}

void GlobalConsole::clearText()
{
    QMutexLocker locker(&lock);
    entries.clear();
}

QString GlobalConsole::_currentText() const
{
    QMutexLocker locker(&lock);
    QString text;
    // Goes backwards, so the newest entry comes first: A followed by B gives B, then A.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        text += it->toString() + QLatin1Char('\n');
    return text;
}

void GlobalConsole::_disableType(QString type, bool disabled)
{
    QMutexLocker locker(&lock);
    if (disabled) {
        // Each type is stored once, so the single removeOne() below is enough to enable it again.
        if (!disabledTypes.contains(type))
            disabledTypes.append(type);
    } else {
        disabledTypes.removeOne(type);
    }
}

void GlobalConsole::_enableLogging(bool enabled, QString path)
{
    // An empty path selects the standard file. The stored path is replaced when logging is
    // switched off as well.
    const QString file = path.isEmpty() ? NLogger::standardLogFilePath() : path;
    QMutexLocker locker(&lock);
    loggingEnabled = enabled;
    logFilePath = file;
}

void GlobalConsole::_setStatus(QString name, QString value)
{
    if (FullOptimization)
        return;
    bool isNew = false;
    {
        QMutexLocker locker(&lock);
        // Must be tested before the insert, after which the name is known in any case.
        isNew = !statuses.contains(name);
        statuses.insert(name, value);
    }
    // For a new name, listeners receive the value before the name is announced.
    emit updatedStatus(name, value);
    if (isNew)
        emit newStatusName(name);
}

QString GlobalConsole::_getStatus(QString name) const
{
    QMutexLocker locker(&lock);
    // An unknown name gives an empty string, just like a status set to empty.
    return statuses.value(name);
}

QList<QString> GlobalConsole::_getStatusNames() const
{
    QMutexLocker locker(&lock);
    return statuses.keys();
}

void GlobalConsole::_clearStatus(QString name)
{
    {
        QMutexLocker locker(&lock);
        // An empty name removes all statuses, and the signal then carries that empty name to the
        // listeners.
        if (name.isEmpty())
            statuses.clear();
        else
            statuses.remove(name);
    }
    emit statusCleared(name);
}

double GlobalConsole::_countAverage(const QString& name, double value, int window)
{
    if (FullOptimization)
        return 0;
    // Windows below 2 count as 1; the average is then simply the latest value, since the count
    // stays at 1.
    const int w = window < 2 ? 1 : window;
    AverageRecord record;
    bool isNew = false;
    {
        QMutexLocker locker(&lock);
        auto it = averages.find(name);
        isNew = it == averages.end();
        // The order matters: for a new name the iterator is end() and must not be read. A count
        // below 1 would lead to a division by zero further down.
        if (isNew || it->count < 1) {
            record.average = value;
            record.count = 1;
        } else {
            // The old count is the divisor: the second value replaces the first,
            // and from the window on each value moves the average by (x - a) / w.
            const int c = it->count;
            // With window 3, the values 10, 20, 40 and 60 give averages of 10, 20, 30 and 40. A
            // smaller window than before takes effect one call later, because this division still
            // uses the stored count.
            record.average = ((c - 1) * it->average + value) / c;
            record.count = std::min(c + 1, w);
        }
        record.window = w;
        averages.insert(name, record);
    }
    emit updatedAverage(name, record.average);
    if (isNew)
        emit newAverageName(name);
    return record.average;
}

double GlobalConsole::_getAverage(const QString& name) const
{
    QMutexLocker locker(&lock);
    // An unknown name yields a default record and therefore 0.
    return averages.value(name).average;
}

QList<QString> GlobalConsole::_getAverageNames() const
{
    QMutexLocker locker(&lock);
    return averages.keys();
}

void GlobalConsole::writeItem(const QString& message, const QString& type, const QDateTime& time)
{
    Instance()->_writeItem(message, type, time);
}

void GlobalConsole::writeLine(QString text, QDateTime time)
{
    Instance()->_writeLine(text, time);
}

void GlobalConsole::ClearText()
{
    // Unlike the other wrappers, this one does not create a console just to empty it.
    if (GlobalConsole* console = m_pInstance.load())
        console->clearText();
}

QString GlobalConsole::currentText()
{
    return Instance()->_currentText();
}

void GlobalConsole::disableType(QString type, bool disabled)
{
    Instance()->_disableType(type, disabled);
}

void GlobalConsole::enableLogging(bool enabled, QString path)
{
    Instance()->_enableLogging(enabled, path);
}

void GlobalConsole::setStatus(QString name, QString value)
{
    Instance()->_setStatus(name, value);
}

QString GlobalConsole::getStatus(QString name)
{
    return Instance()->_getStatus(name);
}

QList<QString> GlobalConsole::getStatusNames()
{
    return Instance()->_getStatusNames();
}

void GlobalConsole::clearStatus(QString name)
{
    Instance()->_clearStatus(name);
}

double GlobalConsole::countAverage(QString name, double value, int window)
{
    return Instance()->_countAverage(name, value, window);
}

double GlobalConsole::getAverage(QString name)
{
    return Instance()->_getAverage(name);
}

QList<QString> GlobalConsole::getAverageNames()
{
    return Instance()->_getAverageNames();
}

namespace {
void writeValue(const QString& text)
{
    GlobalConsole::writeItem(text);
}
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(char value)
{
    // A char is written as its number, so 'A' appears as 65.
    writeValue(QString::number(int(value)));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(short value)
{
    writeValue(QString::number(value));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(int value)
{
    writeValue(QString::number(value));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(float value)
{
    // Six significant digits are kept, so 1234567 appears as 1.23457e+06.
    writeValue(QString::number(value, 'g', 6));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(double value)
{
    writeValue(QString::number(value, 'g', 6));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(const char* value)
{
    writeValue(QString::fromUtf8(value));
    return *this;
}

GlobalConsoleWriter& GlobalConsoleWriter::operator<<(const QString& value)
{
    writeValue(value);
    return *this;
}

GlobalConsoleWriter& ntDebug()
{
    static GlobalConsoleWriter writer;
    return writer;
}
