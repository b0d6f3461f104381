#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class NumericTableCSV;

// The ".zmd" rhythm table of an EEG recording: per new spectrum a time stamp, the five
// rhythm values and spectrum power per channel, the two meta indices with thresholds,
// the mean spectrum power, the custom indices and optionally the channel qualities.
// Rows are appended to the file as they are completed and not kept in memory.
class ZMDWriter : public QObject
{
    Q_OBJECT
public:
    explicit ZMDWriter(QObject* parent = nullptr);
    ~ZMDWriter() override;

    // Builds the columns; with a path also creates the file and writes the header line.
    // Without channels nothing changes.
    void init(QString path, QStringList channels, QStringList extraColumns, bool qualityColumns);
    // Sets a cell by column name (the first column of that name), appending rows of
    // zeros up to row; an unknown column changes nothing.
    void setValue(int row, QString column, QVariant value);
    int count();
    // Appends the last row to the file and lets go of the rows in memory: the next row
    // is row 0 again.
    bool writeLastLine();
    bool stopWriting();

    QString path() const { return filePath; }

    static QStringList ColumnNames(const QStringList& channels, const QStringList& extraColumns,
                                   bool qualityColumns);

private:
    std::unique_ptr<NumericTableCSV> table;
    QString filePath;
};
