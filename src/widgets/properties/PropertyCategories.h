#pragma once

#include <QHash>
#include <QList>
#include <QString>

class AbstractMetaDescription;
class AbstractMetaDescriptor;

// The editable, visible properties of one settings object grouped by category,
// categories and properties in display order. The descriptions belong to the
// descriptor; the index only points to them.
struct PropertyCategories
{
    // A null category name stands for the properties without "Category".
    QHash<QString, QList<AbstractMetaDescription*>> byCategory;
    QHash<QString, AbstractMetaDescription*> byName;
    QList<QString> categoryNames;

    PropertyCategories() = default;
    explicit PropertyCategories(AbstractMetaDescriptor* descriptor);

    // Categories by their digit prefix (plain text order), the unnamed one last.
    static bool categoryBefore(const QString& a, const QString& b);
    // Ascending priority, then display name.
    static bool propertyBefore(const AbstractMetaDescription* a, const AbstractMetaDescription* b);
};
