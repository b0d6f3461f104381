#pragma once

#include "files/edf/HeldReader.h"
#include "files/offline/GeneralDataProvider.h"

#include <QMap>
#include <QString>

// Serves one EDF/BDF recording to offline views through the reader cache (owner key
// "prov"). applyFilters makes a filtered copy of the whole recording (high-pass, low-pass,
// notch, gain) next to it, and sample reads come from that copy while the provider counts
// as filtered; saveChanges makes the copy permanent. Everything else is always the
// recording's own.
class EDFDataProvider : public GeneralDataProvider
{
    Q_OBJECT
public:
    explicit EDFDataProvider(QString path, QObject* parent = nullptr);
    ~EDFDataProvider() override;

    bool isValid() const override;
    float getSamplingRate() const override;
    float getDurationSeconds() const override;
    int getDurationSamples() const override;
    int getChannelCount() const override;
    // The labels as stored, trailing blanks included.
    QStringList getChannelNames() const override;
    QStringList getChannelTypes() const override;
    QList<float> getSingleChannelDataSamples(unsigned channel, unsigned from, int to) override;
    QMap<double, QString> getMarkers() const override;

    // Cut-offs in Hz, 0 for none; gain 1 for none. Every call rebuilds the copy from the
    // recording. False when a filtered copy was asked for and could not be made; reads then
    // come from the recording.
    bool applyFilters(double highPass, double lowPass, double notch, double gain);
    bool isFiltered() const;
    QMap<QString, float> getPrefilters() const;
    // Makes the filtered copy permanent at target, or in place of the recording when target
    // is empty. A file already at the target is moved aside to a backup first and put back
    // when the copy cannot take its place. Afterwards the provider serves the saved file
    // unfiltered.
    bool saveChanges(QString target);
    QString path() const;
    // The file the last saveChanges moved aside; empty when it moved none.
    QString backupPath() const;

    static const QString CacheKey;

private:
    void dropFilteredCopy();
    bool writeFilteredCopy();

    HeldReader reader;
    HeldReader filteredReader;
    bool valid = false;
    QString filePath;
    QString temporaryPath;
    QString lastBackup;
    double lowPass = 0;
    double highPass = 0;
    double notch = 0;
    double gain = 1;
};
