#pragma once

#include "viewer/scene/RecordScenePanel.h"

#include <QPointer>

class QWidget;
class VisualSetup;
class VisualSetupWidget;

// The record scene panel over the display layer's scene of devices. The scene classes
// join the display layer separately; until they are built in, Make() gives no panel and
// records open without a scene view.
class VisualRecordScene : public RecordScenePanel
{
public:
    static std::unique_ptr<RecordScenePanel> Make(QWidget* parent);

    explicit VisualRecordScene(QWidget* parent);
    ~VisualRecordScene() override;

    QWidget* widget() const override;
    bool open(const QString& sceneFile) override;
    void close() override;
    bool isOpen() const override;
    QString deviceDescription(const QString& name, bool* found) const override;
    void addDevice(const QString& name) override;
    void setDeviceValue(const QString& name, double level) override;

private:
    QPointer<VisualSetupWidget> view;
    std::unique_ptr<VisualSetup> scene;
};
