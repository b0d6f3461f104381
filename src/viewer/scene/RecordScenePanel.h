#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The scene of devices of a record ("Scene.xml") as the record viewer uses it: one view
// that shows the opened scene, the devices placed on it by name with their descriptions,
// and a level per device that its tile paints. The page reaches the scene only through
// this face, so a record opens without a scene view where the application has none.
class RecordScenePanel
{
public:
    using Factory = std::function<std::unique_ptr<RecordScenePanel>(QWidget* parent)>;

    static inline const QString FileName = QStringLiteral("Scene.xml");

    virtual ~RecordScenePanel() = default;

    // The view, a child of the parent given at creation.
    virtual QWidget* widget() const = 0;
    // Reads and shows the scene of the file; false when it cannot be read.
    virtual bool open(const QString& sceneFile) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The description of the device placed under exactly this name; found is false (and
    // the text empty) when the scene has no such device.
    virtual QString deviceDescription(const QString& name, bool* found) const = 0;
    // Adds a device the scene lacks, not yet placed; the scene file is saved.
    virtual void addDevice(const QString& name) = 0;
    // The level (0 to 1) the device's tile shows.
    virtual void setDeviceValue(const QString& name, double level) = 0;

    // The application's panel, or null where there is none.
    static std::unique_ptr<RecordScenePanel> Create(QWidget* parent);
    // Replaces how panels are made (an empty factory restores the default).
    static void setFactory(Factory factory);
};
