#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>

class QObject;

// One connection that must end when either of two objects dies; the objects
// need not be the connection's Qt sender and receiver.
struct ObjectConnection
{
    QObject* sender = nullptr;
    QObject* receiver = nullptr;
    QMetaObject::Connection connection;
};

// Named holder of signal connections that disconnects them together.
// Copies share the connection handles; whichever copy clears first ends them.
class ConnectionHelper
{
public:
    explicit ConnectionHelper(const QString& name = QString());
    ConnectionHelper(const ConnectionHelper& other);
    ConnectionHelper& operator=(const ConnectionHelper& other);
    ~ConnectionHelper();

    ConnectionHelper& operator<<(const QMetaObject::Connection& connection);
    // Keeps the connection until clear() or until sender or receiver is destroyed.
    void append(const QMetaObject::Connection& connection, QObject* sender, QObject* receiver);
    void removeObjectConnections(QObject* object);
    void clear();
    static void clear(QList<QMetaObject::Connection>& list);

    void setName(const QString& value) { name = value; }
    QString getName() const { return name; }

    const QList<QMetaObject::Connection>& getConnections() const { return connections; }
    const QList<ObjectConnection>& getObjectConnections() const { return objectConnections; }
    const QList<QObject*>& getWatchedObjects() const { return watchedObjects; }

    static ConnectionHelper* Global();

private:
    void watch(QObject* object);
    void dropWatchers();

    QString name;
    QList<QMetaObject::Connection> connections;
    QList<ObjectConnection> objectConnections;
    QList<QObject*> watchedObjects;
    // The destroyed-watchers of this very helper; ended with it, so none can
    // reach a helper that no longer exists. Copies do not take them over.
    QList<QMetaObject::Connection> watchers;

    static ConnectionHelper* _global;
};
