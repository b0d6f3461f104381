#pragma once

#include "core/settings/NTSettings.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "core/settings/NTSettingsCollection.h"
#include "display/scene/VisualDeviceItem.h"

#include <QColor>
#include <QMetaObject>
#include <QString>

// The scene of a live page: a background picture, its aspect ratio and the devices placed
// on it. One XML settings file; the placed devices are kept in it as one Component
// document ("DeviceItems"), and every change of an item or of the list saves the file.
class VisualSetup : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QString, Title, "")
    NT_INFO(Title, NotVisible, "true")
    NT_SETTING(QString, BackgroundImage, "")
    NT_INFO(BackgroundImage, SpecialType, "PickFile:*.png *.jpg")
    NT_SETTING(QString, AspectRatio, "auto")
    NT_SETTING(QColor, SubtitleColor, "#00AACC")
    Q_PROPERTY(QString DeviceItems READ getDeviceItems WRITE setDeviceItems)
    NT_INFO(DeviceItems, Editable, "true")
    NT_INFO(DeviceItems, NotVisible, "true")

public:
    static inline const QString AutoRatio = QStringLiteral("auto");
    // The copy of the scene that ends a recording in its folder.
    static inline const QString RecordFileName = QStringLiteral("Scene.xml");

    explicit VisualSetup(QString file, QObject* parent = nullptr);
    ~VisualSetup() override;

    // The items as a Component document, as they are at this moment.
    QString getDeviceItems() const;
    // The items of a Component document replace the current ones.
    void setDeviceItems(QString text);

    // The first item with exactly this title, or null.
    VisualDeviceItem* findItem(const QString& title) const;
    // The scene owns the items; appending or removing one saves the scene.
    NTSettingsCollection<VisualDeviceItem>& deviceItems() { return items; }
    const QList<VisualDeviceItem*>& itemList() const { return items.list(); }

    // The scene's file name of a live page: "Visual", the page name and ".xml".
    static QString FileNameForPage(const QString& pageName);

private:
    void linkItems();

    NTSettingsCollection<VisualDeviceItem> items;
    QMetaObject::Connection itemChanged;
    QMetaObject::Connection listChanged;
};
