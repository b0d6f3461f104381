#pragma once

// What the record viewer's page tests share: an application model with real studio
// settings, a page opened the way the view opens it, and a scene panel that records what
// the page asks of it.

#include "support/StudioFixture.h"

#include "viewer/page/PageViewRecord.h"
#include "viewer/scene/RecordScenePanel.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

class FakeScene : public RecordScenePanel
{
public:
    // The devices every opened scene holds: name -> description.
    static inline QMap<QString, QString> placed;

    explicit FakeScene(QWidget* parent) : view(new QWidget(parent)) {}

    QWidget* widget() const override { return view; }
    bool open(const QString& file) override
    {
        opened = file;
        devices = placed;
        return true;
    }
    void close() override { opened.clear(); }
    bool isOpen() const override { return !opened.isEmpty(); }
    QString deviceDescription(const QString& name, bool* found) const override
    {
        if (found)
            *found = devices.contains(name);
        return devices.value(name);
    }
    void addDevice(const QString& name) override
    {
        devices.insert(name, QString());
        added.append(name);
    }
    void setDeviceValue(const QString& name, double level) override { levels[name] = level; }

    QWidget* view = nullptr;
    QString opened;
    QMap<QString, QString> devices;
    QStringList added;
    QMap<QString, double> levels;
};

// A page made, built and shown as the view does it, with the argument as its path.
inline std::unique_ptr<PageViewRecord> shownPage(const QString& path = QString())
{
    auto page = std::make_unique<PageViewRecord>(path);
    page->init();
    page->resize(1400, 700);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()))
        return nullptr;
    return page;
}
