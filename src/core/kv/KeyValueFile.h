#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// Text keys mapped to text values, kept in a small XML file:
// <items><item><key>k</key><value>v</value></item>...</items>
class KeyValueFile : public QObject
{
    Q_OBJECT
public:
    explicit KeyValueFile(const QString& fileName = QString(), bool loadNow = true,
                          bool autosave = true, QObject* parent = nullptr);

    QString getFilename() const { return fileName; }
    // Nothing happens when the name does not change.
    void setFilename(const QString& path, bool saveNow);
    bool getAutosave() const { return autosave; }
    void setAutosave(bool value) { autosave = value; }

    // Always emits valueChanged(key), then itemsChanged() for a new key.
    void setValue(const QString& key, const QString& value);
    void setMap(QMap<QString, QString> map);
    // Saves even without autosave, so a removal never comes back on reload.
    void removeKey(const QString& key);

    bool containsKey(const QString& key) const;
    QString getValue(const QString& key, bool* found = nullptr) const;
    QList<QString> keys() const;
    QList<QString> values() const;
    int count() const;
    int size() const;
    int indexOfKey(const QString& key) const;

    // The first key in key order that equals `key` ignoring letter case.
    int indexOfKeyCaseInsensitive(const QString& key) const;
    bool containsKeyCaseInsensitive(const QString& key) const;
    QString getValueCaseInsensitive(const QString& key, bool* found = nullptr) const;
    void setValueCaseInsensitive(const QString& key, const QString& value);

public slots:
    // Merges the file into the map (keys missing from the file stay); emits
    // loaded() when the file could be read.
    void reload();
    bool save();
    bool saveAs(QString path);

signals:
    void loaded();
    void valueChanged(QString key);
    void itemsChanged();

private:
    QString fileName;
    bool autosave = true;
    QMap<QString, QString> map;
};
