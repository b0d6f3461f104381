#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QPointer>
#include <QTcpServer>

class ConnectionBudget;

// A TCP listener that takes every waiting connection at once and hands on only
// those its budget admits; the others are told 503 and closed, so a full server
// neither leaves clients unanswered in the backlog nor runs out of descriptors.
class AdmittingTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    // Bursts of clients connecting at once wait in the kernel until taken.
    static constexpr int ListenBacklog = 1024;

    // Who reads an admitted socket: Qt, into a buffer of its own, which takes the end of a
    // client's input for the end of the connection; or the socket's owner, straight from
    // the kernel, who tells a client that has only ended its side (it may still take its
    // replies) from one that has gone.
    enum class Reading { Buffered, ByOwner };

    AdmittingTcpServer(ConnectionBudget* budget, Reading reading, QObject* parent = nullptr);

    // The next admitted socket, or null; the caller takes it.
    QAbstractSocket* nextAdmitted();
    int refusedCount() const { return refused; }

signals:
    void admitted();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionBudget* budget;
    Reading reading;
    QList<QPointer<QAbstractSocket>> waiting;
    int refused = 0;
    int lingering = 0;
};
