#pragma once

#include "core/settings/AbstractMetaDescriptor.h"
#include "core/settings/NTSettings.h"
#include "core/settings/NTSettingsCollection.h"
#include "tracking/settings/QuendorModelSettings.h"

#include <QMetaObject>
#include <QString>

// "QuendorSettings.xml": the cameras of the tracking page in display order, kept
// as the one stored property Quendors (the list as a "Component" document).
// Every change of a camera or of the list saves the file.
class PageQuendorSettings : public NTSettings
{
    Q_OBJECT
    Q_PROPERTY(QString Quendors READ getQuendors WRITE setQuendors NOTIFY changedQuendors)
    Q_CLASSINFO("QuendorsEditable", "true")
    Q_CLASSINFO("QuendorsNotVisible", "true")

public:
    static constexpr const char* FileName = "QuendorSettings.xml";

    explicit PageQuendorSettings(QString filePath = QString::fromLatin1(FileName),
                                 QObject* parent = nullptr);
    ~PageQuendorSettings() override;

    NTSettingsCollection<QuendorModelSettings>* cameras() const { return collection; }

    QString getQuendors() const;
    // Rebuilds the list from the text.
    void setQuendors(QString xml);
    // Takes the entry out of the list without deleting it; false when it is not there.
    bool takeCamera(QuendorModelSettings* entry);

signals:
    void changedQuendors(QString value);

private:
    void connectCollection();

    NTSettingsCollection<QuendorModelSettings>* collection = nullptr;
    QMetaObject::Connection itemChangeConnection;
    QMetaObject::Connection collectionChangeConnection;
};
