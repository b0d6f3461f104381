#pragma once

#include "widgets/tree/NTreeCollection.h"
#include "widgets/tree/NTreeItemAction.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One column of a tree model: the key of its value in every item, its header
// text and its flags (2, Qt's item-is-editable value, makes it editable).
struct NTreeColumn
{
    QString id;
    QString title;
    int flags = 0;
};

// The root of a tree: its columns, an icon and context actions per item type,
// the check-box column switch and sorting. Views rebuild their rows on rebuilt().
class NTreeModel : public NTreeCollection
{
    Q_OBJECT
public:
    explicit NTreeModel(QObject* parent = nullptr);
    // Deletes the columns; type actions and items stay with whoever made them.
    ~NTreeModel() override;

    void addColumn(QString id, QString title, int flags = 0);
    QList<NTreeColumn*> columns() const { return m_columns; }
    // With the check-box column these lists end with "", "" and 0.
    QStringList columnIds() const;
    QStringList columnTitles() const;
    QList<int> columnFlags() const;

    void setCheckable(bool value) { m_checkable = value; }
    bool isCheckable() const { return m_checkable; }

    void setTypeIcon(QString type, QString icon);
    QString typeIcon(const QString& type) const { return m_typeIcons.value(type); }
    void addTypeAction(QString type, NTreeItemAction* action);
    QList<NTreeItemAction*> typeActions(const QString& type) const
    {
        return m_typeActions.value(type);
    }

    // Groups the children by type (typeOrder, completed with the model's types
    // in order of first appearance), orders each group by the column's text,
    // and does the same below. A null parent sorts below every top-level item.
    void sortItems(NTreeCollection* parent, QString column, QStringList typeOrder);

signals:
    void rebuilt();

private:
    void sortChildren(NTreeCollection* parent, const QString& column,
                      const QStringList& typeOrder);

    QList<NTreeColumn*> m_columns;
    QMap<QString, QList<NTreeItemAction*>> m_typeActions;
    QMap<QString, QString> m_typeIcons;
    bool m_checkable = false;
};
