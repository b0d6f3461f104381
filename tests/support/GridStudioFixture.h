#pragma once

// A grid-studio model with real grid-studio settings and a loopback command
// server on free ports, made the way the application makes its model.

#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "frame/studio/AbstractStudioServer.h"

#include <functional>

class GridFixtureModel : public AbstractGridStudioModel
{
public:
    ~GridFixtureModel() override
    {
        delete serverObject;
        delete settingsObject;
    }
    AbstractGridStudioSettings* gridSettings() const
    {
        return static_cast<AbstractGridStudioSettings*>(settingsObject);
    }
    // Runs after the settings were read and before they are connected.
    std::function<void(AbstractGridStudioSettings*)> beforeConnect;

protected:
    void createSettings() override
    {
        auto* settings = new AbstractGridStudioSettings(QStringLiteral("Settings.xml"));
        settingsObject = settings;
        settings->reload();
        if (beforeConnect)
            beforeConnect(settings);
        connectSettings();
    }
    void createServer() override
    {
        serverObject = new AbstractStudioServer(0, 0, httpPath());
        serverObject->start();
    }
};
