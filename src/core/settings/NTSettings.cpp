/*
 * Keeps the properties of a settings object in step with one file and describes them to other
 * programs. Property access, loading and saving go through a descriptor that is built on first use
 * from the object's own meta-object. reload() first checks the whole file through readProblem and
 * only then loads it; a damaged file is moved aside and the defaults take its place.
 * changedProperty saves after a change when autosave is on, except while the reloading flag is
 * set. The capability methods at the end turn the same descriptions into JSON or plain text.
 */
#include "core/settings/NTSettings.h"

#include "core/console/GlobalConsole.h"
#include "core/settings/MetaDescription.h"
#include "core/settings/MetaDescriptor.h"
#include "core/settings/SettingsNotices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonParseError>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The message goes to the console (and with it the log file) and, once per problem
// and file, to the user.
void tell(const QString& kind, const QString& path, const QString& message)
{
    qWarning().noquote() << message;
    GlobalConsole::writeItem(message, QString(), QDateTime::currentDateTime());
    // The kind and the absolute path together form the key of the report, so a read failure and a
    // save failure of one file count as separate problems.
    SettingsNotices::Instance()->report(kind + QFileInfo(path).absoluteFilePath(), message);
}

// Why the document is not well-formed, or empty; names gets every element name.
QString xmlProblem(const QByteArray& bytes, QSet<QString>& names)
{
    QXmlStreamReader reader(bytes);
    // atEnd() also turns true on an error, so damage ends the loop; names then holds the elements
    // met before it.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            names.insert(reader.name().toString());
    }
    if (!reader.hasError())
        return QString();
    return QStringLiteral("%1 (%2:%3)")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

// Why the text is no JSON object, or empty; names gets the object's keys.
QString jsonProblem(const QByteArray& bytes, QSet<QString>& names)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("%1 (%2)").arg(error.errorString()).arg(error.offset);
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    const QStringList keys = document.object().keys();
    // Only top-level keys are noted, and only after the text has passed both checks.
    names = QSet<QString>(keys.cbegin(), keys.cend());
    return QString();
}

} // namespace

// Creates the folder of the path through setFilepath but reads nothing; the properties keep their
// initial values until a load is called.
NTSettings::NTSettings(QString path, bool autoSaveOn, QObject* parent, NTSettingsFormat fileFormat)
    : AbstractSettings(parent)
{
    setFilepath(path);
    autoSave = autoSaveOn;
    format = fileFormat;
}

NTSettings::~NTSettings()
{
    // The descriptor is created without a parent, so it has to be freed here.
    delete descriptor;
}

void NTSettings::setFilepath(QString path)
{
    // The folder is made when the path is set; saveAs reports a missing one instead.
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    filePath = path;
    emit filePathChanged();
}

AbstractMetaDescriptor* NTSettings::metaDescriptor()
{
    // Built on first use rather than in the constructor: while a base constructor runs,
    // metaObject() is still that of the base, and the properties of a subclass would be missed.
    if (!descriptor) {
        descriptor = new MetaDescriptor();
        descriptor->set(this);
    }
    return descriptor;
}

void NTSettings::updateMetaDescriptor()
{
    if (!descriptor)
        descriptor = new MetaDescriptor();
    // Unlike metaDescriptor(), which parses once, this parses the object again on each call.
    descriptor->set(this);
}

QVariant NTSettings::getValue(QString name, QVariant defaultValue)
{
    AbstractMetaDescription* d = metaDescriptor()->propertyByName(name);
    // The caller's default stands in for an unknown name only; a known property returns whatever
    // it holds.
    return d ? d->getValue() : defaultValue;
}

bool NTSettings::setValue(QString name, QVariant value)
{
    return metaDescriptor()->setValue(name, value);
}

bool NTSettings::setTextValue(QString name, QString text)
{
    return metaDescriptor()->setTextValue(name, text);
}

QString NTSettings::getTextValue(QString name)
{
    AbstractMetaDescription* d = metaDescriptor()->propertyByName(name);
    return d ? d->getValue().toString() : QString();
}

bool NTSettings::containsProperty(QString name)
{
    return metaDescriptor()->propertyByName(name) != nullptr;
}

MetaDescription* NTSettings::getPropertyByName(QString name)
{
    for (AbstractMetaDescription* d : metaDescriptor()->getProperties()) {
        // Case is ignored and the first match wins. The cast gives null for a description that is
        // no MetaDescription.
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            return qobject_cast<MetaDescription*>(d);
    }
    return nullptr;
}

QList<QString> NTSettings::getPropertiesNames()
{
    QList<QString> names;
    for (AbstractMetaDescription* d : metaDescriptor()->getProperties())
        names.append(d->name);
    return names;
}

QString NTSettings::getClassName()
{
    return metaDescriptor()->getClassName();
}

bool NTSettings::reload()
{
    if (filePath.isEmpty())
        return false;
    // While this is set, changedProperty does not save, so values being loaded cannot rewrite the
    // file they come from.
    reloading = true;
    QByteArray bytes;
    namesInFile.clear();
    const QString problem = readProblem(bytes);
    if (!problem.isEmpty()) {
        // Nothing of a damaged file counts, not even what precedes the damage.
        namesInFile.clear();
        // The file is moved before the defaults are applied, so that a later save does not replace
        // the content the user may want back.
        keepAside(problem);
        metaDescriptor()->defaults();
    } else if (!bytes.isNull()) {
        // A missing file leaves bytes null and skips this branch: the properties keep their
        // values, and reloaded is still emitted.
        if (format == JSON)
            metaDescriptor()->loadFromJson(bytes);
        else
            metaDescriptor()->loadFromXmlString(QString::fromUtf8(bytes));
    }
    // Cleared before the signal, so that changes made by its receivers can be saved again.
    reloading = false;
    emit reloaded();
    return true;
}

QString NTSettings::readProblem(QByteArray& bytes)
{
    // A file that does not exist yet is no problem, and bytes stays null to tell reload so.
    if (!QFileInfo::exists(filePath))
        return QString();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    bytes = file.readAll();
    // readAll() does not report a failure itself, so the error state is asked; a partly read file
    // must not pass for the whole.
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    const QString problem =
        format == JSON ? jsonProblem(bytes, namesInFile) : xmlProblem(bytes, namesInFile);
    // The subclass check runs only on content that is already well-formed.
    return problem.isEmpty() ? documentProblem(bytes) : problem;
}

QString NTSettings::documentProblem(const QByteArray&) const
{
    // Accepts any well-formed document; a subclass that can tell its own files from others
    // overrides this.
    return QString();
}

QString NTSettings::folderGoneText(const QString& folder) const
{
    return tr("The settings could not be saved: their folder %1 is gone (moved or deleted).")
        .arg(folder);
}

void NTSettings::keepAside(const QString& problem)
{
    // Earlier copies are kept: for "a.xml" the names tried are "a.xml.bad", "a.xml.1.bad",
    // "a.xml.2.bad" and so on until one is free.
    QString aside = filePath + QStringLiteral(".bad");
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = filePath + QLatin1Char('.') + QString::number(n) + QStringLiteral(".bad");
    const QString shown = shownPath(filePath);
    // The rename happens while the message is chosen, so the text matches what became of the file.
    // All values go into one arg() call, which keeps a percent sign in a path from being taken for
    // a placeholder.
    const QString message =
        QFile::rename(filePath, aside)
            ? tr("The settings file %1 could not be read (%2). It was kept as %3, and the "
                 "default settings are used.")
                  .arg(shown, problem, shownPath(aside))
            : tr("The settings file %1 could not be read (%2), nor moved aside. The default "
                 "settings are used.")
                  .arg(shown, problem);
    tell(QStringLiteral("read:"), filePath, message);
}

bool NTSettings::save()
{
    // Without a path there is nothing to write, and the save still counts as done and is
    // announced.
    if (!filePath.isEmpty() && !saveAs(filePath))
        return false;
    emit saved();
    return true;
}

bool NTSettings::saveAs(QString path)
{
    if (path.isEmpty())
        return false;
    QString error;
    // The format field decides, not the extension of the path.
    const bool written = format == JSON ? metaDescriptor()->saveToJsonFile(path, &error)
                                        : metaDescriptor()->save(path, &error);
    if (!written) {
        // Nothing creates the folder again: it was moved or deleted on purpose.
        const QString folder = QFileInfo(path).absolutePath();
        // A missing folder gets its own message, because the writer's error text alone would not
        // name it as the cause.
        tell(QStringLiteral("save:"), path,
             QFileInfo::exists(folder)
                 ? tr("The settings could not be saved to %1: %2").arg(shownPath(path), error)
                 : folderGoneText(shownPath(folder)));
    }
    return written;
}

void NTSettings::loadDefaults()
{
    metaDescriptor()->defaults();
    emit reloaded();
}

void NTSettings::changedProperty(QString name)
{
    // The signal goes out during a reload too; only the saving is held back.
    emit propertyChanged(name);
    if (!autoSave || reloading)
        return;
    save();
}

QMap<QString, QVariant> NTSettings::getQVariantMap()
{
    return metaDescriptor()->getQVariantMap();
}

bool NTSettings::loadFromQVariantMap(QMap<QString, QVariant> const& map)
{
    return metaDescriptor()->loadFromQVariantMap(map);
}

bool NTSettings::loadFromJson(QByteArray const& json)
{
    return metaDescriptor()->loadFromJson(json);
}

bool NTSettings::loadFromJson(QJsonDocument const& document)
{
    return metaDescriptor()->loadFromJson(document);
}

bool NTSettings::loadFromJson(QJsonObject const& object)
{
    return metaDescriptor()->loadFromJson(object);
}

bool NTSettings::loadFromJson(QString const& json)
{
    return metaDescriptor()->loadFromJson(json);
}

bool NTSettings::loadFromXMLString(QString xml)
{
    metaDescriptor()->loadFromXmlString(xml);
    // Announced here as in reload(), while the JSON loaders above only pass on the descriptor's
    // result.
    emit reloaded();
    return true;
}

QJsonObject NTSettings::saveToJson()
{
    return metaDescriptor()->saveToJson();
}

QString NTSettings::saveToJsonByteArray()
{
    return metaDescriptor()->saveToJsonString(QJsonDocument::Compact);
}

QString NTSettings::saveToJsonString(QJsonDocument::JsonFormat jsonFormat)
{
    return metaDescriptor()->saveToJsonString(jsonFormat);
}

QString NTSettings::saveToString()
{
    return metaDescriptor()->saveAsXmlString();
}

QString NTSettings::writeComponentsToString(QList<NTSettings*>& list)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    // All components share one writer and one root element, so the result is a single document; an
    // empty list leaves just the root.
    writer.writeStartElement(QStringLiteral("Component"));
    for (NTSettings* item : std::as_const(list))
        item->metaDescriptor()->saveXmlContent(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

void NTSettings::writeComponentsToFile(QIODevice& device, QList<NTSettings*>& list)
{
    // The device is opened and closed here, so it has to come in closed. Text mode writes line
    // ends the way the platform does.
    if (!device.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    device.write(writeComponentsToString(list).toUtf8());
    device.close();
}

bool NTSettings::saveListFromString(QList<NTSettings*>& list, QString path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the old file in place and returns false.
    file.write(writeComponentsToString(list).toUtf8());
    return file.commit();
}

bool NTSettings::toogleItemInStringList(QList<QString>& list, QString item, bool add)
{
    // The result says whether the list changed. With the list a, b, adding " b " returns false
    // because it is trimmed and found, and removing it leaves a and returns true.
    item = item.trimmed();
    if (item.isEmpty())
        return false;
    const int index = list.indexOf(item);
    if (add) {
        if (index >= 0)
            return false;
        list.append(item);
        return true;
    }
    if (index < 0)
        return false;
    list.removeAt(index);
    return true;
}

// ---- capability descriptions for other programs

namespace {

QString translated(const QString& text, const char* context = "Generic")
{
    const QByteArray source = text.toLocal8Bit();
    return QCoreApplication::translate(context, source.constData());
}

QString withoutBang(QString text)
{
    // A leading "!-" is a marker and not part of the shown text: "!-px" becomes "px". A "!"
    // without the dash stays.
    if (text.startsWith(QLatin1String("!-")))
        text.remove(0, 2);
    return text;
}

} // namespace

QJsonObject NTSettings::getPropertyCapabilities(AbstractMetaDescription* d)
{
    QJsonObject json;
    auto putTranslated = [&json](const QString& key, const QString& text) {
        const QString t = translated(text);
        // translate() returns the source text when it finds no translation. The key is then left
        // out, so a reader that misses nameTranslated should use name.
        if (t != text)
            json.insert(key, t);
    };

    json.insert(QStringLiteral("name"), d->name);
    putTranslated(QStringLiteral("nameTranslated"), d->name);
    json.insert(QStringLiteral("type"), d->typeName);
    json.insert(QStringLiteral("value"), QJsonValue::fromVariant(d->getValue()));
    if (d->hasDefault)
        json.insert(QStringLiteral("default"), d->defaultText);
    // Limits and step are written only when their flag is set, since the number has no meaning
    // otherwise.
    if (d->hasMinimum)
        json.insert(QStringLiteral("min"), d->minimum);
    if (d->hasMaximum)
        json.insert(QStringLiteral("max"), d->maximum);
    if (d->hasStep)
        json.insert(QStringLiteral("step"), d->step);
    if (d->hasSpecialType)
        json.insert(QStringLiteral("specialType"), d->specialType);
    if (!d->category.isEmpty()) {
        json.insert(QStringLiteral("category"), d->category);
        putTranslated(QStringLiteral("categoryTranslated"), d->category);
    }
    // These keys keep their capital letter, so the raw "Description" stands beside the translated
    // "description" added below.
    for (auto it = d->extraInfo.cbegin(); it != d->extraInfo.cend(); ++it)
        json.insert(it.key(), it.value());
    if (!d->pickOption.isEmpty())
        json.insert(QStringLiteral("pickOption"), d->pickOption);
    if (!d->pickExtensions.isEmpty())
        json.insert(QStringLiteral("pickExtensions"), d->pickExtensions);
    if (!d->suffix.isEmpty()) {
        const QString suffix = withoutBang(d->suffix);
        json.insert(QStringLiteral("suffix"), suffix);
        putTranslated(QStringLiteral("suffixTranslated"), suffix);
    }
    if (!d->prefix.isEmpty()) {
        const QString prefix = withoutBang(d->prefix);
        json.insert(QStringLiteral("prefix"), prefix);
        putTranslated(QStringLiteral("prefixTranslated"), prefix);
    }
    if (d->extraInfo.contains(QStringLiteral("Description")))
        json.insert(QStringLiteral("description"),
                    translated(d->extraInfo.value(QStringLiteral("Description"))));
    if (!d->enums.isEmpty()) {
        QJsonArray items;
        QJsonArray translations;
        // The two arrays run in parallel: an untranslated item is repeated, not skipped, so that
        // the indexes keep matching.
        for (const QString& item : std::as_const(d->enums)) {
            items.append(item);
            translations.append(translated(item));
        }
        json.insert(QStringLiteral("enums"), items);
        json.insert(QStringLiteral("enumsTranslations"), translations);
    }
    if (d->isEnumType()) {
        const QMetaEnum e = d->enumerator();
        QJsonArray keys;
        QJsonArray translations;
        for (int i = 0; i < e.keyCount(); ++i) {
            const QString key = QString::fromLatin1(e.key(i));
            keys.append(key);
            // The enumeration's name is the translation context here, not "Generic", so equal keys
            // of two enumerations can be translated differently.
            translations.append(QCoreApplication::translate(e.enumName(), e.key(i)));
        }
        json.insert(QStringLiteral("enum"), keys);
        json.insert(QStringLiteral("enumTranslations"), translations);
    }
    // This flag and the two below are written only when they apply; a missing key means no.
    if (!d->showDefault)
        json.insert(QStringLiteral("hideDefault"), true);
    if (d->readOnly)
        json.insert(QStringLiteral("readOnly"), true);
    if (!d->visible)
        json.insert(QStringLiteral("hidden"), true);
    if (!d->visibleBounds.isEmpty()) {
        QStringList entries;
        // Writes the form that MetaDescription::set splits, with short entries spelled out:
        // "!locked" comes back as "locked:false".
        for (auto it = d->visibleBounds.cbegin(); it != d->visibleBounds.cend(); ++it)
            entries.append(it.key() + ':' + it.value());
        json.insert(QStringLiteral("visibleBound"), entries.join(';'));
    }
    return json;
}

QJsonArray NTSettings::getAllCapabilitiesJson(bool all)
{
    QJsonArray result;
    for (AbstractMetaDescription* d : metaDescriptor()->getProperties()) {
        // Unless all is asked for, a setting has to be both visible and editable to be listed.
        if (!all && (!d->visible || !d->editable))
            continue;
        result.append(getPropertyCapabilities(d));
    }
    return result;
}

QString NTSettings::getPropertyCapabilitiesString(AbstractMetaDescription* d)
{
    // Each item reads like "name"="width", and the items are joined into one bracketed list.
    auto item = [](const char* key, const QString& value) -> QString {
        return '"' + QLatin1String(key) + QLatin1String("\"=\"") + value + '"';
    };
    QStringList items{item("name", d->name), item("type", d->typeName),
                      item("default", d->defaultText),
                      item("value", d->getValue().toString())};
    if (d->typeName == QLatin1String("int") || d->typeName == QLatin1String("float")
        || d->typeName == QLatin1String("double")) {
        // Six significant digits are written, so a maximum of 1000000 appears as 1e+06.
        items << item("minimum", QString::number(d->minimum, 'g', 6))
              << item("maximum", QString::number(d->maximum, 'g', 6))
              << item("step", QString::number(d->step, 'g', 6));
    }
    return '[' + items.join(QLatin1String(", ")) + ']';
}

QMap<QString, QString> NTSettings::getPropertyCapabilities(QString name)
{
    QMap<QString, QString> result;
    for (AbstractMetaDescription* d : metaDescriptor()->getProperties()) {
        // The name must match exactly, including case, unlike in getPropertyByName; an unknown
        // name gives an empty map.
        if (d->name == name) {
            result.insert(d->name, getPropertyCapabilitiesString(d));
            break;
        }
    }
    return result;
}

QList<QMap<QString, QString>> NTSettings::getAllCapabilities()
{
    QList<QMap<QString, QString>> result;
    // Each property gets a map of its own with a single entry, which keeps the descriptor's order
    // in the list.
    for (AbstractMetaDescription* d : metaDescriptor()->getProperties())
        result.append({{d->name, getPropertyCapabilitiesString(d)}});
    return result;
}
