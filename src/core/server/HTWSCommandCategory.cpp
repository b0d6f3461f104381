/*
 * Both constructors only fill fields: the child nodes keep whatever parent they had, so their
 * lifetime is not tied to this node.
 */
#include "core/server/HTWSCommandCategory.h"

HTWSCommandCategory::HTWSCommandCategory(QObject* parent) : QObject(parent) {}

HTWSCommandCategory::HTWSCommandCategory(QString name, QString description,
                                         QList<HTWSCommandCategory*> children, QObject* parent)
    : QObject(parent),
      categoryName(std::move(name)),
      categoryDescription(std::move(description)),
      childCategories(std::move(children))
{
}
