/*
 * Describes the columns and per-type defaults of a tree and sorts its items in place. The three
 * column lists are built on demand and run parallel, so one index addresses the same column in
 * each. Neither sorting nor the setters emit rebuilt, so a view keeps its old rows until that
 * signal is emitted.
 */
#include "widgets/tree/NTreeModel.h"

#include "widgets/tree/NTreeItem.h"

#include <algorithm>

NTreeModel::NTreeModel(QObject* parent) : NTreeCollection(parent) {}

NTreeModel::~NTreeModel()
{
    qDeleteAll(m_columns);
}

void NTreeModel::addColumn(QString id, QString title, int flags)
{
    m_columns.append(new NTreeColumn{std::move(id), std::move(title), flags});
}

QStringList NTreeModel::columnIds() const
{
    QStringList ids;
    for (const NTreeColumn* column : m_columns)
        ids.append(column->id);
    // This entry has no counterpart in columns(): two columns give three ids here, and the other
    // two lists must grow under the same condition.
    if (m_checkable)
        ids.append(QString());
    return ids;
}

QStringList NTreeModel::columnTitles() const
{
    QStringList titles;
    for (const NTreeColumn* column : m_columns)
        titles.append(column->title);
    if (m_checkable)
        titles.append(QString());
    return titles;
}

QList<int> NTreeModel::columnFlags() const
{
    QList<int> flags;
    for (const NTreeColumn* column : m_columns)
        flags.append(column->flags);
    if (m_checkable)
        flags.append(0);
    return flags;
}

void NTreeModel::setTypeIcon(QString type, QString icon)
{
    m_typeIcons.insert(std::move(type), std::move(icon));
}

void NTreeModel::addTypeAction(QString type, NTreeItemAction* action)
{
    m_typeActions[type].append(action);
}

void NTreeModel::sortItems(NTreeCollection* parent, QString column, QStringList typeOrder)
{
    QStringList types;
    collectTypes(types);
    // With folder given and file, folder, link found in the tree, the order becomes folder, file,
    // link.
    for (const QString& type : std::as_const(types))
        if (!typeOrder.contains(type))
            typeOrder.append(type);
    if (parent) {
        sortChildren(parent, column, typeOrder);
        return;
    }
    for (NTreeItem* top : std::as_const(m_children))
        sortChildren(top, column, typeOrder);
}

void NTreeModel::sortChildren(NTreeCollection* parent, const QString& column,
                              const QStringList& typeOrder)
{
    struct Entry
    {
        int group;
        QString key;
        NTreeItem* item;
    };
    QList<Entry> entries;
    entries.reserve(parent->m_children.size());
    for (NTreeItem* child : std::as_const(parent->m_children)) {
        QString key;
        // A child without the column gets an empty key and moves to the front of its group; one
        // with an invalid value sorts by its id.
        if (child->hasValue(column)) {
            const QVariant value = child->value(column);
            key = value.isValid() ? value.toString() : child->id();
        }
        entries.append({int(typeOrder.indexOf(child->type())), key, child});
    }
    // Stable, so children with equal keys keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.group != b.group)
            return a.group < b.group;
        // Keys compare as text, so 10 comes before 9.
        return a.key < b.key;
    });
    // The entries hold every child, so refilling the list only reorders it.
    parent->m_children.clear();
    for (const Entry& entry : std::as_const(entries))
        parent->m_children.append(entry.item);
    for (NTreeItem* child : std::as_const(parent->m_children))
        if (!child->m_children.isEmpty())
            sortChildren(child, column, typeOrder);
}
