#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QObject>
#include <QString>

class HTWSServer;
class NTSettings;

// The global model: the data folder (made the current directory, so settings
// files with bare names live there), the studio settings and the command
// server. Neither the settings nor the server is deleted: the model lives
// for the whole run.
class AbstractStudioModel : public QObject
{
    Q_OBJECT
public:
    explicit AbstractStudioModel(QObject* parent = nullptr);
    ~AbstractStudioModel() override;

    static AbstractStudioModel* instance();
    // The local application-data folder with "/" separators and a trailing "/".
    static QString dataFolder();
    // The command server's file folder: the data location followed by "http".
    static QString httpFolder();

    QString dataPath() const { return dataFolderPath; }
    QString httpPath() const { return httpFolderPath; }
    NTSettings* settings() const { return settingsObject; }
    HTWSServer* server() const { return serverObject; }

    // Creates settings and server and ties the colour theme to "ColorTheme".
    void init();

    virtual void shutdown();

protected:
    // Must create the settings object, store it in settingsObject and load it.
    virtual void createSettings() = 0;
    // Must create and start the server, store it in serverObject and add the
    // model's own commands.
    virtual void createServer() = 0;

    QString dataFolderPath;
    QString httpFolderPath;
    NTSettings* settingsObject = nullptr;
    HTWSServer* serverObject = nullptr;
    ConnectionHelper connections;

private:
    static AbstractStudioModel* current;
};
