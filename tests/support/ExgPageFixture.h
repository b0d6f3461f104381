#pragma once

// The ExG live page opened as the view opens it, over a grid-studio model, with fake
// receivers that connect the devices a test names. Header-only and without signals of its
// own, so only tests that link the live library pull it in.

#include "core/server/HTWSCommand.h"
#include "core/server/HTWSServer.h"
#include "display/scene/VisualSetup.h"
#include "live/exg/PageExG.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/AnnotationsWidget.h"
#include "support/FakeReceiver.h"
#include "support/GridStudioFixture.h"
#include "video/capture/VideoWidget.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ExgPageFixture {

// Queued hand-overs between receiver, page base and page.
inline void deliver()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// The files a page keeps in the data folder; a test starts without them.
inline void removePageFiles(const QString& pageName = PageExG::PageName)
{
    QFile::remove(AbstractGridSettings::FileNameForPage(pageName));
    QFile::remove(VisualSetup::FileNameForPage(pageName));
    QFile::remove(AnnotationsWidget::FileName);
}

// The video widgets choose no source by themselves while a test runs.
inline void quietCameras()
{
    VideoWidget::Timing timing;
    timing.firstSelectMs = 3600 * 1000;
    timing.cameraCheckMs = 3600 * 1000;
    VideoWidget::setTiming(timing);
}

// Connects devices of the given names through a new fake receiver of that kind.
inline FakeReceiver* connectDevices(AbstractGridPage* page,
                                    std::vector<std::unique_ptr<FakeReceiver>>& receivers,
                                    const QStringList& names, const QString& kind = "Fake",
                                    std::function<AbstractDevice*(const QString&)> make = {})
{
    receivers.push_back(std::make_unique<FakeReceiver>(kind));
    FakeReceiver* receiver = receivers.back().get();
    for (const QString& name : names)
        receiver->offers.append(FakeReceiver::Offer{name, {}});
    if (make)
        receiver->make = std::move(make);
    page->addReceiver(receiver);
    receiver->setAutoConnectableDevices(names, true);
    deliver();
    return receiver;
}

// A grid-studio model and the page opened over it, with the receivers that connected its
// devices; a test opens a page, the fixture closes it as the view would.
struct Session
{
    std::unique_ptr<GridFixtureModel> model;
    std::unique_ptr<PageExG> page;
    std::vector<std::unique_ptr<FakeReceiver>> receivers;

    void start()
    {
        quietCameras();
        model = std::make_unique<GridFixtureModel>();
        model->init();
    }
    PageExG* open(PageExG* made = nullptr)
    {
        page.reset(made ? made : new PageExG());
        page->resize(1200, 800);
        page->init();
        return page.get();
    }
    FakeReceiver* connectNames(const QStringList& names,
                               std::function<AbstractDevice*(const QString&)> make = {})
    {
        return connectDevices(page.get(), receivers, names, "Fake", std::move(make));
    }
    void close()
    {
        if (page) {
            page->deinit();
            deliver();
        }
        page.reset();
        receivers.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The event log of a record folder: the text of every line, in order.
inline QStringList logTexts(const QString& folder)
{
    QFile file(folder + "Experiment.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (const QString& line : lines)
        texts << line.section('\t', 1);
    return texts;
}

// The page's commands, served by the model's server while it lives.
class ServedCommands
{
public:
    ServedCommands(HTWSServer* server, const PageExG& page)
        : server(server), commands(page.commands())
    {
        server->commands.append(commands);
        server->updateCommandReference();
    }
    ~ServedCommands()
    {
        for (HTWSCommand* command : std::as_const(commands))
            server->commands.removeOne(command);
        server->updateCommandReference();
    }
    // The answer to a command given as the server's manual messages are.
    QJsonObject answer(const QString& message) const
    {
        return QJsonDocument::fromJson(server->processManualMessage(message).toUtf8()).object();
    }

private:
    HTWSServer* server;
    QList<HTWSCommand*> commands;
};

} // namespace ExgPageFixture
