#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A node of a tree that groups commands; it owns nothing beyond its fields.
class HTWSCommandCategory : public QObject
{
    Q_OBJECT
public:
    explicit HTWSCommandCategory(QObject* parent = nullptr);
    HTWSCommandCategory(QString name, QString description, QList<HTWSCommandCategory*> children,
                        QObject* parent = nullptr);

    QString name() const { return categoryName; }
    QString description() const { return categoryDescription; }
    QList<HTWSCommandCategory*> children() const { return childCategories; }

private:
    QString categoryName;
    QString categoryDescription;
    QList<HTWSCommandCategory*> childCategories;
};
