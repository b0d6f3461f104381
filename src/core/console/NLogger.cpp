/*
 * Builds log lines and appends them to a file that is opened and closed again for each line. The
 * static functions and the log() slot all end in LogToFile(message, path), which holds one mutex
 * while it chooses the file, stamps the line and writes it, so lines from several threads do not
 * mix.
 */
#include "core/console/NLogger.h"

#include "core/text/TextHelper.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTime>

QString NLogger::st_loggerPath;

namespace {
// Function-local so it exists before any static initialiser of another unit logs.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& filePathInUse()
{
    static QString path;
    return path;
}
}

NLogger::NLogger(QString path, QObject* parent)
    : QObject(parent), path(path.isEmpty() ? standardLogFilePath() : path)
{
}

void NLogger::LogToFile(QString message, QString path)
{
    QMutexLocker lock(&logMutex());
    QString& target = filePathInUse();
    if (target.isEmpty()) {
        target = path;
        // The documents folder of a fresh account may not exist yet.
        QDir().mkpath(QFileInfo(target).absolutePath());
    }
    // Declared after the lock, so the file is closed before the mutex is released.
    QFile file(target);
    // A line that cannot be written is dropped silently; the chosen path stays, so the next call
    // tries the same file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                         + QLatin1Char('\t') + message + QStringLiteral("\r\n");
    file.write(line.toUtf8());
}

void NLogger::LogToFile(QString type, QString message, QString path)
{
    // A typed line has three tab-separated columns (time, type, message), an untyped one has two.
    if (!type.isEmpty())
        message = type + QLatin1Char('\t') + message;
    LogToFile(message, path);
}

// The prefix is joined directly to the date, so a folder must end with a slash, as in "logs/".
QString NLogger::dailyPath(const QString& prefix)
{
    return prefix + QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))
           + QStringLiteral(".log");
}

void NLogger::LogTo(QString message, QString prefix)
{
    LogToFile(message, dailyPath(prefix));
}

void NLogger::LogTo(QString type, QString message, QString prefix)
{
    LogToFile(type, message, dailyPath(prefix));
}

void NLogger::Log(QString message)
{
    LogTo(message, st_loggerPath);
}

void NLogger::Log(QString type, QString message)
{
    LogTo(type, message, st_loggerPath);
}

void NLogger::setLoggerPath(QString prefix)
{
    st_loggerPath = prefix;
}

QString NLogger::standardLogFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/')
           + QCoreApplication::applicationName() + QLatin1Char('_')
           + TextHelper::DateTimeFileString(QDateTime(), true) + QStringLiteral(".log");
}

void NLogger::log(QString message, QString type)
{
    LogToFile(type, message, path);
}
