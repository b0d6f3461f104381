#pragma once

#include "widgets/tree/NTreeCollection.h"
#include "widgets/tree/NTreeItemAction.h"

#include <QMap>
#include <QVariant>

// One node of a tree: an id (unique within its tree by convention), a free
// type word, a value per column, an icon, flags and its own context actions.
// It has no QObject parent; the collection that lists it does not own it.
class NTreeItem : public NTreeCollection
{
    Q_OBJECT
public:
    enum Flag {
        Editable = 1,
        SelectChildren = 2,
        DragEnabled = 4,
        DropEnabled = 8,
        Expanded = 256,
    };

    explicit NTreeItem(QString id = QString(), QString type = QString());
    // The actions made by addAction go with the item; children do not.
    ~NTreeItem() override;

    QString id() const { return m_id; }
    QString type() const { return m_type; }
    QString icon() const { return m_icon; }
    void setIcon(QString path) { m_icon = std::move(path); }

    void setValue(QString column, QVariant value);
    // A valid variant holding an empty text when the column has no value.
    QVariant value(const QString& column) const;
    bool hasValue(const QString& column) const { return m_values.contains(column); }
    QList<QVariant> values(const QStringList& columns) const;
    QStringList valueTexts(const QStringList& columns) const;

    void setFlag(int flag, bool on = true);
    // True when any bit of flag is set.
    bool hasFlag(int flag) const { return (m_flags & flag) > 0; }
    int flags() const { return m_flags; }

    void addAction(QString id, QString title, QString icon = QString(), int tag = -1);
    QList<NTreeItemAction*> actions() const { return m_actions; }

    QString toString() override;
    QJsonObject toJson() override;

private:
    QMap<QString, QVariant> m_values;
    QString m_id;
    QString m_icon;
    QString m_type;
    int m_flags = 0;
    QList<NTreeItemAction*> m_actions;
};
