#pragma once

#include "frame/gridstudio/AbstractGridStudioModel.h"

#include <QString>

class NetworkSyncModel;
class TarvexSettings;

// The application's global model: the grid-studio model with the folders of
// the belt and tracking modules, the network-sync engine, the application
// settings and the command server.
class TarvexModel : public AbstractGridStudioModel
{
    Q_OBJECT
public:
    explicit TarvexModel(QObject* parent = nullptr);
    ~TarvexModel() override;

    static TarvexModel* instance();

    TarvexSettings* tarvexSettings() const;
    // The network-sync engine, running from construction on.
    NetworkSyncModel* networkSync() const { return syncModel; }
    // Stops the network sync, then the command server.
    void shutdown() override;
    // Where the belt pages keep their records (below the user's documents).
    QString sorvikaRecordsFolder() const { return sorvikaRecordsPath; }
    // Where the tracking pages keep their records (below the data folder).
    QString quendorRecordsFolder() const { return quendorRecordsPath; }

signals:
    // A belt recording stored its side file; record lists rebuild on it.
    void sorvikaRecordsUpdated();

protected:
    void createSettings() override;
    void createServer() override;

private:
    NetworkSyncModel* syncModel = nullptr;
    QString sorvikaRecordsPath;
    QString quendorPath;
    QString quendorRecordsPath;
};
