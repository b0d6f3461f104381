/*
 * Stands in for the studio's model, server commands and pages, with behaviour a test sets through
 * plain values. A page answers from its own copy of a FixturePageKind, and its init() turns the
 * kind's command names into NamedCommand objects. Counters and an optional shared log record
 * lifecycle calls, so a test can check how often and in what order they came.
 */
#pragma once

// Small stand-ins for the studio tests: a model with real settings and a
// loopback command server on free ports, a named server command, and a page
// kind whose name, device and camera use are chosen by the test.

#include "core/server/HTWSCommand.h"
#include "core/server/HTWSServer.h"
#include "frame/studio/AbstractPage.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioServer.h"
#include "frame/studio/AbstractStudioSettings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class FixtureModel : public AbstractStudioModel
{
public:
    ~FixtureModel() override
    {
        // The model owns both objects; the server goes first, so the settings still exist while
        // its destructor runs.
        delete serverObject;
        delete settingsObject;
    }
    AbstractStudioSettings* studioSettings() const
    {
        // The cast is unchecked and holds because createSettings() stores exactly this type.
        return static_cast<AbstractStudioSettings*>(settingsObject);
    }
    int shutdowns = 0;
    void shutdown() override
    {
        ++shutdowns;
        AbstractStudioModel::shutdown();
    }

protected:
    void createSettings() override
    {
        settingsObject = new AbstractStudioSettings(QStringLiteral("Settings.xml"));
        settingsObject->reload();
    }
    void createServer() override
    {
        serverObject = new AbstractStudioServer(0, 0, httpPath());
        serverObject->start();
    }
};

// A command answering with its own name under "from".
class NamedCommand : public HTWSCommand
{
public:
    explicit NamedCommand(QString name, QObject* parent = nullptr)
        : HTWSCommand(parent), commandName(name)
    {
    }
    QString name() const override { return commandName; }
    // Ignores the parameters, so the answer depends only on which command was reached.
    bool processCommand(Referrer, QJsonObject& result, QMap<QString, QString>&) override
    {
        result.insert(QStringLiteral("from"), commandName);
        return true;
    }

private:
    QString commandName;
};

struct FixturePageKind
{
    // With every argument defaulted, this is also the default constructor and an implicit
    // conversion from a QString.
    FixturePageKind(QString name = QString(), bool devices = false, bool camera = false,
                    QString title = QString(), QStringList commands = QStringList())
        : name(std::move(name)), devices(devices), camera(camera), title(std::move(title)),
          commands(std::move(commands))
    {
    }

    QString name;
    bool devices = false;
    bool camera = false;
    QString title; // empty: the base class title
    QStringList commands;
};

class FixturePage : public AbstractPage
{
public:
    FixturePage(FixturePageKind kind, QString argument) : kind(kind)
    {
        pageArgument = argument;
    }
    QString name() const override { return kind.name; }
    QString title() const override
    {
        // Only a null title falls back to the base class; QString("") is empty but not null and is
        // returned as it is.
        return kind.title.isNull() ? AbstractPage::title() : kind.title;
    }
    bool usesDevices() const override { return kind.devices; }
    bool usesCamera() const override { return kind.camera; }
    void init() override
    {
        ++inits;
        for (const QString& command : kind.commands)
            commandList << new NamedCommand(command, this);
    }
    void deinit() override
    {
        ++deinits;
        // Logged before the base class deinit runs. The list is not owned and must outlive the
        // page's last deinit().
        if (deinitLog)
            deinitLog->append(id());
        AbstractPage::deinit();
    }
    void setTitle(QString text)
    {
        kind.title = text;
        emit titleChanged();
    }
    // A changed description is announced through titleChanged too.
    void setDescription(QString text)
    {
        pageDescription = text;
        emit titleChanged();
    }

    int inits = 0;
    int deinits = 0;
    QStringList* deinitLog = nullptr; // ids of closed pages, in closing order

private:
    FixturePageKind kind;
};
