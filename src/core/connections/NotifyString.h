#pragma once

#include <QObject>
#include <QString>

// One string property with a change signal, for binding and editing a lone value.
class NotifyString : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ getValue WRITE setValue NOTIFY changedValue)
    Q_CLASSINFO("ValueEditable", "true")
public:
    explicit NotifyString(QString value = QString(), QObject* parent = nullptr);

    Q_INVOKABLE QString getValue() const { return value; }
    // Emits on every call, also for an unchanged value.
    Q_INVOKABLE void setValue(QString newValue);

signals:
    void changedValue(QString value);

private:
    QString value;
};
