/*
 * Holds text pairs in a sorted map and stores them as XML, one item element with a key and a value
 * per pair. reload() merges the file into the map, while saveAs() writes the whole map. The
 * setters change the map, save if autosave is on and signal last, so listeners already find the
 * new state. Positions given by the index lookups follow the map's key order and shift when keys
 * are added or removed.
 */
#include "core/kv/KeyValueFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString ItemsTag = QStringLiteral("items");
const QString ItemTag = QStringLiteral("item");
const QString KeyTag = QStringLiteral("key");
const QString ValueTag = QStringLiteral("value");

} // namespace

KeyValueFile::KeyValueFile(const QString& path, bool loadNow, bool autosaveOn, QObject* parent)
    : QObject(parent), fileName(path), autosave(autosaveOn)
{
    // The loaded() signal of this call reaches nobody, as nothing can be connected yet.
    if (loadNow)
        reload();
}

void KeyValueFile::setFilename(const QString& path, bool saveNow)
{
    // An unchanged path returns early, so no save happens even with saveNow.
    if (path == fileName)
        return;
    fileName = path;
    if (saveNow)
        save();
}

void KeyValueFile::reload()
{
    // Keys absent from the file stay in the map, and a repeated key takes its last value. Without
    // a readable file loaded() is not emitted; malformed XML ends the loop with the pairs read so
    // far.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;

    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != ItemTag)
            continue;
        // A value before any key is stored under the empty key.
        QString key;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == KeyTag)
                    key = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == ValueTag)
                    map.insert(key, xml.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (xml.isEndElement()) {
                // readElementText() has already consumed the end tags of key and value, so this
                // one closes the item.
                break;
            }
        }
    }
    file.close();
    emit loaded();
}

bool KeyValueFile::save()
{
    return saveAs(fileName);
}

bool KeyValueFile::saveAs(QString path)
{
    if (path.isEmpty())
        return false;
    // Written aside and renamed, so a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(ItemsTag);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        xml.writeStartElement(ItemTag);
        xml.writeTextElement(KeyTag, it.key());
        // Outer white space is dropped in the file but not in the map: " a " comes back as "a"
        // after a reload.
        xml.writeTextElement(ValueTag, it.value().trimmed());
        xml.writeEndElement();
    }
    // writeEndDocument() would add a line end after the last tag.
    xml.writeEndElement();
    // Without commit() QSaveFile discards the temporary file and an older file stays as it was.
    return !xml.hasError() && file.commit();
}

void KeyValueFile::setValue(const QString& key, const QString& value)
{
    const qsizetype before = map.size();
    map.insert(key, value);
    if (autosave)
        save();
    emit valueChanged(key);
    // insert() replaces the value of a known key, so the size grows only for a new one.
    if (map.size() != before)
        emit itemsChanged();
}

void KeyValueFile::setMap(QMap<QString, QString> newMap)
{
    map = std::move(newMap);
    if (autosave)
        save();
    emit itemsChanged();
}

void KeyValueFile::removeKey(const QString& key)
{
    if (map.remove(key) == 0)
        return;
    // A removal is written at once, whether or not autosave is on.
    save();
    emit itemsChanged();
}

bool KeyValueFile::containsKey(const QString& key) const
{
    return map.contains(key);
}

QString KeyValueFile::getValue(const QString& key, bool* found) const
{
    const auto it = map.constFind(key);
    // Lets a caller tell a missing key from a stored empty value.
    if (found)
        *found = it != map.cend();
    return it != map.cend() ? it.value() : QString();
}

QList<QString> KeyValueFile::keys() const
{
    return map.keys();
}

QList<QString> KeyValueFile::values() const
{
    return map.values();
}

int KeyValueFile::count() const
{
    return int(map.size());
}

int KeyValueFile::size() const
{
    return int(map.size());
}

int KeyValueFile::indexOfKey(const QString& key) const
{
    const auto it = map.constFind(key);
    return it == map.cend() ? -1 : int(std::distance(map.cbegin(), it));
}

// Several keys may differ only in case; the first in map order wins, so "Name" is found before
// "name".
int KeyValueFile::indexOfKeyCaseInsensitive(const QString& key) const
{
    int index = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++index) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return index;
    }
    return -1;
}

bool KeyValueFile::containsKeyCaseInsensitive(const QString& key) const
{
    return indexOfKeyCaseInsensitive(key) >= 0;
}

QString KeyValueFile::getValueCaseInsensitive(const QString& key, bool* found) const
{
    const int index = indexOfKeyCaseInsensitive(key);
    if (found)
        *found = index >= 0;
    return index >= 0 ? std::next(map.cbegin(), index).value() : QString();
}

void KeyValueFile::setValueCaseInsensitive(const QString& key, const QString& value)
{
    const int index = indexOfKeyCaseInsensitive(key);
    // The stored spelling is kept: with "Name" present, setting "name" updates "Name" instead of
    // adding a second key.
    setValue(index >= 0 ? std::next(map.cbegin(), index).key() : key, value);
}
