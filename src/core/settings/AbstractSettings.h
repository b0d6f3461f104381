#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class AbstractMetaDescriptor;

// Base of every settings object: name-based access to properties, so generic
// code (editor, server commands, theme engine) needs no concrete class.
class AbstractSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual AbstractMetaDescriptor* metaDescriptor() = 0;
    virtual QVariant getValue(QString name, QVariant defaultValue = QVariant());
    virtual bool setValue(QString name, QVariant value) = 0;

signals:
    void propertyChanged(QString name);
};
