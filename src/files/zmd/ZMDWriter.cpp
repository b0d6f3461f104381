#include "files/zmd/ZMDWriter.h"

#include "core/csv/NumericTableCSV.h"
#include "files/zmd/ZMDColumns.h"

#include <QDebug>

namespace {

// After the channels' columns: the meta indices with their thresholds, then the mean
// amplitude of all channels.
const QStringList& indexColumns()
{
    static const QStringList columns = {
        ZMDColumns::Meditation,           ZMDColumns::MeditationMinimum,
        ZMDColumns::MeditationMaximum,    ZMDColumns::Concentration,
        ZMDColumns::ConcentrationMinimum, ZMDColumns::ConcentrationMaximum,
        ZMDColumns::SpectrumPower,
    };
    return columns;
}

}

ZMDWriter::ZMDWriter(QObject* parent) : QObject(parent) {}

// The table closes its file when it goes; rows are on disk already (flushed per row).
ZMDWriter::~ZMDWriter() = default;

QStringList ZMDWriter::ColumnNames(const QStringList& channels, const QStringList& extraColumns,
                                   bool qualityColumns)
{
    QStringList columns{ZMDColumns::Timestamp};
    for (const QString& channel : channels) {
        for (const QString& key : ZMDColumns::ChannelKeys())
            columns.append(ZMDColumns::OfChannel(key, channel));
    }
    columns += indexColumns();
    columns += extraColumns;
    if (qualityColumns) {
        for (const QString& channel : channels)
            columns.append(ZMDColumns::OfChannel(ZMDColumns::Quality, channel));
    }
    return columns;
}

void ZMDWriter::init(QString path, QStringList channels, QStringList extraColumns,
                     bool qualityColumns)
{
    if (channels.isEmpty()) {
        qDebug() << "No channels provided";
        return;
    }
    filePath = path;
    const QStringList columns = ColumnNames(channels, extraColumns, qualityColumns);
    const int qualityFrom = int(columns.size()) - (qualityColumns ? int(channels.size()) : 0);

    table = std::make_unique<NumericTableCSV>();
    table->setCellFormat(0, NumericTableCSV::CellNumberFormat_Int64);
    for (int i = 1; i < qualityFrom; ++i)
        table->setCellFormat(i, NumericTableCSV::CellNumberFormat_Double_2precision);
    for (int i = qualityFrom; i < columns.size(); ++i)
        table->setCellFormat(i, NumericTableCSV::CellNumberFormat_Int8);
    table->setHeaders(columns);
    if (!path.isEmpty() && !table->startContinuousRecord(path, true))
        qDebug() << "ZMDWriter: cannot create" << path;
}

void ZMDWriter::setValue(int row, QString column, QVariant value)
{
    if (table)
        table->setValue(row, column, value);
}

int ZMDWriter::count()
{
    return table ? table->count() : 0;
}

bool ZMDWriter::writeLastLine()
{
    if (!table || !table->writeLastLine())
        return false;
    // The file holds the row now; kept in memory, the rows of a long record would grow
    // without end.
    table->resetValues();
    return true;
}

bool ZMDWriter::stopWriting()
{
    return table && table->stopWriting();
}
