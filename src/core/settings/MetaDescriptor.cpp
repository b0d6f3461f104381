/*
 * Builds the descriptions of an object's writable properties. set() hands over to parse(), which
 * empties the list and the name lookup, then walks the meta-object and adds each new description
 * to both.
 */
#include "core/settings/MetaDescriptor.h"

#include "core/settings/MetaDescription.h"

#include <QMetaObject>

void MetaDescriptor::setItem(QMetaProperty* value)
{
    item = value;
    emit itemChanged(value);
}

void MetaDescriptor::set(QObject* target)
{
    parse(target);
}

QString MetaDescriptor::getClassName()
{
    if (!object)
        return QString();
    return QString::fromLatin1(object->metaObject()->className());
}

void MetaDescriptor::parse(QObject* target)
{
    properties.clear();
    byName.clear();
    object = target;
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        // The walk starts at index 0 and so takes in inherited properties; objectName, which
        // QObject itself brings, is left out.
        if (name.compare(QLatin1String("objectName"), Qt::CaseInsensitive) == 0
            || !property.isWritable())
            continue;
        auto* description = new MetaDescription(this);
        // This fills the description's name, which is the lookup key below.
        description->set(i, object);
        properties.append(description);
        byName.insert(description->name, description);
    }
}
