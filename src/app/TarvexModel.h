#pragma once

#include "frame/gridstudio/AbstractGridStudioModel.h"

#include <QString>

class TarvexSettings;

// The application's global model: the grid-studio model with the folders of
// the belt and tracking modules, the application settings and the command
// server.
class TarvexModel : public AbstractGridStudioModel
{
    Q_OBJECT
public:
    explicit TarvexModel(QObject* parent = nullptr);
    ~TarvexModel() override;

    static TarvexModel* instance();

    TarvexSettings* tarvexSettings() const;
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
    QString sorvikaRecordsPath;
    QString quendorPath;
    QString quendorRecordsPath;
};
