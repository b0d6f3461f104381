#pragma once

#include "core/platform/AutorunPlatform.h"

#include <QString>
#include <QVariant>

#include <memory>

// Makes a program start with the session: reads, writes and removes its entry
// in the platform's start-up list, directly or through the helper program
// beside the application. The entry is named by the program's file name.
class AutorunHelper
{
public:
    explicit AutorunHelper(QString path);

    // An entry of the program's name exists, whatever it holds.
    bool isValid() const;
    // The entry exists and starts exactly this program.
    bool isInAutoRun() const;
    bool isPathValid() const;
    QVariant settingsValue() const;
    // False without a program file; otherwise whether the list now shows the state.
    bool setInAutorun(bool enable);

    QString programPath() const { return path; }
    QString registryValue() const { return value; }
    QString valueName() const { return name; }

    static bool isAppInAutorun(QString path);
    static bool isThisAppInAutorun();
    static bool setAppInAutorun(QString path, bool enable);
    static bool setThisAppInAutorun(bool enable);
    // Starts the helper program ("-f" path "-y"/"-n", or "-b" path to only ask)
    // and waits, with the event loop running, until the list shows the state or
    // the deadline passes. False when the helper cannot be started.
    static bool setAppInAutorunUsingExe(QString path, bool enable, bool background);
    static bool setThisAppInAutorunUsingExe(bool enable);

    // The helper program; empty restores the one beside the application.
    static void setHelperProgram(const QString& path);
    static QString helperProgram();
    // How long the helper may take and how often the list is read meanwhile.
    static void setHelperWait(int deadlineMs, int pollMs);

private:
    std::shared_ptr<AutorunPlatform::Store> store;
    QString path;
    QString value;
    QString name;
};
