#pragma once

#include <QObject>
#include <QString>

// Appends time-stamped lines to a log file. The first write of a run fixes the
// file; every later write goes there, whatever path it names.
class NLogger : public QObject
{
    Q_OBJECT
public:
    explicit NLogger(QString path = QString(), QObject* parent = nullptr);

    static void LogToFile(QString message, QString path);
    static void LogToFile(QString type, QString message, QString path);
    static void LogTo(QString message, QString prefix);
    static void LogTo(QString type, QString message, QString prefix);
    static void Log(QString message);
    static void Log(QString type, QString message);

    static void setLoggerPath(QString prefix);
    static QString standardLogFilePath();

    // Prefix of the daily files of Log(); empty puts them in the current folder.
    static QString st_loggerPath;

public slots:
    void log(QString message, QString type = QString());

private:
    static QString dailyPath(const QString& prefix);

    QString path;
};
