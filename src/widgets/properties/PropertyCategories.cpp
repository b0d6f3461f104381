/*
 * Sorts a descriptor's properties into the lists and lookups that a settings view is built from.
 * One pass fills byCategory and byName, then names and lists are put in display order, so readers
 * need no sorting of their own.
 */
#include "widgets/properties/PropertyCategories.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"

#include <algorithm>

PropertyCategories::PropertyCategories(AbstractMetaDescriptor* descriptor)
{
    if (!descriptor)
        return;
    for (int i = 0; i < descriptor->count(); ++i) {
        AbstractMetaDescription* description = descriptor->at(i);
        if (!description || !description->editable || !description->visible)
            continue;
        byCategory[description->category].append(description);
        byName.insert(description->name, description);
    }
    categoryNames = byCategory.keys();
    std::sort(categoryNames.begin(), categoryNames.end(), categoryBefore);
    // The sort is stable, so properties with equal priority and display name keep the descriptor's
    // order.
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it)
        std::stable_sort(it->begin(), it->end(), propertyBefore);
}

bool PropertyCategories::categoryBefore(const QString& a, const QString& b)
{
    // When just one name is empty it goes last: "" against "Z" gives false, "Z" against "" gives
    // true.
    if (a.isEmpty() != b.isEmpty())
        return b.isEmpty();
    return a.compare(b, Qt::CaseSensitive) < 0;
}

bool PropertyCategories::propertyBefore(const AbstractMetaDescription* a,
                                        const AbstractMetaDescription* b)
{
    if (a->priority != b->priority)
        return a->priority < b->priority;
    return a->displayName.compare(b->displayName, Qt::CaseSensitive) < 0;
}
