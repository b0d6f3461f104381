/*
 * Makes record scene panels through a replaceable factory kept in one function-local static; while
 * that factory is empty, VisualRecordScene::Make supplies the panel.
 */
#include "viewer/scene/RecordScenePanel.h"

#include "viewer/scene/VisualRecordScene.h"

namespace {

RecordScenePanel::Factory& factory()
{
    static RecordScenePanel::Factory made;
    return made;
}

} // namespace

std::unique_ptr<RecordScenePanel> RecordScenePanel::Create(QWidget* parent)
{
    if (factory())
        return factory()(parent);
    return VisualRecordScene::Make(parent);
}

void RecordScenePanel::setFactory(Factory value)
{
    factory() = std::move(value);
}
