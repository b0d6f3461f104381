/*
 * Gives generic code one way to list, set, store and restore an object's properties, whatever its
 * class. A subclass supplies set() and getClassName() and fills the two protected containers,
 * which nothing in this class adds to. Both must hold the same descriptions, because most
 * operations walk the list while propertyByName uses the map.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class AbstractMetaDescription;
class QXmlStreamReader;
class QXmlStreamWriter;

// The ordered descriptions of one object's properties, with the XML, JSON and
// map forms of its stored (editable) properties.
class AbstractMetaDescriptor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    int count() const { return properties.size(); }
    AbstractMetaDescription* at(int index) const;
    // The list is a copy, but its pointers lead to the same descriptions.
    QList<AbstractMetaDescription*> getProperties() const { return properties; }
    AbstractMetaDescription* propertyByName(QString name) const;
    bool setValue(QString name, QVariant value);
    bool setTextValue(QString name, QString text);
    void defaults();
    void clear();
    QMap<QString, QString> getPropertiesNameAndType() const;

    QString saveAsXmlString();
    // The save operations tell why they failed in error when it is given.
    bool save(QString path, QString* error = nullptr);
    bool loadFromXmlString(QString xml);
    bool load(QString path);
    bool saveXmlContent(QXmlStreamWriter& writer);
    void loadXmlContent(QString className, QXmlStreamReader& reader);

    QMap<QString, QVariant> getQVariantMap();
    bool loadFromQVariantMap(QMap<QString, QVariant> const& map);
    QJsonObject saveToJson();
    QByteArray saveToJsonByteArray(QJsonDocument::JsonFormat format = QJsonDocument::Compact);
    QString saveToJsonString(QJsonDocument::JsonFormat format = QJsonDocument::Compact);
    bool saveToJsonFile(QString path, QString* error = nullptr);
    bool loadFromJson(QByteArray const& json);
    bool loadFromJson(QJsonDocument const& document);
    bool loadFromJson(QJsonObject const& object);
    bool loadFromJson(QString const& json);
    bool loadFromJsonFile(QString path);

public slots:
    virtual void set(QObject* object) = 0;
    // Names the element that encloses the properties in both XML forms.
    virtual QString getClassName() = 0;

protected:
    // The order here is the order of at(), of the XML elements and of setting values from a map.
    QList<AbstractMetaDescription*> properties;
    // Read only by propertyByName; a description missing here can still be set and stored by name.
    QMap<QString, AbstractMetaDescription*> byName;

private:
    void writeSettingsValue(QXmlStreamWriter& writer, AbstractMetaDescription* description);
    void readSettingsValue(AbstractMetaDescription* description, QString const& text);
};
