#pragma once

#include "core/console/ConsoleEntry.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

// The process-wide console: keeps every entry, announces it, copies it to debug
// output without markup and, when switched on, to a log file. Also holds named
// statuses and running averages for the status views.
//
// Every operation has a static wrapper (creating the instance on demand) and a
// member with a leading underscore.
class GlobalConsole : public QObject
{
    Q_OBJECT
public:
    struct AverageRecord
    {
        int count = 0;
        double average = 0;
        int window = 1;
    };

    static GlobalConsole* Instance();
    // Destroys the instance; the next use creates a fresh one.
    static void freeData();

    static void writeItem(const QString& message, const QString& type = QString(),
                          const QDateTime& time = QDateTime::currentDateTime());
    static void writeLine(QString text, QDateTime time = QDateTime::currentDateTime());
    static void ClearText();
    static QString currentText();
    static void disableType(QString type, bool disabled = true);
    static void enableLogging(bool enabled, QString path = QString());
    static void setStatus(QString name, QString value);
    static QString getStatus(QString name);
    static QList<QString> getStatusNames();
    static void clearStatus(QString name);
    static double countAverage(QString name, double value, int window);
    static double getAverage(QString name);
    static QList<QString> getAverageNames();

    // When set, entries, statuses and averages are not recorded at all.
    static bool FullOptimization;

    QList<ConsoleEntry> getEntries() const;

signals:
    void newEntry(QString entry);
    void newAverageName(QString name);
    void newStatusName(QString name);
    void updatedAverage(QString name, double value);
    void updatedStatus(QString name, QString value);
    void statusCleared(QString name);

public slots:
    void _writeItem(QString message, QString type = QString(),
                    QDateTime date = QDateTime::currentDateTime());
    void _writeLine(QString text, QDateTime date = QDateTime::currentDateTime());
    void clearText();
    QString _currentText() const;
    void _disableType(QString type, bool disabled = true);
    void _enableLogging(bool enabled, QString path);
    void _setStatus(QString name, QString value);
    QString _getStatus(QString name) const;
    QList<QString> _getStatusNames() const;
    void _clearStatus(QString name);
    double _countAverage(const QString& name, double value, int window);
    double _getAverage(const QString& name) const;
    QList<QString> _getAverageNames() const;

private:
    explicit GlobalConsole(QObject* parent = nullptr);

    static std::atomic<GlobalConsole*> m_pInstance;

    // Device and processing code may write from worker threads; the tables are
    // guarded so such a write cannot corrupt them. Signals are sent unlocked.
    mutable QMutex lock;
    QList<ConsoleEntry> entries;
    QMap<QString, AverageRecord> averages;
    QMap<QString, QString> statuses;
    QString logFilePath;
    bool loggingEnabled = false;
    QStringList disabledTypes;
};

// Stream-style front end: each value written becomes one console entry.
class GlobalConsoleWriter
{
public:
    GlobalConsoleWriter& operator<<(char value);
    GlobalConsoleWriter& operator<<(short value);
    GlobalConsoleWriter& operator<<(int value);
    GlobalConsoleWriter& operator<<(float value);
    GlobalConsoleWriter& operator<<(double value);
    GlobalConsoleWriter& operator<<(const char* value);
    GlobalConsoleWriter& operator<<(const QString& value);
};

GlobalConsoleWriter& ntDebug();
