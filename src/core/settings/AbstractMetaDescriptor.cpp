/*
 * Finds, sets, stores and restores the properties in a list of descriptions, as XML, JSON or a
 * variant map. The JSON forms all pass through the map, getQVariantMap on the way out and
 * loadFromQVariantMap on the way in, while the XML forms walk the elements themselves. Storing and
 * loading skip properties that are not editable. Loading sets only what the input names, so the
 * other properties keep their values. Stored names must match in case, unlike names given to the
 * lookups and setters.
 */
#include "core/settings/AbstractMetaDescriptor.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QJsonValue>
#include <QPoint>
#include <QPointF>
#include <QSaveFile>
#include <QSize>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Compares the whole name, so "QPoint" does not match "QPointF" and the order of the tests in the
// callers does not matter.
bool typeIs(const AbstractMetaDescription* d, const char* type)
{
    return d->typeName.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

// Two numbers split at ";" keeping empty parts; fewer than two parts give (0, 0).
void splitPair(const QString& text, double& a, double& b)
{
    const QStringList parts = text.split(';');
    a = 0;
    b = 0;
    // "10;20" gives 10 and 20, a lone "10" gives 0 and 0, and a part that is no number counts as
    // 0.
    if (parts.size() >= 2) {
        a = parts[0].toDouble();
        b = parts[1].toDouble();
    }
}

// Replaces the file only once the whole text is written, so a crash mid-write
// leaves the previous file in place.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    // A short write is cancelled rather than committed, so the old file stays. `error` is touched
    // only on failure.
    if (written && file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        written = false;
    }
    if (written)
        written = file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

bool readWholeFile(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file still counts as read; only a file that cannot be opened gives false and leaves
    // `text` as it was.
    text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

AbstractMetaDescription* AbstractMetaDescriptor::at(int index) const
{
    if (index < 0 || index >= properties.size())
        return nullptr;
    return properties.at(index);
}

// Walks the map instead of looking the key up, because the comparison ignores case. Among keys
// that differ only in case the first in key order wins.
AbstractMetaDescription* AbstractMetaDescriptor::propertyByName(QString name) const
{
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return nullptr;
}

// The first match in list order takes the value. False means either that no property has the name
// or that its description refused the value.
bool AbstractMetaDescriptor::setValue(QString name, QVariant value)
{
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            return d->setValue(value);
    }
    return false;
}

bool AbstractMetaDescriptor::setTextValue(QString name, QString text)
{
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            return d->setTextValue(text);
    }
    return false;
}

// Leaves properties without a default, and those not editable, at their current values.
void AbstractMetaDescriptor::defaults()
{
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (d->editable && d->hasDefault)
            d->setDefault();
    }
}

// Empties the list and the name map together so that they cannot disagree. The descriptions
// themselves are not deleted here.
void AbstractMetaDescriptor::clear()
{
    properties.clear();
    byName.clear();
}

// Includes properties that are not editable. The result is sorted by name, not in list order.
QMap<QString, QString> AbstractMetaDescriptor::getPropertiesNameAndType() const
{
    QMap<QString, QString> result;
    for (const AbstractMetaDescription* d : properties)
        result.insert(d->name, d->typeName);
    return result;
}

// Writes one property as an element named after it. The pair and base64 forms must stay in step
// with readSettingsValue, which takes them apart again.
void AbstractMetaDescriptor::writeSettingsValue(QXmlStreamWriter& writer,
                                                AbstractMetaDescription* d)
{
    const QVariant value = d->getValue();
    if (typeIs(d, "StringMap")) {
        writer.writeStartElement(d->name);
        const QVariantMap map = value.toMap();
        // Each key becomes an element name, so the keys have to be valid XML names.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            writer.writeTextElement(it.key(), it.value().toString());
        writer.writeEndElement();
        return;
    }
    QString text;
    if (typeIs(d, "uchar")) {
        text = QString::number(value.value<uchar>());
    } else if (typeIs(d, "char")) {
        // Stored as a number, not as a character: 'A' is written as 65.
        text = QString::number(int(value.value<char>()));
    } else if (typeIs(d, "QPointF")) {
        const QPointF p = value.toPointF();
        // Keeps six significant digits, so the point (1234.5678, 2) is written as "1234.57;2".
        text = QString::number(p.x(), 'g', 6) + ';' + QString::number(p.y(), 'g', 6);
    } else if (typeIs(d, "QPoint")) {
        const QPoint p = value.toPoint();
        text = QString::number(p.x()) + ';' + QString::number(p.y());
    } else if (typeIs(d, "QSize")) {
        const QSize s = value.toSize();
        text = QString::number(s.width()) + ';' + QString::number(s.height());
    } else if (typeIs(d, "QByteArray")) {
        // Base64 lets arbitrary bytes, which XML text could not hold, pass through the document.
        text = QString::fromLatin1(value.toByteArray().toBase64());
    } else {
        text = value.toString();
    }
    writer.writeTextElement(d->name, text);
}

// Decodes the pair and base64 forms; any other text goes to the description as it is, which has to
// convert it to the property's type.
void AbstractMetaDescriptor::readSettingsValue(AbstractMetaDescription* d, QString const& text)
{
    double a = 0;
    double b = 0;
    if (typeIs(d, "QPointF")) {
        splitPair(text, a, b);
        d->setValue(QPointF(a, b));
    } else if (typeIs(d, "QPoint")) {
        splitPair(text, a, b);
        // Fractions are cut off, so "10.9;5" gives (10, 5).
        d->setValue(QPoint(int(a), int(b)));
    } else if (typeIs(d, "QSize")) {
        splitPair(text, a, b);
        d->setValue(QSize(int(a), int(b)));
    } else if (typeIs(d, "QByteArray")) {
        d->setValue(QByteArray::fromBase64(text.toLatin1()));
    } else {
        d->setValue(QVariant(text));
    }
}

QString AbstractMetaDescriptor::saveAsXmlString()
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(getClassName());
    // The elements follow the order of the list.
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (d->editable)
            writeSettingsValue(writer, d);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

bool AbstractMetaDescriptor::save(QString path, QString* error)
{
    return writeWholeFile(path, saveAsXmlString().toUtf8(), error);
}

// Matches elements by name at whatever depth they stand and does not check the root's name;
// unknown elements are passed over. The result is true even when the text stops being well-formed,
// and values set before that point stay.
bool AbstractMetaDescriptor::loadFromXmlString(QString xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = reader.name();
        for (AbstractMetaDescription* d : std::as_const(properties)) {
            if (!d->editable || d->name != element)
                continue;
            if (typeIs(d, "StringMap"))
                break; // written for readers elsewhere; its children are not read back
            // Moves the reader to the element's end, after which the view in `element` is no
            // longer valid; the loop must therefore be left without another comparison. A child
            // element inside the value is a reader error and ends the loading.
            const QString text = reader.readElementText();
            if (reader.hasError())
                return true;
            readSettingsValue(d, text);
            break;
        }
    }
    return true;
}

// False only when the file cannot be opened.
bool AbstractMetaDescriptor::load(QString path)
{
    QString text;
    if (!readWholeFile(path, text))
        return false;
    return loadFromXmlString(text);
}

// Writes the object as one element without starting or ending a document, so the caller can place
// several objects in a document of its own.
bool AbstractMetaDescriptor::saveXmlContent(QXmlStreamWriter& writer)
{
    writer.writeStartElement(getClassName());
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (!d->editable)
            continue;
        const QVariant value = d->getValue();
        if (typeIs(d, "StringMap") || typeIs(d, "QByteArray"))
            writeSettingsValue(writer, d);
        else
            writer.writeTextElement(d->name, value.toString());
    }
    writer.writeEndElement();
    return true;
}

// Reads on from where the caller's reader stands, which must be past this object's own opening
// element, or the first test below returns before anything is set.
void AbstractMetaDescriptor::loadXmlContent(QString className, QXmlStreamReader& reader)
{
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The next object of the same class begins here. The reader is left on its opening
        // element, so the caller can carry on with that object.
        if (reader.name() == className)
            return;
        for (AbstractMetaDescription* d : std::as_const(properties)) {
            if (!d->editable || d->name != reader.name())
                continue;
            const QString text = reader.readElementText();
            if (typeIs(d, "QByteArray"))
                d->setValue(QByteArray::fromBase64(text.toLatin1()));
            else
                d->setValue(QVariant(text));
            // The reader has moved past the opening element, so reader.name() must not be compared
            // with further properties.
            break;
        }
    }
}

QMap<QString, QVariant> AbstractMetaDescriptor::getQVariantMap()
{
    QMap<QString, QVariant> map;
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (d->editable)
            map.insert(d->name, d->getValue());
    }
    return map;
}

// Sets values in list order, not in the map's key order, and ignores keys that match no property.
// The result does not tell whether a description refused its value.
bool AbstractMetaDescriptor::loadFromQVariantMap(QMap<QString, QVariant> const& map)
{
    for (AbstractMetaDescription* d : std::as_const(properties)) {
        if (!d->editable)
            continue;
        const auto it = map.constFind(d->name);
        if (it != map.cend())
            d->setValue(it.value());
    }
    return true;
}

QJsonObject AbstractMetaDescriptor::saveToJson()
{
    return QJsonObject::fromVariantMap(getQVariantMap());
}

QByteArray AbstractMetaDescriptor::saveToJsonByteArray(QJsonDocument::JsonFormat format)
{
    return QJsonDocument(saveToJson()).toJson(format);
}

QString AbstractMetaDescriptor::saveToJsonString(QJsonDocument::JsonFormat format)
{
    return QString::fromUtf8(saveToJsonByteArray(format));
}

bool AbstractMetaDescriptor::saveToJsonFile(QString path, QString* error)
{
    return writeWholeFile(path, saveToJsonByteArray(QJsonDocument::Compact), error);
}

// The overloads form a chain: string to bytes, bytes to document, document to object, object to
// map. Text that does not parse gives a null document, which the next overload reports.
bool AbstractMetaDescriptor::loadFromJson(QByteArray const& json)
{
    if (json.isEmpty())
        return false;
    return loadFromJson(QJsonDocument::fromJson(json));
}

bool AbstractMetaDescriptor::loadFromJson(QJsonDocument const& document)
{
    // A null document also counts as empty, so it is excluded here to reach the logged case below.
    if (document.isEmpty() && !document.isNull())
        return false;
    if (document.isNull()) {
        qDebug() << "Failed to create JSON doc." << Q_FUNC_INFO;
        return false;
    }
    if (!document.isObject()) {
        qDebug() << "JSON is not an object." << Q_FUNC_INFO;
        return false;
    }
    return loadFromJson(document.object());
}

bool AbstractMetaDescriptor::loadFromJson(QJsonObject const& object)
{
    // An object with nothing in it counts as a failure, not as a load that changed nothing.
    if (object.isEmpty()) {
        qDebug() << "JSON object is empty" << Q_FUNC_INFO;
        return false;
    }
    // Numbers arrive in the types JSON gives them, so setValue may receive another type than the
    // property has.
    return loadFromQVariantMap(object.toVariantMap());
}

bool AbstractMetaDescriptor::loadFromJson(QString const& json)
{
    if (json.isEmpty())
        return false;
    return loadFromJson(json.toUtf8());
}

// An empty file fails as well, since the string overload refuses empty text.
bool AbstractMetaDescriptor::loadFromJsonFile(QString path)
{
    QString text;
    if (!readWholeFile(path, text))
        return false;
    return loadFromJson(text);
}
