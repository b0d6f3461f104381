/*
 * Collects connection handles and disconnects them together on clear() or destruction. Handles
 * added with operator<< wait for that; those added with append() also end when either object dies,
 * through a watcher that watch() hooks to the object's destroyed signal and that calls
 * removeObjectConnections(). The watchers capture this helper, so they must be dropped before it
 * goes, which the destructor does through clear().
 */
#include "core/connections/ConnectionHelper.h"

#include <QObject>

ConnectionHelper* ConnectionHelper::_global = nullptr;

ConnectionHelper::ConnectionHelper(const QString& name) : name(name) {}

ConnectionHelper::ConnectionHelper(const ConnectionHelper& other)
    : name(other.name),
      connections(other.connections),
      objectConnections(other.objectConnections),
      watchedObjects(other.watchedObjects)
{
}

ConnectionHelper& ConnectionHelper::operator=(const ConnectionHelper& other)
{
    if (this == &other)
        return *this;
    // The old watchers serve the lists that are about to be replaced, so they end first.
    dropWatchers();
    name = other.name;
    connections = other.connections;
    objectConnections = other.objectConnections;
    watchedObjects = other.watchedObjects;
    return *this;
}

ConnectionHelper::~ConnectionHelper()
{
    clear();
}

ConnectionHelper& ConnectionHelper::operator<<(const QMetaObject::Connection& connection)
{
    connections.append(connection);
    return *this;
}

void ConnectionHelper::append(const QMetaObject::Connection& connection, QObject* sender,
                              QObject* receiver)
{
    watch(sender);
    watch(receiver);
    objectConnections.append({sender, receiver, connection});
}

void ConnectionHelper::watch(QObject* object)
{
    if (!object || watchedObjects.contains(object))
        return;
    watchedObjects.append(object);
    // The direct connection runs the cleanup while the object is being destroyed, before its
    // address can be reused.
    watchers.append(QObject::connect(
        object, &QObject::destroyed, object,
        [this, object]() { removeObjectConnections(object); }, Qt::DirectConnection));
}

void ConnectionHelper::removeObjectConnections(QObject* object)
{
    // Backwards, so that removeAt() shifts only entries already checked.
    for (qsizetype i = objectConnections.size() - 1; i >= 0; --i) {
        if (objectConnections[i].sender == object || objectConnections[i].receiver == object) {
            QObject::disconnect(objectConnections[i].connection);
            objectConnections.removeAt(i);
        }
    }
    watchedObjects.removeOne(object);
}

void ConnectionHelper::clear()
{
    clear(connections);
    const QList<ObjectConnection> objects = objectConnections;
    objectConnections.clear();
    for (const ObjectConnection& entry : objects)
        QObject::disconnect(entry.connection);
    // Emptied together with the watchers: watch() would skip an object still listed here when it
    // is appended again.
    watchedObjects.clear();
    dropWatchers();
}

void ConnectionHelper::clear(QList<QMetaObject::Connection>& list)
{
    // A copy, so that a slot run by a disconnect cannot disturb the walk.
    const QList<QMetaObject::Connection> copy = list;
    list.clear();
    for (const QMetaObject::Connection& connection : copy)
        QObject::disconnect(connection);
}

void ConnectionHelper::dropWatchers()
{
    clear(watchers);
}

// Created on the first call; later calls return the same helper.
ConnectionHelper* ConnectionHelper::Global()
{
    if (!_global)
        _global = new ConnectionHelper(QStringLiteral("Global"));
    return _global;
}
