#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class NTreeItem;

// An ordered list of tree items that can describe its subtree as JSON and as
// an indented outline. It refers to its items; only clear(true) deletes them.
class NTreeCollection : public QObject
{
    Q_OBJECT
public:
    explicit NTreeCollection(QObject* parent = nullptr);

    // A null item is ignored.
    void addItem(NTreeItem* item);
    // With deleteItems, every item below is deleted, the deepest first.
    void clear(bool deleteItems);
    // Breadth of one level before depth: a direct child wins over a grandchild.
    NTreeItem* findItem(const QString& id) const;
    QList<NTreeItem*> items() const { return m_children; }

public slots:
    // Appends the distinct types of the subtree of start (or of this
    // collection) in pre-order of first appearance.
    virtual void collectTypes(QStringList& types, NTreeItem* start = nullptr);
    virtual QString toJsonString();
    virtual QJsonObject toJson();
    virtual QString toText(int depth = 0);
    virtual QString toString();

protected:
    QList<NTreeItem*> m_children;

    friend class NTreeModel;
};
