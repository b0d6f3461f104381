/*
 * Ties a scene loaded from a file to the widget that draws it. The scene is owned here, while the
 * view belongs to its Qt parent and is held by a QPointer, which turns null if the parent deletes
 * it first; hence the checks before each call on it.
 */
#include "viewer/scene/VisualRecordScene.h"

#include "display/scene/VisualDeviceItem.h"
#include "display/scene/VisualSetup.h"
#include "display/scene/VisualSetupWidget.h"

#include <QDebug>
#include <QFileInfo>

std::unique_ptr<RecordScenePanel> VisualRecordScene::Make(QWidget* parent)
{
    return std::make_unique<VisualRecordScene>(parent);
}

VisualRecordScene::VisualRecordScene(QWidget* parent) : view(new VisualSetupWidget(parent)) {}

VisualRecordScene::~VisualRecordScene()
{
    // The view may live longer than this panel, so it lets go of the scene before the scene is
    // destroyed.
    if (view)
        view->setVisualSetup(nullptr);
}

QWidget* VisualRecordScene::widget() const
{
    return view;
}

bool VisualRecordScene::open(const QString& sceneFile)
{
    // Closing first means a failed open leaves no scene instead of the previous one.
    close();
    if (!QFileInfo(sceneFile).isFile())
        return false;
    scene = std::make_unique<VisualSetup>(sceneFile);
    if (!scene->reload()) {
        scene.reset();
        return false;
    }
    if (view)
        view->setVisualSetup(scene.get());
    return true;
}

void VisualRecordScene::close()
{
    if (view)
        view->setVisualSetup(nullptr);
    scene.reset();
}

bool VisualRecordScene::isOpen() const
{
    return scene != nullptr;
}

QString VisualRecordScene::deviceDescription(const QString& name, bool* found) const
{
    VisualDeviceItem* item = scene ? scene->findItem(name) : nullptr;
    if (found)
        *found = item != nullptr;
    return item ? item->getDesc() : QString();
}

void VisualRecordScene::addDevice(const QString& name)
{
    if (!scene)
        return;
    auto* item = new VisualDeviceItem();
    item->setTitle(name);
    item->setx(VisualDeviceItem::Unplaced);
    item->sety(VisualDeviceItem::Unplaced);
    // The item goes straight into the scene's list, so the view is rebuilt afterwards to take it
    // in.
    scene->deviceItems().append(item);
    if (view)
        view->rebuild();
}

void VisualRecordScene::setDeviceValue(const QString& name, double level)
{
    if (view)
        view->setDeviceValue(name, level);
}
