/*
 * Stores a node's column values, flags and actions, and supplies the text and JSON that the
 * inherited tree walks ask of a node. Values are keyed by column id, so the item knows nothing of
 * column order; callers pass a list of ids and get the results in that order. Changing an item
 * emits no signal, so a view has to be told separately.
 */
#include "widgets/tree/NTreeItem.h"

#include <QJsonValue>

NTreeItem::NTreeItem(QString id, QString type)
    : NTreeCollection(nullptr), m_id(std::move(id)), m_type(std::move(type))
{
}

NTreeItem::~NTreeItem()
{
    qDeleteAll(m_actions);
}

void NTreeItem::setValue(QString column, QVariant value)
{
    m_values.insert(std::move(column), std::move(value));
}

QVariant NTreeItem::value(const QString& column) const
{
    const auto it = m_values.constFind(column);
    return it == m_values.constEnd() ? QVariant(QString()) : it.value();
}

QList<QVariant> NTreeItem::values(const QStringList& columns) const
{
    QList<QVariant> list;
    list.reserve(columns.size());
    for (const QString& column : columns)
        list.append(value(column));
    return list;
}

QStringList NTreeItem::valueTexts(const QStringList& columns) const
{
    QStringList list;
    list.reserve(columns.size());
    for (const QString& column : columns)
        list.append(value(column).toString());
    return list;
}

void NTreeItem::setFlag(int flag, bool on)
{
    // flag may combine several bits. With the flags at 5, switching 4 off leaves 1.
    if (on)
        m_flags |= flag;
    else
        m_flags &= ~flag;
}

void NTreeItem::addAction(QString id, QString title, QString icon, int tag)
{
    m_actions.append(new NTreeItemAction(std::move(id), std::move(title), std::move(icon), tag));
}

QString NTreeItem::toString()
{
    return QLatin1Char('[') + m_type + QStringLiteral("] ") + m_id;
}

QJsonObject NTreeItem::toJson()
{
    // The base call adds the children under "items", or nothing for a leaf.
    QJsonObject object = NTreeCollection::toJson();
    object.insert(QStringLiteral("id"), m_id);
    object.insert(QStringLiteral("type"), m_type);
    // Values last, so a column named like a fixed key replaces it.
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return object;
}
