#pragma once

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

    AdmittingTcpServer(ConnectionBudget* budget, QObject* parent = nullptr);

    int refusedCount() const { return refused; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionBudget* budget;
    int refused = 0;
    int lingering = 0;
};
