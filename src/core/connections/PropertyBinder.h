#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QString>

// Keeps a property of a target equal to a property of a source (two-way,
// one-way or once), or to the result of a source method re-run whenever some
// source properties change.
class PropertyBinder : public QObject
{
    Q_OBJECT
public:
    enum BindingMode { TwoWay = 0, OneWay = 1, OneTime = 2 };
    Q_ENUM(BindingMode)

    explicit PropertyBinder(QObject* parent = nullptr);
    ~PropertyBinder() override;

    bool bind(QObject* source, QObject* target, const QString& sourceProperty,
              const QString& targetProperty, BindingMode mode = TwoWay);
    bool bind(QObject* source, QObject* target, QList<QString> sourceProperties,
              QString sourceMethod, const QString& targetProperty);

    bool isBound() const { return source || target; }

private slots:
    void onValueChanged1();
    void onValueChanged2();
    void onValueChangedForMethod();
    void destroyBinding();

private:
    void writeProperty(QObject* from, QObject* to, QMetaProperty fromProperty,
                       QMetaProperty toProperty);
    QMetaObject::Connection connectToSlot(QObject* sender, const QMetaMethod& signal,
                                          const char* slotSignature);

    ConnectionHelper connections;
    QObject* source = nullptr;
    QObject* target = nullptr;
    QMetaProperty sourceProperty;
    QMetaProperty targetProperty;
    QMetaMethod sourceMethod;
};
