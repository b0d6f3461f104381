/*
 * Keeps an ordered list of item pointers and walks the subtree below it by recursion to find,
 * describe or delete items. An item is itself such a collection, so a walk goes on through the
 * child's own list, and the virtual toJson, toText and toString let a child add its own data. Only
 * the deleting walk copes with an item that is reachable twice; the others would visit it again.
 */
#include "widgets/tree/NTreeCollection.h"

#include "widgets/tree/NTreeItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

void deleteSubtree(NTreeItem* item, QSet<NTreeItem*>& deleted)
{
    // The set holds addresses only, so a pointer met again is recognised without being read.
    // Marking the item before its children also ends the walk if a list leads back to it.
    if (!item || deleted.contains(item))
        return;
    deleted.insert(item);
    for (NTreeItem* child : item->items())
        deleteSubtree(child, deleted);
    delete item;
}

} // namespace

NTreeCollection::NTreeCollection(QObject* parent) : QObject(parent) {}

void NTreeCollection::addItem(NTreeItem* item)
{
    if (item)
        m_children.append(item);
}

void NTreeCollection::clear(bool deleteItems)
{
    const QList<NTreeItem*> taken = m_children;
    m_children.clear();
    if (!deleteItems)
        return;
    // An item listed twice must still be deleted once.
    QSet<NTreeItem*> deleted;
    for (NTreeItem* item : taken)
        deleteSubtree(item, deleted);
}

NTreeItem* NTreeCollection::findItem(const QString& id) const
{
    for (NTreeItem* child : m_children)
        if (child->id() == id)
            return child;
    for (NTreeItem* child : m_children) {
        if (child->m_children.isEmpty())
            continue;
        if (NTreeItem* found = child->findItem(id))
            return found;
    }
    return nullptr;
}

void NTreeCollection::collectTypes(QStringList& types, NTreeItem* start)
{
    NTreeCollection* node = start ? static_cast<NTreeCollection*>(start) : this;
    // A plain collection or a model fails this cast and adds no type of its own.
    if (auto* item = qobject_cast<NTreeItem*>(node)) {
        if (!types.contains(item->type()))
            types.append(item->type());
    }
    for (NTreeItem* child : node->m_children)
        collectTypes(types, child);
}

QString NTreeCollection::toJsonString()
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
}

QJsonObject NTreeCollection::toJson()
{
    QJsonObject object;
    if (m_children.isEmpty())
        return object;
    QJsonArray array;
    for (NTreeItem* child : m_children)
        array.append(child->toJson());
    object.insert(QStringLiteral("items"), array);
    return object;
}

QString NTreeCollection::toText(int depth)
{
    // Depth 0 gives no prefix; depth 2 gives four spaces and a dash before the text.
    QString text(depth * 2, QLatin1Char(' '));
    if (!text.isEmpty())
        text += QStringLiteral("- ");
    text += toString();
    for (NTreeItem* child : m_children)
        text += QStringLiteral("\r\n") + child->toText(depth + 1);
    return text;
}

QString NTreeCollection::toString()
{
    return QStringLiteral("Collection");
}
