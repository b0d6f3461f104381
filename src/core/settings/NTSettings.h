#pragma once

#include "core/settings/AbstractSettings.h"
#include "core/settings/SettingsMacros.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

class QIODevice;
class AbstractMetaDescription;
class MetaDescription;

// Plain value carrier for a result handed back across an invoke.
struct SyncInvoke
{
    QVariant value;
    bool ready = false;
};

// A settings object kept in one XML or compact-JSON file; every stored property
// change rewrites the file when autosave is on.
class NTSettings : public AbstractSettings
{
    Q_OBJECT
public:
    enum NTSettingsFormat { XML = 0, JSON = 1 };
    Q_ENUM(NTSettingsFormat)

    NTSettings(QString filePath, bool autoSave, QObject* parent = nullptr,
               NTSettingsFormat format = XML);
    ~NTSettings() override;

    QString getFilepath() const { return filePath; }
    void setFilepath(QString path);
    bool getAutoSave() const { return autoSave; }
    void setAutoSave(bool value) { autoSave = value; }
    NTSettingsFormat getFormat() const { return format; }
    void setFormat(NTSettingsFormat value) { format = value; }

    // Both write whatever the autosave flag says; a failure is logged and told to the
    // user once, and save() then announces nothing.
    bool save();
    bool saveAs(QString path);
    void loadDefaults();
    void updateMetaDescriptor();

    // Whether the file read by the last reload held the setting (exact name); false
    // for a missing or unreadable file.
    bool wasInFile(const QString& name) const { return namesInFile.contains(name); }

    bool setTextValue(QString name, QString text);
    MetaDescription* getPropertyByName(QString name);
    QList<QString> getPropertiesNames();
    QString getClassName();

    QMap<QString, QVariant> getQVariantMap();
    bool loadFromQVariantMap(QMap<QString, QVariant> const& map);
    bool loadFromJson(QByteArray const& json);
    bool loadFromJson(QJsonDocument const& document);
    bool loadFromJson(QJsonObject const& object);
    bool loadFromJson(QString const& json);
    bool loadFromXMLString(QString xml);
    QJsonObject saveToJson();
    QString saveToJsonByteArray();
    QString saveToJsonString(QJsonDocument::JsonFormat jsonFormat = QJsonDocument::Compact);
    QString saveToString();

    // Descriptions of the properties for other programs.
    QJsonArray getAllCapabilitiesJson(bool all);
    QMap<QString, QString> getPropertyCapabilities(QString name);
    QList<QMap<QString, QString>> getAllCapabilities();

    static bool saveListFromString(QList<NTSettings*>& list, QString path);
    static bool toogleItemInStringList(QList<QString>& list, QString item, bool add);

public slots:
    AbstractMetaDescriptor* metaDescriptor() override;
    QVariant getValue(QString name, QVariant defaultValue = QVariant()) override;
    bool setValue(QString name, QVariant value) override;
    virtual bool reload();
    virtual bool containsProperty(QString name);
    virtual QString getTextValue(QString name);

signals:
    void reloaded();
    void saved();
    void filePathChanged();

protected:
    // Why a well-formed file is none of this class's own (a foreign document under its
    // name), or empty when it is; such a file is kept aside like a damaged one.
    virtual QString documentProblem(const QByteArray& bytes) const;
    // What a failed save says when the file's folder is no longer there.
    virtual QString folderGoneText(const QString& folder) const;
    QJsonObject getPropertyCapabilities(AbstractMetaDescription* description);
    QString getPropertyCapabilitiesString(AbstractMetaDescription* description);
    static QString writeComponentsToString(QList<NTSettings*>& list);
    static void writeComponentsToFile(QIODevice& device, QList<NTSettings*>& list);

protected slots:
    void changedProperty(QString name);

private:
    // Why the file cannot be taken as it is, or empty when it can; reads it into bytes
    // and notes the names it holds.
    QString readProblem(QByteArray& bytes);
    // Moves an unreadable file out of the way under a free ".bad" name, logs it and tells
    // the user; the caller loads the defaults.
    void keepAside(const QString& problem);

    bool reloading = false;
    bool autoSave = false;
    NTSettingsFormat format = XML;
    QString filePath;
    AbstractMetaDescriptor* descriptor = nullptr;
    QSet<QString> namesInFile;
};
