/*
 * Links two QObjects by name through Qt's meta-object system. Either bind() drops the previous
 * link, checks both objects and the names, connects notify signals to private slots and then runs
 * the matching slot once, so the target starts with a current value. Later notify signals run the
 * same slots, which read the value afresh instead of taking it from the signal. The two object
 * pointers double as the bound state that the slots test first.
 */
#include "core/connections/PropertyBinder.h"

#include <QDebug>
#include <QMetaObject>
#include <QVariant>

namespace {

QMetaProperty findProperty(const QObject* object, const QString& name)
{
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(name.toUtf8().constData());
    return index < 0 ? QMetaProperty() : meta->property(index);
}

} // namespace

PropertyBinder::PropertyBinder(QObject* parent) : QObject(parent) {}

PropertyBinder::~PropertyBinder()
{
    destroyBinding();
}

// The slot is looked up by text at run time, so slotSignature must match the declaration exactly,
// as in "onValueChanged1()". The compiler does not notice a renamed slot; the lookup would then
// give -1.
QMetaObject::Connection PropertyBinder::connectToSlot(QObject* sender, const QMetaMethod& signal,
                                                      const char* slotSignature)
{
    const int slot = metaObject()->indexOfSlot(slotSignature);
    return QObject::connect(sender, signal, this, metaObject()->method(slot));
}

bool PropertyBinder::bind(QObject* sourceObject, QObject* targetObject,
                          const QString& sourceName, const QString& targetName,
                          BindingMode mode)
{
    destroyBinding();
    if (!sourceObject || !targetObject || sourceName.isEmpty() || targetName.isEmpty())
        return false;
    // Both properties are resolved before the first connect, so a failed bind leaves the binder
    // unbound.
    const QMetaProperty fromProperty = findProperty(sourceObject, sourceName);
    const QMetaProperty toProperty = findProperty(targetObject, targetName);
    if (!fromProperty.isValid() || !toProperty.isValid())
        return false;

    const QMetaMethod destroyedSignal = QMetaMethod::fromSignal(&QObject::destroyed);
    // A source property without a notify signal is still copied once below, just as in OneTime
    // mode.
    if (mode != OneTime && fromProperty.hasNotifySignal())
        connections << connectToSlot(sourceObject, fromProperty.notifySignal(),
                                     "onValueChanged1()");
    connections << connectToSlot(sourceObject, destroyedSignal, "destroyBinding()");
    if (mode == TwoWay && toProperty.hasNotifySignal())
        connections << connectToSlot(targetObject, toProperty.notifySignal(),
                                     "onValueChanged2()");
    connections << connectToSlot(targetObject, destroyedSignal, "destroyBinding()");

    // The slots do nothing while unbound, so these members must be set before the first copy. That
    // copy runs from source to target, so the target's earlier value is lost even in TwoWay mode.
    source = sourceObject;
    target = targetObject;
    sourceProperty = fromProperty;
    targetProperty = toProperty;
    onValueChanged1();
    return true;
}

bool PropertyBinder::bind(QObject* sourceObject, QObject* targetObject,
                          QList<QString> sourceProperties, QString methodSignature,
                          const QString& targetName)
{
    destroyBinding();
    if (!sourceObject || !targetObject || sourceProperties.isEmpty() || targetName.isEmpty())
        return false;
    const QMetaProperty toProperty = findProperty(targetObject, targetName);
    if (!toProperty.isValid())
        return false;

    const QMetaObject* meta = sourceObject->metaObject();
    const QByteArray signature = methodSignature.toUtf8();
    // indexOfMethod() compares normalized text, so spaces must go first: "total( )" becomes
    // "total()".
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.constData());
    const int methodIndex = meta->indexOfMethod(normalized.constData());
    if (methodIndex < 0) {
        qDebug() << "Method" << methodSignature << "not found, available methods are:";
        for (int i = 0; i < meta->methodCount(); ++i)
            qDebug() << meta->method(i).name();
        return false;
    }

    // Names that are no property or have no notify signal are skipped, and the method then re-runs
    // only for the others.
    for (const QString& name : sourceProperties) {
        const QMetaProperty property = findProperty(sourceObject, name);
        if (property.isValid() && property.hasNotifySignal())
            connections << connectToSlot(sourceObject, property.notifySignal(),
                                         "onValueChangedForMethod()");
    }

    source = sourceObject;
    target = targetObject;
    sourceMethod = meta->method(methodIndex);
    targetProperty = toProperty;
    onValueChangedForMethod();
    return true;
}

void PropertyBinder::onValueChanged1()
{
    if (isBound())
        writeProperty(source, target, sourceProperty, targetProperty);
}

void PropertyBinder::onValueChanged2()
{
    if (isBound())
        writeProperty(target, source, targetProperty, sourceProperty);
}

void PropertyBinder::onValueChangedForMethod()
{
    // isBound() is true when just one pointer is set, while this slot needs both.
    if (!isBound() || !source || !target)
        return;
    QVariant result;
    bool ok = false;
    if (sourceMethod.returnMetaType().id() == QMetaType::Void) {
        ok = sourceMethod.invoke(source, Qt::DirectConnection);
    } else {
        // The variant is created with the method's return type so that data() points to storage of
        // the right kind. The direct connection makes the call finish before result is used.
        result = QVariant(sourceMethod.returnMetaType(), nullptr);
        ok = sourceMethod.invoke(source, Qt::DirectConnection,
                                 QGenericReturnArgument(sourceMethod.typeName(), result.data()));
    }
    if (!ok)
        return;
    // The target sends no signals during this write, so followers of its notify signal do not hear
    // of the update.
    target->blockSignals(true);
    targetProperty.write(target, result);
    target->blockSignals(false);
}

void PropertyBinder::destroyBinding()
{
    connections.clear();
    source = nullptr;
    target = nullptr;
}

// Writing only on a difference ends the echo of a two-way link. If the source becomes 12 and the
// target limits it to 10, the target's signal writes 10 back, and the source's signal then finds
// 10 on both sides and stops.
void PropertyBinder::writeProperty(QObject* from, QObject* to, QMetaProperty fromProperty,
                                   QMetaProperty toProperty)
{
    if (!from || !to)
        return;
    const QVariant value = fromProperty.read(from);
    if (value != toProperty.read(to))
        toProperty.write(to, value);
}
