/*
 * Keeps a bare pointer to the object it describes, which must outlive its use here, next to a
 * separate current item that is merely stored and announced.
 */
#pragma once

#include "core/settings/AbstractMetaDescriptor.h"

#include <QMetaProperty>

// Descriptor of a live QObject: one description per writable property.
class MetaDescriptor : public AbstractMetaDescriptor
{
    Q_OBJECT
public:
    using AbstractMetaDescriptor::AbstractMetaDescriptor;

    QMetaProperty* getItem() const { return item; }
    void setItem(QMetaProperty* value);

public slots:
    void set(QObject* object) override;
    QString getClassName() override;

signals:
    void itemChanged(QMetaProperty* value);

protected:
    void parse(QObject* object);

private:
    QMetaProperty* item = nullptr;
    QObject* object = nullptr;
};
