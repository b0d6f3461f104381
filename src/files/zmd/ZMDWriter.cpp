#include "files/zmd/ZMDWriter.h"

#include "core/csv/NumericTableCSV.h"

#include <QDebug>

namespace {

const QString Joiner = QStringLiteral("_");
const QString QualityPrefix = QStringLiteral("Q_");

const QStringList& channelColumnPrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
        QStringLiteral("delta"), QStringLiteral("theta"), QStringLiteral("spectrum_power"),
    };
    return prefixes;
}

const QStringList& indexColumns()
{
    static const QStringList columns = {
        QStringLiteral("meditation"),    QStringLiteral("meditation_thr_min"),
        QStringLiteral("meditation_thr_max"), QStringLiteral("concentration"),
        QStringLiteral("concentration_thr_min"), QStringLiteral("concentration_thr_max"),
        QStringLiteral("spectrum_power"),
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
    QStringList columns{QStringLiteral("timestamp")};
    for (const QString& channel : channels) {
        for (const QString& prefix : channelColumnPrefixes())
            columns.append(prefix + Joiner + channel);
    }
    columns += indexColumns();
    columns += extraColumns;
    if (qualityColumns) {
        for (const QString& channel : channels)
            columns.append(QualityPrefix + channel);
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
    return table && table->writeLastLine();
}

bool ZMDWriter::stopWriting()
{
    return table && table->stopWriting();
}
