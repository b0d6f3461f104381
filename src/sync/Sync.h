#pragma once

#include "core/server/HTWSCommand.h"

class NetworkSyncModel;

// The serving side of network sync, the server command "sync": this
// computer's project names, file lists and file contents for the peers that
// pull from it. It answers only while sync is enabled and only the address of
// an enabled found computer.
class Sync : public HTWSCommand
{
    Q_OBJECT
public:
    // At most this many bytes of a file go out in one answer.
    static constexpr qint64 MaxContentBytes = qint64(1) << 20;
    // The most records one page of a file list holds, whatever the peer asks: an answer
    // stays small, and quick to make, however many files a project has.
    static constexpr int MaxListPageRecords = 5000;

    explicit Sync(NetworkSyncModel* model, QObject* parent = nullptr);

    bool processCommand(Referrer referrer, QJsonObject& result,
                        QMap<QString, QString>& args) override;
    bool processCommandWithBody(Referrer referrer, QJsonObject& result,
                                QMap<QString, QString>& args, QByteArray& body) override;
    // The actions only read, but they are for peers: a browser that tells no origin gets
    // none of them, as it gets no command that changes something.
    bool changes(const QMap<QString, QString>&) const override { return true; }

private:
    // `raw`: the bytes go as the whole answer to an HTTP caller that can take them so.
    bool sendFile(QJsonObject& result, const QMap<QString, QString>& args, bool raw);

    NetworkSyncModel* model;
};
